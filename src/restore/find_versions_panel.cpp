/*
 * Runs a search for a file pattern across a list of revisions and shows its results. The pattern
 * field and Find start a VersionFinder, whose callbacks write progress into the status line and,
 * at the end, hand the found rows to a read-only virtual list model. Selecting a row enables View
 * and Restore to Folder, which pass a copy of that row to the actions the panel was given. While a
 * search runs, SetSearching swaps which of Find, the field and Cancel are enabled.
 */
#include "restore/find_versions_panel.h"

#include "restore/restore_command.h"

#include "engine/error_box.h"
#include "widgets/accessible_name.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

// The found versions as the list reads them, row by row, only those it shows.
class VersionRowsModel : public wxDataViewVirtualListModel {
public:
    // Each value is both the model's column index and the column id BuildControls appends to the
    // list; kColumnCount is their count.
    enum Column : unsigned { kRevision, kDate, kPath, kSize, kTime, kContent, kColumnCount };

    // Replaces all rows and, through Reset, tells the list the new row count, so it drops its old
    // items and asks again only for the rows it shows; an empty vector empties the list.
    void SetRows(std::vector<VersionRow> rows)
    {
        m_rows = std::move(rows);
        Reset(static_cast<unsigned>(m_rows.size()));
    }
    const std::vector<VersionRow>& Rows() const { return m_rows; }

    unsigned GetColumnCount() const override { return kColumnCount; }
    // Every cell is text, the revision number included, and SetValueByRow refuses edits, so the
    // list is read-only.
    wxString GetColumnType(unsigned) const override { return "string"; }
    bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }
    void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override
    {
        // A row past the end gets an empty cell rather than a read out of range.
        if (row >= m_rows.size()) {
            value = wxString();
            return;
        }
        const VersionRow& r = m_rows[row];
        switch (column) {
        case kRevision: value = wxString::Format("%d", r.revision); break;
        case kDate: value = wxString::FromUTF8(r.date); break;
        // Names are shown with the engine's one rule; the row keeps the bytes.
        case kPath: value = wxString::FromUTF8(ShownName(r.path)); break;
        case kSize: value = wxString::FromUTF8(r.size); break;
        case kTime: value = wxString::FromUTF8(r.time); break;
        // Only Changed and New get a word; any other mark leaves the cell blank.
        case kContent:
            value = r.mark == ContentMark::Changed ? wxString("changed")
                    : r.mark == ContentMark::New   ? wxString("new")
                                                   : wxString();
            break;
        default: value = wxString();
        }
    }

private:
    std::vector<VersionRow> m_rows;
};

// Controls are built before binding, because the field and the list must exist to bind on them.
// Button ids are bound on the panel itself, which button command events reach by propagating
// upward.
FindVersionsPanel::FindVersionsPanel(wxWindow* parent, const std::string& repository,
                                     std::vector<RevisionRef> revisions, Actions actions)
    : wxPanel(parent, wxID_ANY), m_finder(repository), m_revisions(std::move(revisions)),
      m_actions(std::move(actions))
{
    BuildControls();
    // The section's buttons share their names with the tree's; the section's name tells
    // them apart.
    SetAccessibleName(this, "Find in all revisions");
    Bind(wxEVT_BUTTON, &FindVersionsPanel::OnFind, this, ID_FIND);
    // Enter in the field starts a search just like Find; this needs the wxTE_PROCESS_ENTER style
    // set in BuildControls.
    m_patternField->Bind(wxEVT_TEXT_ENTER, &FindVersionsPanel::OnFind, this);
    Bind(wxEVT_BUTTON, &FindVersionsPanel::OnCancel, this, ID_CANCEL_FIND);
    Bind(wxEVT_BUTTON, &FindVersionsPanel::OnView, this, ID_VIEW_VERSION);
    Bind(wxEVT_BUTTON, &FindVersionsPanel::OnRestore, this, ID_RESTORE_VERSION);
    // Each selection change re-checks whether View and Restore apply.
    m_list->Bind(wxEVT_DATAVIEW_SELECTION_CHANGED, [this](wxDataViewEvent&) { UpdateButtons(); });
    // Activating a row views it through the same handler as the View button, given a made-up
    // button event.
    m_list->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent&) {
        wxCommandEvent view(wxEVT_BUTTON, ID_VIEW_VERSION);
        OnView(view);
    });
}

// The finder goes first (members go in reverse order): its engine is stopped and nothing
// of it calls back into the panel any more.
FindVersionsPanel::~FindVersionsPanel() = default;

