// The restore dialog's construction and the listing of one revision into its tree.
#include "restore/restore_dialog.h"

#include "engine/engine_patterns.h"
#include "engine/error_box.h"
#include "engine/run_engine_command.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dataview.h>
#include <wx/dcmemory.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/strconv.h>
#include <wx/textctrl.h>

namespace {

constexpr int kImageFile = 0;
constexpr int kImageFolder = 1;
constexpr int kImageFolderOpen = 2;
constexpr size_t kMaxRememberedErrors = 20;

wxBitmap ListIcon(const wxArtID& id)
{
    const wxSize size(16, 16);
    wxBitmap bitmap = wxArtProvider::GetBitmap(id, wxART_LIST, size);
    if (bitmap.IsOk() && bitmap.GetSize() != size)
        bitmap = wxBitmap(bitmap.ConvertToImage().Rescale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
    if (!bitmap.IsOk()) {
        // A desktop without an icon theme: an empty picture keeps the indexes right.
        wxImage blank(size);
        blank.InitAlpha();
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                blank.SetAlpha(x, y, 0);
        bitmap = wxBitmap(blank);
    }
    return bitmap;
}

wxString Utf8Text(std::string_view bytes)
{
    if (bytes.empty())
        return wxString();
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty())
        text = wxString(bytes.data(), wxMBConvUTF8(wxMBConvUTF8::MAP_INVALID_UTF8_TO_OCTAL), bytes.size());
    return text;
}

// The bytes the engine printed for a line: the line went through the system's multibyte
// conversion on its way in, so it goes back through it (or through UTF-8, which the
// way in falls back on when that conversion fails).
std::string LineBytes(const wxString& line)
{
    const wxCharBuffer bytes = line.mb_str(wxConvLibc);
    if (bytes.data() && (bytes.length() > 0 || line.empty()))
        return std::string(bytes.data(), bytes.length());
    return line.utf8_string();
}

// Keeps the tree's model away from the native view while a listing fills it. The GTK
// view answers every added item with work proportional to the item's siblings, so a
// folder of many files would fill in quadratic time; attached again, the view reads the
// finished model lazily, one folder at a time as it is shown.
class DetachedModel {
public:
    explicit DetachedModel(wxTreeListCtrl* tree) : m_view(tree->GetDataView()), m_model(m_view->GetModel())
    {
        m_model->IncRef();  // the view holds the tree's only reference
        m_view->AssociateModel(nullptr);
    }
    ~DetachedModel()
    {
        m_view->AssociateModel(m_model);
        m_model->DecRef();
    }
    DetachedModel(const DetachedModel&) = delete;
    DetachedModel& operator=(const DetachedModel&) = delete;

private:
    wxDataViewCtrl* m_view;
    wxDataViewModel* m_model;
};

}  // namespace

