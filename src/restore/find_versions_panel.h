#pragma once

#include "restore/version_finder.h"

#include <wx/dataview.h>
#include <wx/panel.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxButton;
class wxStaticText;
class wxTextCtrl;
class VersionRowsModel;

// The restore dialog's "Find in all revisions": a pattern, "Find", the list "Versions"
// of every revision holding a matching file (newest first, with its date, the file's
// path, size and time and whether its content changed), progress ("revision k of n")
// with Cancel, and "View" and "Restore to Folder…" for the selected version. The search
// runs in a VersionFinder, so the dialog stays responsive meanwhile; the panel only
// shows it. Viewing and restoring are the dialog's, handed in as actions.
class FindVersionsPanel : public wxPanel {
public:
    struct Actions {
        std::function<void(const VersionRow& row)> view;
        std::function<void(const VersionRow& row)> restoreToFolder;
    };

    enum {
        ID_FIND = 300,
        ID_CANCEL_FIND = 301,
        ID_VIEW_VERSION = 302,
        ID_RESTORE_VERSION = 303,
    };

    FindVersionsPanel(wxWindow* parent, const std::string& repository, std::vector<RevisionRef> revisions,
                      Actions actions);
    ~FindVersionsPanel() override;

    void OnFind(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnView(wxCommandEvent& event);
    void OnRestore(wxCommandEvent& event);

    // For tests.
    wxTextCtrl* PatternField() const { return m_patternField; }
    wxButton* FindButton() const { return m_findButton; }
    wxButton* CancelButton() const { return m_cancelButton; }
    wxButton* ViewButton() const { return m_viewButton; }
    wxButton* RestoreButton() const { return m_restoreButton; }
    wxDataViewCtrl* VersionList() const { return m_list; }
    wxString StatusText() const;
    const std::vector<VersionRow>& Rows() const;
    bool Searching() const { return m_finder.Running(); }

private:
    void BuildControls();
    void SetSearching(bool searching);
    void OnFinished(VersionFinder::Outcome outcome, const std::string& pattern);
    void SetStatus(const wxString& text);
    void UpdateButtons();
    // The selected row, or null.
    const VersionRow* Selected() const;

    VersionFinder m_finder;
    std::vector<RevisionRef> m_revisions;
    Actions m_actions;

    wxTextCtrl* m_patternField = nullptr;
    wxButton* m_findButton = nullptr;
    wxButton* m_cancelButton = nullptr;
    wxDataViewCtrl* m_list = nullptr;
    VersionRowsModel* m_model = nullptr;  // owned by the list
    wxStaticText* m_status = nullptr;
    wxButton* m_viewButton = nullptr;
    wxButton* m_restoreButton = nullptr;
};
