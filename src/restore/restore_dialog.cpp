// The restore dialog's construction and the listing of one revision into its tree.
#include "restore/restore_dialog.h"

#include "restore/listing_view.h"

#include "engine/engine_patterns.h"
#include "engine/engine_text.h"
#include "engine/error_box.h"
#include "engine/run_engine_command.h"
#include "widgets/accessible_name.h"
#include "widgets/scalable_layout.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>


namespace {

// At most this many engine errors are kept per run, so a run that fails on every line still gives
// a short error box.
constexpr size_t kMaxRememberedErrors = 20;

// Asks the art provider for a 16x16 list icon and rescales an icon of any other size. If none is
// found, a fully transparent 16x16 picture stands in.
wxBitmap ListIcon(const wxArtID& id)
{
    const wxSize size(16, 16);
    wxBitmap bitmap = wxArtProvider::GetBitmap(id, wxART_LIST, size);
    if (bitmap.IsOk() && bitmap.GetSize() != size)
        bitmap = wxBitmap(bitmap.ConvertToImage().Rescale(size.x, size.y, wxIMAGE_QUALITY_HIGH));
    if (!bitmap.IsOk()) {
        // A desktop without an icon theme: an empty picture keeps the rows aligned.
        wxImage blank(size);
        blank.InitAlpha();
        for (int y = 0; y < size.y; ++y)
            for (int x = 0; x < size.x; ++x)
                blank.SetAlpha(x, y, 0);
        bitmap = wxBitmap(blank);
    }
    return bitmap;
}

// Whether " ERROR ", " FATAL " or " ASSERT " is in the line: the cheap test before the
// real one, in one pass, as a listing can be millions of lines and almost none of them
// errors.
bool MayNameAFailure(std::string_view line)
{
    // Steps from each blank to the next and compares whole words only where the character after
    // the blank is E, F or A; "x FATAL y" matches at its second blank. A word at the very start of
    // the line has no blank before it and never matches.
    for (size_t blank = line.find(' '); blank != std::string_view::npos; blank = line.find(' ', blank + 1)) {
        const std::string_view rest = line.substr(blank);
        if (rest.size() > 1 && (rest[1] == 'E' || rest[1] == 'F' || rest[1] == 'A') &&
            (rest.rfind(" ERROR ", 0) == 0 || rest.rfind(" FATAL ", 0) == 0 || rest.rfind(" ASSERT ", 0) == 0))
            return true;
    }
    return false;
}

}  // namespace

