/*
 * A modal dialog for choosing the folder to back up and editing its ordered list of filter
 * patterns. The constructor builds the layout, binds every button and ends with LoadFilters, which
 * fills the list from the repository's filters file and enables the filter controls only for an
 * existing folder. The add, exclude, delete and move handlers change only the list box, with the
 * rules of filter_rules.h deciding what is accepted and where the selection goes, and each change
 * is followed by UpdatePatternButtons. The filters file is written only by Save, which writes the
 * whole list at once; Cancel discards the edits.
 */
#include "filters/repository_dialog.h"

#include "engine/error_box.h"
#include "filters/filter_rules.h"
#include "filters/filters_file.h"
#include "platform/file_util.h"
#include "widgets/accessible_name.h"
#include "widgets/scalable_layout.h"

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/dirdlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/textdlg.h>

namespace {

// utf8_str() converts explicitly, so paths with non-ASCII names reach the std::string helpers as
// UTF-8.
std::string ToUtf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

}  // namespace

TSRepositoryDialog::TSRepositoryDialog(wxWindow* parent, const wxString& repository)
    : wxDialog(parent, wxID_ANY, "Repository Setup", wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_repository(repository)
{
    // The folder's path is cut in the middle when it is longer than the row; every other
    // size is a lower bound, so larger text grows the dialog instead of clipping labels.
    m_repositoryLabel = new wxStaticText(this, wxID_ANY, "No repository selected", wxDefaultPosition, wxDefaultSize,
                                         wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    SetMinimumSize(m_repositoryLabel, wxSize(280, 25));
    auto* choose = new wxButton(this, ID_CHOOSE, "Choose...");
    SetMinimumSize(choose, wxSize(150, 35));
    auto* folderRow = new wxBoxSizer(wxHORIZONTAL);
    folderRow->Add(m_repositoryLabel, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 10);
    folderRow->Add(choose, 0, wxALIGN_CENTER_VERTICAL);

    auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, "Filter by patterns");
    m_group = group->GetStaticBox();
    // The list and its buttons are created as children of the static box, as the controls held by
    // a wxStaticBoxSizer are expected to be.
    m_patterns = new wxListBox(m_group, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxLB_SINGLE);
    SetMinimumSize(m_patterns, wxSize(270, 200));
    SetAccessibleName(m_patterns, "Filter by patterns");
    m_excludeDirectory = new wxButton(m_group, ID_EXCLUDE_DIRECTORY, "Exclude a directory");
    m_addPattern = new wxButton(m_group, ID_ADD_PATTERN, "Include/exclude files");
    m_deletePattern = new wxButton(m_group, ID_DELETE_PATTERN, "Delete");
    m_moveUp = new wxButton(m_group, ID_MOVE_UP, "Move up");
    m_moveDown = new wxButton(m_group, ID_MOVE_DOWN, "Move down");
    auto* groupButtons = new wxBoxSizer(wxVERTICAL);
    for (wxButton* button : {m_excludeDirectory, m_addPattern, m_deletePattern, m_moveUp, m_moveDown}) {
        SetMinimumSize(button, wxSize(150, 35));
        groupButtons->Add(button, 0, wxEXPAND | wxBOTTOM, 5);
    }
    group->Add(m_patterns, 1, wxEXPAND | wxALL, 5);
    group->Add(groupButtons, 0, wxALL, 5);

    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    auto* save = new wxButton(this, wxID_OK, "Save");
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    for (wxButton* button : {cancel, save})
        SetMinimumSize(button, wxSize(150, 35));
    buttonRow->Add(cancel, 0, wxLEFT, 15);
    buttonRow->AddStretchSpacer();
    buttonRow->Add(save);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(folderRow, 0, wxEXPAND | wxALL, 15);
    column->Add(group, 1, wxEXPAND | wxLEFT | wxRIGHT, 10);
    column->Add(buttonRow, 0, wxEXPAND | wxALL, 15);
    SetSizer(column);
    FitAtLeast(this, wxSize(480, 380));

    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnChooseRepository, this, ID_CHOOSE);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnExcludeDirectory, this, ID_EXCLUDE_DIRECTORY);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnAddPattern, this, ID_ADD_PATTERN);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnDeletePattern, this, ID_DELETE_PATTERN);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnMovePatternUp, this, ID_MOVE_UP);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnMovePatternDown, this, ID_MOVE_DOWN);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnSaveFilters, this, wxID_OK);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnCancel, this, wxID_CANCEL);
    // Changes of selection by the user refresh Delete and the move buttons. SetSelection from code
    // sends no such event, and the handlers below call UpdatePatternButtons themselves after
    // changing the list.
    m_patterns->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdatePatternButtons(); });

    CentreOnParent();
    // Loading comes last, once the labels and controls it sets and enables exist.
    LoadFilters();
}

