#include "filters/repository_dialog.h"

#include "engine/error_box.h"
#include "filters/filter_rules.h"
#include "filters/filters_file.h"
#include "platform/file_util.h"

#include <wx/button.h>
#include <wx/dir.h>
#include <wx/dirdlg.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stdpaths.h>
#include <wx/textdlg.h>

namespace {

std::string ToUtf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

}  // namespace

TSRepositoryDialog::TSRepositoryDialog(wxWindow* parent, const wxString& repository)
    : wxDialog(parent, wxID_ANY, "Repository Setup", wxDefaultPosition, wxSize(480, 380),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_repository(repository)
{
    m_repositoryLabel = new wxStaticText(this, wxID_ANY, "", wxPoint(20, 25), wxSize(280, 25),
                                         wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    new wxButton(this, ID_CHOOSE, "Choose...", wxPoint(305, 20), wxSize(150, 35));

    // The controls of the group are its children, so their places are relative to it.
    m_group = new wxStaticBox(this, wxID_ANY, "Filter by patterns", wxPoint(10, 60), wxSize(460, 240));
    m_patterns = new wxListBox(m_group, wxID_ANY, wxPoint(10, 10), wxSize(270, 200), 0, nullptr, wxLB_SINGLE);
    m_excludeDirectory =
        new wxButton(m_group, ID_EXCLUDE_DIRECTORY, "Exclude a directory", wxPoint(292, 10), wxSize(150, 35));
    m_addPattern = new wxButton(m_group, ID_ADD_PATTERN, "Include/exclude files", wxPoint(292, 50), wxSize(150, 35));
    m_deletePattern = new wxButton(m_group, ID_DELETE_PATTERN, "Delete", wxPoint(292, 90), wxSize(150, 35));
    m_moveUp = new wxButton(m_group, ID_MOVE_UP, "Move up", wxPoint(292, 130), wxSize(150, 35));
    m_moveDown = new wxButton(m_group, ID_MOVE_DOWN, "Move down", wxPoint(292, 170), wxSize(150, 35));

    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(25, 310), wxSize(150, 35));
    new wxButton(this, wxID_OK, "Save", wxPoint(305, 310), wxSize(150, 35));

    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnChooseRepository, this, ID_CHOOSE);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnExcludeDirectory, this, ID_EXCLUDE_DIRECTORY);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnAddPattern, this, ID_ADD_PATTERN);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnDeletePattern, this, ID_DELETE_PATTERN);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnMovePatternUp, this, ID_MOVE_UP);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnMovePatternDown, this, ID_MOVE_DOWN);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnSaveFilters, this, wxID_OK);
    Bind(wxEVT_BUTTON, &TSRepositoryDialog::OnCancel, this, wxID_CANCEL);
    m_patterns->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { UpdatePatternButtons(); });

    CentreOnParent();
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
    m_patterns->SetSelection(wxNOT_FOUND);
    m_deletePattern->Disable();
    m_moveUp->Disable();
    m_moveDown->Disable();
}

void TSRepositoryDialog::UpdatePatternButtons()
{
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
        wxDir root(m_repository + "\\");
        wxString name;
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
    const wxString start = m_repository.empty() ? wxStandardPaths::Get().GetDocumentsDir() : m_repository;
    wxDirDialog chooser(this, "Choose the repository to be backed up", start,
                        wxDD_DEFAULT_STYLE | wxRESIZE_BORDER);
    if (chooser.ShowModal() == wxID_OK)
        ChooseRepository(chooser.GetPath());
}

void TSRepositoryDialog::ChooseRepository(const wxString& folder)
{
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