// The controls are built before the bindings because m_view and m_patternField must already exist.
// The menu commands reuse the button handlers, so a button and its menu item take the same path.
TSRestoreDialog::TSRestoreDialog(wxWindow* parent, const wxString& repository, const wxArrayString& revisions,
                                 LogFunction appendLog)
    : wxDialog(parent, wxID_ANY, "Restore", wxDefaultPosition, wxSize(480, 370),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      m_repository(repository), m_appendLog(std::move(appendLog))
{
    BuildControls(revisions);
    Bind(wxEVT_BUTTON, &TSRestoreDialog::OnListFiles, this, ID_LIST_FILES);
    Bind(wxEVT_BUTTON, &TSRestoreDialog::OnRestore, this, ID_RESTORE);
    Bind(wxEVT_BUTTON, &TSRestoreDialog::OnRestoreToFolder, this, ID_RESTORE_TO_FOLDER);
    Bind(wxEVT_MENU, &TSRestoreDialog::OnViewFile, this, ID_MENU_VIEW);
    Bind(wxEVT_MENU, &TSRestoreDialog::OnRestore, this, ID_MENU_RESTORE);
    Bind(wxEVT_MENU, &TSRestoreDialog::OnRestoreToFolder, this, ID_MENU_RESTORE_TO_FOLDER);
    m_view->OnContextMenu([this] { OnTreeContextMenu(); });
    m_patternField->Bind(wxEVT_TEXT_ENTER, &TSRestoreDialog::OnListFiles, this);
    // There is no close button: Escape closes as the close box does.
    CloseOnEscape(this);
    CentreOnParent();
}

TSRestoreDialog::~TSRestoreDialog() = default;

// Lays out the rows from top to bottom: the revision choice and list button, the pattern field,
// the tree, the restore controls and the find panel. The view shares m_index with the dialog, so
// it reads the listing the dialog fills.
void TSRestoreDialog::BuildControls(const wxArrayString& revisions)
{
    auto* mainSizer = new wxBoxSizer(wxVERTICAL);

    auto* revisionRow = new wxBoxSizer(wxHORIZONTAL);
    m_revisionChoice = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, revisions);
    SetMinimumSize(m_revisionChoice, wxSize(300, -1));
    SetAccessibleName(m_revisionChoice, "Revision");
    // With no revisions nothing is selected, and OnListFiles then does nothing.
    if (!revisions.empty())
        m_revisionChoice->SetSelection(0);
    m_revisionChoice->SetToolTip("Select the revision from which files are to be listed");
    m_listButton = new wxButton(this, ID_LIST_FILES, "List files");
    SetMinimumSize(m_listButton, wxSize(110, 35));
    m_listButton->SetToolTip("List the files in the selected revision");
    revisionRow->Add(m_revisionChoice, 1, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    revisionRow->Add(m_listButton, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    mainSizer->Add(revisionRow, 0, wxEXPAND | wxTOP, 10);

    auto* patternRow = new wxBoxSizer(wxHORIZONTAL);
    auto* patternLabel = new wxStaticText(this, wxID_ANY, "List only these files:", wxDefaultPosition,
                                          wxDefaultSize, wxALIGN_RIGHT);
    // Enter in the field lists, as "List files" does.
    m_patternField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxTE_PROCESS_ENTER);
    m_patternField->SetHint("dir/*");
    NameAfterLabel(m_patternField, patternLabel);
    m_patternField->SetToolTip("List only files that match the specified wildcard pattern");
    patternRow->Add(patternLabel, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 10);
    patternRow->Add(m_patternField, 1, wxLEFT | wxRIGHT | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 10);
    mainSizer->Add(patternRow, 0, wxEXPAND | wxTOP, 10);

    m_index = std::make_shared<ListingTree>();
    m_view = std::make_unique<ListingView>(this, m_index, "Files", ListIcon(wxART_NORMAL_FILE), ListIcon(wxART_FOLDER),
                                           ListIcon(wxART_FOLDER_OPEN));
    mainSizer->Add(m_view->Window(), 1, wxEXPAND);

    auto* restoreRow = new wxBoxSizer(wxHORIZONTAL);
    // "0" is the default, for which RestoreInvocation adds no rate limit.
    m_rateField = new wxTextCtrl(this, wxID_ANY, "0");
    SetAccessibleName(m_rateField, "Rate Limit");
    m_rateField->SetToolTip("Set the maximum download speed in kilobytes/sec; 0 means unlimited");
    const wxString threads[] = {"1", "2", "4", "6", "8", "10", "12", "16", "20", "24", "32", "48", "64"};
    // Read-only, so the threads text is always one of these numbers and never empty.
    m_threadsBox = new wxComboBox(this, wxID_ANY, "1", wxDefaultPosition, wxDefaultSize, WXSIZEOF(threads), threads,
                                  wxCB_READONLY);
    m_threadsBox->SetSelection(0);
    SetAccessibleName(m_threadsBox, "Threads");
    m_threadsBox->SetToolTip("Set the number of downloading threads");
    m_restoreButton = new wxButton(this, ID_RESTORE, "Restore");
    SetMinimumSize(m_restoreButton, wxSize(160, 35));
    m_restoreToFolderButton = new wxButton(this, ID_RESTORE_TO_FOLDER, wxString::FromUTF8("Restore to Folder\u2026"));
    SetMinimumSize(m_restoreToFolderButton, wxSize(-1, 35));
    m_restoreToFolderButton->SetToolTip("Restore copies of the selected items into another folder, replacing nothing");
    restoreRow->Add(new wxStaticText(this, wxID_ANY, "Rate Limit"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    restoreRow->Add(m_rateField, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    restoreRow->Add(new wxStaticText(this, wxID_ANY, "Threads"), 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    restoreRow->Add(m_threadsBox, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    restoreRow->Add(m_restoreButton, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    restoreRow->Add(m_restoreToFolderButton, 0, wxTOP | wxBOTTOM | wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    mainSizer->Add(restoreRow, 0, wxALIGN_CENTER_HORIZONTAL);
    // The find panel also takes proportion 1, so it shares any extra height with the tree.
    mainSizer->Add(CreateFindPanel(revisions), 1, wxEXPAND);

    SetSizer(mainSizer);
    // The row of restore controls is wider than the dialog's first size, and larger text
    // makes every row wider: all of it shows. The search below the tree needs room of its own.
    FitAtLeast(this, wxSize(480, 570));
}

void TSRestoreDialog::AppendLog(const wxString& text)
{
    // Without a log function the text is dropped.
    if (m_appendLog)
        m_appendLog(text);
}

void TSRestoreDialog::ResetTree()
{
    m_index->Clear();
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
    // The pattern is stored trimmed of blanks at both ends.
    m_filePattern = m_patternField->GetValue().Strip(wxString::both);
    // The listing runs in this dialog's own repository, whatever else runs meanwhile.
    const EngineCommand command =
        EngineCommand({"list", "-r", std::to_string(revision), "-files"}).InFolder(m_repository.utf8_string());

    // The view sees the tree only when the listing is over, and then reads just the rows
    // it shows.
    m_view->Detach();
    ResetTree();
    // The revision item must exist before Begin, which takes its node as the place where listed
    // lines go.
    const ListingTree::Id revisionItem = m_index->StartRevision(revision);
    m_view->ResetPathWidth();
    m_listing.Begin(*m_index, ListingTree::NodeOf(revisionItem), m_filePattern.utf8_string());
    m_engineErrors.clear();

    // A missing folder means no command runs and m_engineErrors stays empty, so only the folder's
    // own message is shown.
    const bool listed = CheckFolderOrShowError(m_repository) &&
                        RunEngineCommandInDialog(this, command, &TSRestoreDialog::HandleListBytes, this,
                                                 &TSRestoreDialog::ListingStatus);
    // A failed or cancelled listing leaves an empty tree rather than a partial one.
    if (!listed)
        ResetTree();
    // End pairs the Begin above whatever the outcome, and it comes before Attach so the view reads
    // a finished tree.
    m_listing.End();
    m_view->Attach();
    if (listed)
        m_view->Expand(RevisionItem());

    if (!listed && !m_engineErrors.empty())
        ShowErrorBox(wxString::Format("Listing the files of revision %d failed:\n", revision) + FailureDetails());
}

// Each line is checked for errors and then fed to the listing, whose return is the progress for
// the run dialog.
float TSRestoreDialog::HandleListBytes(void* context, const std::string& line, wxString&)
{
    auto* self = static_cast<TSRestoreDialog*>(context);
    self->NoteEngineLine(line);
    return self->m_listing.HandleLine(line);
}

float TSRestoreDialog::HandleListLine(void* context, const wxString& line, wxString& status)
{
    // The wxString form converts to UTF-8 and takes the same path.
    return HandleListBytes(context, line.utf8_string(), status);
}

wxString TSRestoreDialog::ListingStatus(void* context)
{
    return wxString::FromUTF8(static_cast<TSRestoreDialog*>(context)->m_listing.StatusText());
}

// Once the cap is reached, or when the cheap test fails, the line is skipped. Otherwise it must
// parse as an engine log line with a failure level, and its message is kept decoded as
// EngineBytesToText shows names.
void TSRestoreDialog::NoteEngineLine(const std::string& line)
{
    if (m_engineErrors.size() >= kMaxRememberedErrors || !MayNameAFailure(line))
        return;
    EngineLogFields fields;
    if (MatchEngineLogLine(line, fields) && IsFailureLevel(fields.level))
        m_engineErrors.Add(wxString::FromUTF8(EngineBytesToText(std::string(fields.message))));
}

wxString TSRestoreDialog::FailureDetails() const
{
    // One message per line, each ending with a line break; the result is empty when no errors were
    // noted.
    wxString details;
    for (const wxString& message : m_engineErrors)
        details += message + "\n";
    return details;
}