std::vector<wxString> TSRepositoryDialog::GetPatterns() const
{
    std::vector<wxString> rows;
    for (unsigned i = 0; i < m_patterns->GetCount(); ++i)
        rows.push_back(m_patterns->GetString(i));
    return rows;
}

wxString TSRepositoryDialog::NormalizeFolderPath(const wxString& path) const
{
    return wxString::FromUTF8(::NormalizeFolderPath(ToUtf8(path)));
}

void TSRepositoryDialog::EnableFilterControls(bool enable)
{
    m_group->Enable(enable);
    m_patterns->Enable(enable);
    m_excludeDirectory->Enable(enable);
    m_addPattern->Enable(enable);
    // Clearing the selection leaves Delete and the move buttons disabled whichever way the group
    // is enabled.
    m_patterns->SetSelection(wxNOT_FOUND);
    m_deletePattern->Disable();
    m_moveUp->Disable();
    m_moveDown->Disable();
}

void TSRepositoryDialog::UpdatePatternButtons()
{
    // GetSelection gives wxNOT_FOUND (-1) when nothing is selected, which PatternButtonsFor treats
    // as out of range and answers with every button disabled.
    const PatternButtonState state =
        PatternButtonsFor(m_patterns->GetSelection(), static_cast<int>(m_patterns->GetCount()));
    m_deletePattern->Enable(state.canDelete);
    m_moveUp->Enable(state.canMoveUp);
    m_moveDown->Enable(state.canMoveDown);
}

void TSRepositoryDialog::LoadFilters()
{
    m_patterns->Clear();
    if (m_repository.empty()) {
        m_repositoryLabel->SetLabel("No repository selected");
        EnableFilterControls(false);
        return;
    }
    // The path as it is: an "&" in a folder name is no mnemonic.
    const std::string repository = ToUtf8(m_repository);
    if (!platform::IsFolder(repository)) {
        // Nothing is made for a folder that is not there (a drive that is not mounted).
        m_repositoryLabel->SetLabelText(m_repository + " (not found)");
        EnableFilterControls(false);
        return;
    }
    m_repositoryLabel->SetLabelText(m_repository);
    EnableFilterControls(true);

    std::vector<std::string> rows;
    std::string error;
    // On a read failure rows stays empty, because ReadFiltersFile clears it and fills it only on
    // success, so the list is empty after the error box.
    if (!ReadFiltersFile(repository, rows, &error)) {
        // Shown, because saving would replace a file whose patterns the user never saw.
        ShowErrorBox(wxString::Format("The filters file %s could not be read:\n%s",
                                      wxString::FromUTF8(FiltersFilePath(repository)), wxString::FromUTF8(error)));
    }
    for (const auto& row : rows)
        m_patterns->Append(wxString::FromUTF8(row));

#ifdef __WINDOWS__
    // Only drive letters make drive roots; POSIX repositories are absolute paths.
    if (m_patterns->IsEmpty() && IsDriveRoot(repository)) {
        std::vector<std::string> names;
        // The added backslash makes wxDir list the drive's root rather than the drive's current
        // folder.
        wxDir root(m_repository + "\\");
        wxString name;
        // wxDIR_HIDDEN includes hidden folders among the names, which are passed to
        // DriveRootDefaultRows in listing order.
        for (bool found = root.IsOpened() && root.GetFirst(&name, wxEmptyString, wxDIR_DIRS | wxDIR_HIDDEN); found;
             found = root.GetNext(&name))
            names.push_back(ToUtf8(name));
        for (const auto& row : DriveRootDefaultRows(names))
            m_patterns->Append(wxString::FromUTF8(row));
    }
#endif
}

void TSRepositoryDialog::OnChooseRepository(wxCommandEvent&)
{
    // With no repository yet, the chooser starts in the user's documents folder.
    const wxString start = m_repository.empty() ? wxStandardPaths::Get().GetDocumentsDir() : m_repository;
    wxDirDialog chooser(this, "Choose the repository to be backed up", start,
                        wxDD_DEFAULT_STYLE | wxRESIZE_BORDER);
    if (chooser.ShowModal() == wxID_OK)
        ChooseRepository(chooser.GetPath());
}

void TSRepositoryDialog::ChooseRepository(const wxString& folder)
{
    // The path is normalised before it is stored, so the prefix test in MakeExcludeRow compares
    // like with like. LoadFilters then clears the list, dropping unsaved edits of the previous
    // folder.
    m_repository = NormalizeFolderPath(folder);
    LoadFilters();
}

void TSRepositoryDialog::OnExcludeDirectory(wxCommandEvent&)
{
    if (m_repository.empty())
        return;
    wxDirDialog chooser(this, "Choose the directory to be excluded", m_repository,
                        wxDD_DEFAULT_STYLE | wxRESIZE_BORDER);
    if (chooser.ShowModal() == wxID_OK)
        ExcludeDirectory(chooser.GetPath());
}