void FindVersionsPanel::BuildControls()
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    auto* findRow = new wxBoxSizer(wxHORIZONTAL);
    auto* label = new wxStaticText(this, wxID_ANY, "Find in all revisions");
    m_patternField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                    wxTE_PROCESS_ENTER);
    m_patternField->SetHint("report*");
    m_patternField->SetToolTip("Find every revision holding files that match this wildcard pattern; a pattern "
                               "without \"/\" matches a file's name in any folder");
    SetAccessibleName(m_patternField, "Find in all revisions");
    m_findButton = new wxButton(this, ID_FIND, "Find");
    m_cancelButton = new wxButton(this, ID_CANCEL_FIND, "Cancel");
    findRow->Add(label, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    findRow->Add(m_patternField, 1, wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    findRow->Add(m_findButton, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    findRow->Add(m_cancelButton, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    sizer->Add(findRow, 0, wxEXPAND | wxTOP | wxBOTTOM, 10);

    // Single selection, so GetSelection in Selected yields the one row the actions work on.
    m_list = new wxDataViewCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 120), wxDV_SINGLE | wxDV_ROW_LINES);
    SetAccessibleName(m_list, "Versions");
#ifdef __WXGTK__
    // The rows live in the tree view inside the list's scrolled window: screen readers
    // announce the table by the view's own name.
    if (AtkObject* table = gtk_widget_get_accessible(m_list->GtkGetTreeView()))
        atk_object_set_name(table, "Versions");
#endif
    // m_model stays usable after DecRef only because the list keeps its own reference, so it must
    // not be used once the list is gone.
    m_model = new VersionRowsModel;
    m_list->AssociateModel(m_model);
    m_model->DecRef();  // the list holds it
    const int flags = wxDATAVIEW_COL_RESIZABLE;
    // Column width in pixels: the sample text's width in the list's font plus 16 for padding; a
    // sample measuring 70 pixels gives 86.
    const auto width = [this](const char* sample) { return m_list->GetTextExtent(sample).x + 16; };
    m_list->AppendTextColumn("Revision", VersionRowsModel::kRevision, wxDATAVIEW_CELL_INERT, width("Revision"),
                             wxALIGN_RIGHT, flags);
    m_list->AppendTextColumn("Date", VersionRowsModel::kDate, wxDATAVIEW_CELL_INERT, width("0000-00-00 00:00"),
                             wxALIGN_LEFT, flags);
    // All six fit the dialog's width beside a scroll bar.
    m_list->AppendTextColumn("Path", VersionRowsModel::kPath, wxDATAVIEW_CELL_INERT, 160, wxALIGN_LEFT, flags);
    m_list->AppendTextColumn("Size", VersionRowsModel::kSize, wxDATAVIEW_CELL_INERT, width("0000000000"),
                             wxALIGN_RIGHT, flags);
    m_list->AppendTextColumn("Time", VersionRowsModel::kTime, wxDATAVIEW_CELL_INERT, width("0000-00-00 00:00:00"),
                             wxALIGN_RIGHT, flags);
    m_list->AppendTextColumn("Content", VersionRowsModel::kContent, wxDATAVIEW_CELL_INERT, width("changed"),
                             wxALIGN_LEFT, flags);
    sizer->Add(m_list, 1, wxEXPAND);

    auto* actionRow = new wxBoxSizer(wxHORIZONTAL);
    // No auto-resize and an ellipsis at the end, so a long status such as an appended cache error
    // does not widen the row.
    m_status = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    m_viewButton = new wxButton(this, ID_VIEW_VERSION, "View");
    m_viewButton->SetToolTip("Show the selected version of the file");
    m_restoreButton = new wxButton(this, ID_RESTORE_VERSION, wxString::FromUTF8("Restore to Folder\u2026"));
    m_restoreButton->SetToolTip("Restore a copy of the selected version into another folder, replacing nothing");
    actionRow->Add(m_status, 1, wxLEFT | wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    actionRow->Add(m_viewButton, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    actionRow->Add(m_restoreButton, 0, wxRIGHT | wxALIGN_CENTER_VERTICAL, 10);
    sizer->Add(actionRow, 0, wxEXPAND | wxTOP | wxBOTTOM, 10);

    SetSizer(sizer);
    // Sets the idle state: Find and the field on, Cancel off, and View and Restore off while
    // nothing is selected.
    SetSearching(false);
}

wxString FindVersionsPanel::StatusText() const
{
    return m_status->GetLabel();
}

const std::vector<VersionRow>& FindVersionsPanel::Rows() const
{
    return m_model->Rows();
}

void FindVersionsPanel::SetStatus(const wxString& text)
{
    m_status->SetLabel(text);
}

void FindVersionsPanel::SetSearching(bool searching)
{
    m_findButton->Enable(!searching);
    m_patternField->Enable(!searching);
    m_cancelButton->Enable(searching);
    UpdateButtons();
}

// Maps the view's selected item to its row index and checks that index against the current rows,
// so with nothing selected, or after SetRows has emptied the list, the answer is null.
const VersionRow* FindVersionsPanel::Selected() const
{
    const wxDataViewItem item = m_list->GetSelection();
    if (!item.IsOk())
        return nullptr;
    const unsigned row = m_model->GetRow(item);
    return row < Rows().size() ? &Rows()[row] : nullptr;
}

void FindVersionsPanel::UpdateButtons()
{
    const bool selected = Selected() != nullptr;
    m_viewButton->Enable(selected);
    m_restoreButton->Enable(selected);
}

void FindVersionsPanel::OnFind(wxCommandEvent&)
{
    // While a search runs, further Find clicks, Enter presses or direct calls do nothing.
    if (m_finder.Running())
        return;
    const std::string pattern = m_patternField->GetValue().utf8_string();
    // A pattern from which FindPattern builds nothing to match starts no search; the status asks
    // for one instead, and the old rows stay.
    if (FindPattern(pattern).Empty()) {
        SetStatus("Type the name of a file or a wildcard pattern, such as report*");
        return;
    }
    // Old results are dropped before the search starts, so nothing left over is selectable while
    // it runs.
    m_model->SetRows({});
    SetSearching(true);
    // Sets the first progress line before any callback arrives. The progress callback's done
    // counts from 0, so done 0 with total 7 shows "revision 1 of 7".
    SetStatus(wxString::Format("revision 1 of %zu", m_revisions.size()));
    VersionFinder::Callbacks callbacks;
    callbacks.progress = [this](int done, int total, int) {
        SetStatus(wxString::Format("revision %d of %d", done + 1, total));
    };
    // The pattern is captured by copy for the no-match message that OnFinished builds.
    callbacks.finished = [this, pattern](VersionFinder::Outcome outcome) { OnFinished(std::move(outcome), pattern); };
    // A failure to keep the listings is appended to whatever status shows at that moment rather
    // than replacing it.
    callbacks.cacheNotKept = [this](const std::string& error) {
        SetStatus(StatusText() + " (the listings could not be kept for the next search: " +
                  wxString::FromUTF8(error) + ")");
    };
    m_finder.Start(m_revisions, pattern, std::move(callbacks));
}

void FindVersionsPanel::OnFinished(VersionFinder::Outcome outcome, const std::string& pattern)
{
    // Controls return to idle first, so Find is usable again whether the search finished or was
    // cancelled.
    SetSearching(false);
    if (outcome.cancelled) {
        SetStatus("Search cancelled; the revisions listed so far are kept for the next search");
        return;
    }
    VersionSearchResult& result = outcome.result;
    int revisions = 0;
    // Counts revisions by counting where the revision number differs from the previous row's,
    // which counts each revision once only if its rows are adjacent; rows for revisions 9, 9, 4
    // give 2.
    for (size_t i = 0; i < result.rows.size(); ++i)
        revisions += i == 0 || result.rows[i].revision != result.rows[i - 1].revision;
    const wxString shownPattern = wxString::FromUTF8(pattern).Strip(wxString::both);
    wxString status;
    // Three statuses: none found; more versions than rows kept, where a total of 1500 with 1000
    // rows gives "1500 versions found; the newest 1000 are shown"; otherwise both counts with
    // singular forms, such as "3 versions in 2 revisions".
    if (result.rows.empty())
        status = "No revision holds a file matching " + shownPattern;
    else if (result.total > result.rows.size())
        status = wxString::Format("%zu versions found; the newest %zu are shown", result.total, result.rows.size());
    else
        status = wxString::Format("%zu %s in %d %s", result.total, result.total == 1 ? "version" : "versions",
                                  revisions, revisions == 1 ? "revision" : "revisions");
    // The rows move into the model only after the counts above were taken from them.
    m_model->SetRows(std::move(result.rows));
    SetStatus(status);
    // The rows were replaced, so the buttons are re-checked against the new selection.
    UpdateButtons();
    // Revisions that could not be searched are reported one per line in a single error box, after
    // the rows are shown.
    if (!outcome.failures.empty()) {
        wxString text = "These revisions could not be searched, so their files are missing from the list:";
        for (const std::string& failure : outcome.failures)
            text += "\n" + wxString::FromUTF8(failure);
        ShowErrorBox(text);
    }
}

void FindVersionsPanel::OnCancel(wxCommandEvent&)
{
    // Only asks the finder to stop; the controls are reset by OnFinished, not here.
    m_finder.Cancel();
}

void FindVersionsPanel::OnView(wxCommandEvent&)
{
    // A copy: the action may run a nested loop in which a search replaces the rows.
    if (const VersionRow* row = Selected(); row && m_actions.view)
        m_actions.view(VersionRow(*row));
}

void FindVersionsPanel::OnRestore(wxCommandEvent&)
{
    // Does nothing without a selection or without a restoreToFolder action; the row is copied for
    // the same reason as in OnView.
    if (const VersionRow* row = Selected(); row && m_actions.restoreToFolder)
        m_actions.restoreToFolder(VersionRow(*row));
}