TSRestoreDialog::TSRestoreDialog(wxWindow* parent, const wxString& repository, const wxArrayString& revisions,
                                 LogFunction appendLog)
    : wxDialog(parent, wxID_ANY, "Restore", wxDefaultPosition, wxSize(480, 370),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      m_repository(repository), m_appendLog(std::move(appendLog))
{
    BuildControls(revisions);
    Bind(wxEVT_BUTTON, &TSRestoreDialog::OnListFiles, this, ID_LIST_FILES);
    Bind(wxEVT_BUTTON, &TSRestoreDialog::OnRestore, this, ID_RESTORE);
    Bind(wxEVT_MENU, &TSRestoreDialog::OnViewFile, this, ID_MENU_VIEW);
    Bind(wxEVT_MENU, &TSRestoreDialog::OnRestore, this, ID_MENU_RESTORE);
    m_tree->Bind(wxEVT_TREELIST_ITEM_CONTEXT_MENU, &TSRestoreDialog::OnTreeContextMenu, this);
    CentreOnParent();
}

TSRestoreDialog::~TSRestoreDialog() = default;

void TSRestoreDialog::BuildControls(const wxArrayString& revisions)
{
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);

    auto* revisionRow = new wxBoxSizer(wxHORIZONTAL);
    m_revisionChoice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(300, 30), revisions);
    if (!revisions.empty())
        m_revisionChoice->SetSelection(0);
    m_revisionChoice->SetToolTip("Select the revision from which files are to be listed");
    m_listButton = new wxButton(this, ID_LIST_FILES, "List files", wxDefaultPosition, wxSize(110, 35));
    m_listButton->SetToolTip("List the files in the selected revision");
    revisionRow->Add(m_revisionChoice, 1, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    revisionRow->Add(m_listButton, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    mainSizer->Add(revisionRow, 0, wxEXPAND | wxTOP, 10);

    auto* patternRow = new wxBoxSizer(wxHORIZONTAL);
    auto* patternLabel = new wxStaticText(this, wxID_ANY, "List only these files:", wxDefaultPosition,
                                          wxDefaultSize, wxALIGN_RIGHT);
    m_patternField = new wxTextCtrl(this, wxID_ANY, wxEmptyString);
    m_patternField->SetHint("dir/*");
    m_patternField->SetToolTip("List only files that match the specified wildcard pattern");
    patternRow->Add(patternLabel, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 10);
    patternRow->Add(m_patternField, 1, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 10);
    mainSizer->Add(patternRow, 0, wxEXPAND | wxTOP, 10);

    m_tree = new wxTreeListCtrl(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTL_MULTIPLE);
    const int flags = wxCOL_RESIZABLE;
    m_tree->AppendColumn("Path", 200, wxALIGN_LEFT, flags);
    m_tree->AppendColumn("Size", m_tree->GetTextExtent("000000000000").x, wxALIGN_RIGHT, flags);
    m_tree->AppendColumn("Time", m_tree->GetTextExtent(" 0000-00-00 00:00:00 ").x, wxALIGN_RIGHT, flags);
    m_tree->AppendColumn("Hash", m_tree->GetTextExtent(wxString('0', 64)).x, wxALIGN_RIGHT, flags);
    auto* images = new wxImageList(16, 16, true, 3);
    images->Add(ListIcon(wxART_NORMAL_FILE));  // kImageFile
    images->Add(ListIcon(wxART_FOLDER));       // kImageFolder
    images->Add(ListIcon(wxART_FOLDER_OPEN));  // kImageFolderOpen
    m_tree->AssignImageList(images);
    mainSizer->Add(m_tree, 1, wxEXPAND);

    auto* restoreRow = new wxBoxSizer(wxHORIZONTAL);
    m_rateField = new wxTextCtrl(this, wxID_ANY, "0");
    m_rateField->SetToolTip("Set the maximum download speed in kilobytes/sec; 0 means unlimited");
    const wxString threads[] = {"1", "2", "4", "6", "8", "10", "12", "16", "20", "24", "32", "48", "64"};
    m_threadsBox = new wxComboBox(this, wxID_ANY, "1", wxDefaultPosition, wxDefaultSize, WXSIZEOF(threads), threads,
                                  wxCB_READONLY);
    m_threadsBox->SetSelection(0);
    m_threadsBox->SetToolTip("Set the number of downloading threads");
    m_restoreButton = new wxButton(this, ID_RESTORE, "Restore", wxDefaultPosition, wxSize(160, 35));
    restoreRow->Add(new wxStaticText(this, wxID_ANY, "Rate Limit"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    restoreRow->Add(m_rateField, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    restoreRow->Add(new wxStaticText(this, wxID_ANY, "Threads"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    restoreRow->Add(m_threadsBox, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    restoreRow->Add(m_restoreButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    mainSizer->Add(restoreRow, 0, wxALIGN_CENTER_HORIZONTAL);

    SetSizer(mainSizer);
    Layout();
}

void TSRestoreDialog::AppendLog(const wxString& text)
{
    if (m_appendLog)
        m_appendLog(text);
}

void TSRestoreDialog::ResetTree()
{
    m_tree->DeleteAllItems();
    m_revisionItem.Unset();
}

void TSRestoreDialog::OnListFiles(wxCommandEvent&)
{
    const int selection = m_revisionChoice->GetSelection();
    if (selection == wxNOT_FOUND)
        return;
    // The tree stays as it was for a description without a positive number, so the
    // number its restores and views use stays too.
    const int revision = RevisionNumberOf(m_revisionChoice->GetString(selection).utf8_string());
    if (revision <= 0)
        return;
    m_listedRevision = revision;
    m_filePattern = m_patternField->GetValue().Strip(wxString::both);
    // The listing runs in this dialog's own repository, whatever else runs meanwhile.
    const EngineCommand command =
        EngineCommand({"list", "-r", std::to_string(revision), "-files"}).InFolder(m_repository.utf8_string());

    // Drawing stays frozen for the whole listing: items are only added.
    m_tree->Freeze();
    auto detached = std::make_unique<DetachedModel>(m_tree);
    ResetTree();
    m_revisionItem = m_tree->AppendItem(m_tree->GetRootItem(), wxString::Format("revision %d", revision));
    m_tree->SetItemImage(m_revisionItem, kImageFolder, kImageFolderOpen);
    m_tree->SetColumnWidth(0, 200);
    m_listing.Begin(*this, m_revisionItem.GetID(), m_filePattern.utf8_string());
    m_engineErrors.clear();

    const bool listed = CheckFolderOrShowError(m_repository) &&
                        RunEngineCommandInDialog(this, command, &TSRestoreDialog::HandleListLine, this);
    if (!listed)
        ResetTree();
    m_listing.End();
    detached.reset();
    if (listed)
        m_tree->Expand(m_revisionItem);
    m_tree->Thaw();

    if (!listed && !m_engineErrors.empty())
        ShowErrorBox(wxString::Format("Listing the files of revision %d failed:\n", revision) + FailureDetails());
}

float TSRestoreDialog::HandleListLine(void* context, const wxString& line, wxString& status)
{
    auto* self = static_cast<TSRestoreDialog*>(context);
    const std::string bytes = LineBytes(line);
    self->NoteEngineLine(line);
    std::string newStatus;
    const float progress = self->m_listing.HandleLine(bytes, newStatus);
    if (!newStatus.empty())
        status = wxString::FromUTF8(newStatus);
    return progress;
}

void TSRestoreDialog::NoteEngineLine(const wxString& line)
{
    // Cheap test first: a listing can be millions of lines, almost none of them errors.
    if (m_engineErrors.size() >= kMaxRememberedErrors ||
        (line.find(" ERROR ") == wxString::npos && line.find(" FATAL ") == wxString::npos &&
         line.find(" ASSERT ") == wxString::npos))
        return;
    const std::string bytes = line.utf8_string();
    EngineLogFields fields;
    if (MatchEngineLogLine(bytes, fields) && IsFailureLevel(fields.level))
        m_engineErrors.Add(wxString::FromUTF8(fields.message.data(), fields.message.size()));
}

wxString TSRestoreDialog::FailureDetails() const
{
    wxString details;
    for (const wxString& message : m_engineErrors)
        details += message + "\n";
    return details;
}

ListingTreeSink::Node TSRestoreDialog::InsertDirectory(Node parent, Node previous, std::string_view name)
{
    const wxTreeListItem parentItem(static_cast<wxTreeListModelNode*>(parent));
    const wxTreeListItem after = previous ? wxTreeListItem(static_cast<wxTreeListModelNode*>(previous)) : wxTLI_FIRST;
    return m_tree->InsertItem(parentItem, after, Utf8Text(name), kImageFolder, kImageFolderOpen).GetID();
}

ListingTreeSink::Node TSRestoreDialog::InsertFile(Node parent, Node previous, std::string_view name,
                                                  const SnapshotFileFields& entry)
{
    // Inserting after the known last child spares the control its walk to the end.
    const wxTreeListItem parentItem(static_cast<wxTreeListModelNode*>(parent));
    const wxTreeListItem after = previous ? wxTreeListItem(static_cast<wxTreeListModelNode*>(previous)) : wxTLI_FIRST;
    const wxTreeListItem item = m_tree->InsertItem(parentItem, after, Utf8Text(name), kImageFile, kImageFile);
    m_tree->SetItemText(item, 1, wxString::FromAscii(entry.size.data(), entry.size.size()));
    m_tree->SetItemText(item, 2, wxString::FromAscii(entry.time.data(), entry.time.size()));
    m_tree->SetItemText(item, 3, wxString::FromAscii(entry.hash.data(), entry.hash.size()));
    return item.GetID();
}