void TSRepositoryDialog::ExcludeDirectory(const wxString& folder)
{
    if (m_repository.empty())
        return;
    std::string row;
    // The excluded folder is normalised the same way as a chosen repository, so ".." or trailing
    // separators do not defeat the prefix test.
    switch (MakeExcludeRow(ToUtf8(m_repository), ToUtf8(NormalizeFolderPath(folder)), row)) {
    case ExcludeRefusal::OutsideRepository:
        wxMessageBox("The directory to be excluded must be a subdirectory inside the repository",
                     "Directory outside of the repository", wxOK | wxICON_ERROR, this);
        return;
    case ExcludeRefusal::LineBreak:
        wxMessageBox("The name of the directory to be excluded contains a line break, which the filters file "
                     "cannot hold",
                     "Directory name not supported", wxOK | wxICON_ERROR, this);
        return;
    case ExcludeRefusal::None:
        break;
    }
    // A duplicate row is appended as it is; only the refusals of MakeExcludeRow stop an entry.
    m_patterns->Append(wxString::FromUTF8(row));
    UpdatePatternButtons();
}

void TSRepositoryDialog::OnAddPattern(wxCommandEvent&)
{
    wxTextEntryDialog entry(this,
                            "An include pattern starts with '+', and an exclude pattern starts with '-'.\n"
                            "Patterns can contain wildcards such as '*' and '?', as well as the path separator "
                            "'/' (even on Windows).\n"
                            "Patterns ending with '/' are applied to directories only.\n",
                            "Please enter an include/exclude pattern", wxEmptyString, wxOK | wxCANCEL);
    if (entry.ShowModal() == wxID_OK)
        AddPattern(entry.GetValue());
}

void TSRepositoryDialog::AddPattern(const wxString& text)
{
    // Blanks at both ends are dropped before the check, and a refused entry is ignored without a
    // message.
    const std::string pattern = TrimBlanks(ToUtf8(text));
    if (!IsAcceptedPattern(pattern))
        return;
    m_patterns->Append(wxString::FromUTF8(pattern));
    UpdatePatternButtons();
}

void TSRepositoryDialog::OnDeletePattern(wxCommandEvent&)
{
    const int selection = m_patterns->GetSelection();
    if (selection == wxNOT_FOUND)
        return;
    // Delete comes first so that the count passed on is the count after removal. Example: removing
    // row 3 of 4 leaves 3 rows and selects row 2.
    m_patterns->Delete(static_cast<unsigned>(selection));
    const int next = SelectionAfterDelete(selection, static_cast<int>(m_patterns->GetCount()));
    m_patterns->SetSelection(next >= 0 ? next : wxNOT_FOUND);
    UpdatePatternButtons();
}

void TSRepositoryDialog::MovePattern(int step)
{
    const int selection = m_patterns->GetSelection();
    const int target = MoveTarget(selection, static_cast<int>(m_patterns->GetCount()), step);
    if (target < 0)
        return;
    const wxString row = m_patterns->GetString(static_cast<unsigned>(selection));
    // The row's text is copied before Delete and reinserted at target. Example: moving row 1 up
    // gives target 0, so rows 0 and 1 swap.
    m_patterns->Delete(static_cast<unsigned>(selection));
    m_patterns->Insert(row, static_cast<unsigned>(target));
    m_patterns->SetSelection(target);
    UpdatePatternButtons();
}

void TSRepositoryDialog::OnMovePatternUp(wxCommandEvent&)
{
    MovePattern(-1);
}

void TSRepositoryDialog::OnMovePatternDown(wxCommandEvent&)
{
    MovePattern(+1);
}

void TSRepositoryDialog::OnSaveFilters(wxCommandEvent&)
{
    // With no repository, Save closes the dialog with wxID_OK and writes nothing.
    if (!m_repository.empty()) {
        std::vector<std::string> rows;
        for (const auto& row : GetPatterns())
            rows.push_back(ToUtf8(row));
        const std::string repository = ToUtf8(m_repository);
        std::string error;
        if (!WriteFiltersFile(repository, rows, &error)) {
            // The dialog stays open so the edits are not lost; the old file is untouched.
            ShowErrorBox(wxString::Format("The filters file %s could not be saved:\n%s",
                                          wxString::FromUTF8(FiltersFilePath(repository)),
                                          wxString::FromUTF8(error)));
            return;
        }
    }
    SetReturnCode(wxID_OK);
    EndDialog(wxID_OK);
}

void TSRepositoryDialog::OnCancel(wxCommandEvent&)
{
    SetReturnCode(wxID_CANCEL);
    EndDialog(wxID_CANCEL);
}
