#pragma once

#include <wx/dialog.h>

#include <vector>

class wxButton;
class wxListBox;
class wxStaticBox;
class wxStaticText;

// "Repository Setup": chooses a job's repository folder and edits the include and
// exclude patterns of its filters file. Shown modally by the job page; after "Save"
// (the OK result) the caller reads GetRepository().
class TSRepositoryDialog : public wxDialog {
public:
    TSRepositoryDialog(wxWindow* parent, const wxString& repository);

    wxString GetRepository() const { return m_repository; }
    std::vector<wxString> GetPatterns() const;

    // What the folder choosers do once the user has confirmed a folder; the choosers
    // themselves are modal and call these.
    void ChooseRepository(const wxString& folder);
    void ExcludeDirectory(const wxString& folder);
    // What "Include/exclude files" does with the entered text.
    void AddPattern(const wxString& text);

private:
    enum {
        ID_CHOOSE = 100,
        ID_EXCLUDE_DIRECTORY,
        ID_ADD_PATTERN,
        ID_DELETE_PATTERN,
        ID_MOVE_UP,
        ID_MOVE_DOWN,
    };

    void OnChooseRepository(wxCommandEvent& event);
    void OnExcludeDirectory(wxCommandEvent& event);
    void OnAddPattern(wxCommandEvent& event);
    void OnDeletePattern(wxCommandEvent& event);
    void OnMovePatternUp(wxCommandEvent& event);
    void OnMovePatternDown(wxCommandEvent& event);
    void OnSaveFilters(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void UpdatePatternButtons();

    void LoadFilters();
    void EnableFilterControls(bool enable);
    wxString NormalizeFolderPath(const wxString& path) const;
    void MovePattern(int step);

    wxString m_repository;
    wxStaticText* m_repositoryLabel = nullptr;
    wxStaticBox* m_group = nullptr;
    wxListBox* m_patterns = nullptr;
    wxButton* m_excludeDirectory = nullptr;
    wxButton* m_addPattern = nullptr;
    wxButton* m_deletePattern = nullptr;
    wxButton* m_moveUp = nullptr;
    wxButton* m_moveDown = nullptr;
};
