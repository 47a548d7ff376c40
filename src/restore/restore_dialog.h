#pragma once

#include "restore/listing_tree.h"

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/treelist.h>

#include <functional>
#include <memory>

class wxButton;
class wxChoice;
class wxComboBox;
class wxMenu;
class wxTextCtrl;

// The modal dialog in which the user picks a revision of a job's repository, lists its
// files into a tree (optionally only those matching a wildcard), and restores or views
// selected items. Listing, viewing and restoring all run the engine in the dialog's own
// repository, so a backup of another job starting meanwhile cannot change where they
// work. There is no close button: the window's close box ends it.
class TSRestoreDialog : public wxDialog, private ListingTreeSink {
public:
    // Receives the "Command: tessellor ..." lines of restores and views (the main
    // window's log view) and the engine's warnings of a view.
    using LogFunction = std::function<void(const wxString&)>;

    TSRestoreDialog(wxWindow* parent, const wxString& repository, const wxArrayString& revisions,
                    LogFunction appendLog = {});
    ~TSRestoreDialog() override;

    enum {
        ID_LIST_FILES = 100,
        ID_RESTORE = 101,
        ID_MENU_VIEW = 200,
        ID_MENU_RESTORE = 201,
    };

    // The context menu for the current selection ("View" and "Restore", enabled as the
    // selection allows); OnTreeContextMenu pops it up.
    std::unique_ptr<wxMenu> CreateContextMenu();

    // For the owner and tests.
    wxChoice* RevisionChoice() const { return m_revisionChoice; }
    wxTextCtrl* PatternField() const { return m_patternField; }
    wxTreeListCtrl* FileTree() const { return m_tree; }
    wxTextCtrl* RateField() const { return m_rateField; }
    wxComboBox* ThreadsBox() const { return m_threadsBox; }
    int ListedRevision() const { return m_listedRevision; }
    wxString FilePattern() const { return m_filePattern; }
    wxTreeListItem RevisionItem() const { return m_revisionItem; }

    void OnListFiles(wxCommandEvent& event);
    void OnRestore(wxCommandEvent& event);
    void OnViewFile(wxCommandEvent& event);
    void OnTreeContextMenu(wxTreeListEvent& event);

    // Run-dialog line handlers: `context` is this dialog.
    static float HandleListLine(void* context, const wxString& line, wxString& status);
    static float HandleRestoreLine(void* context, const wxString& line, wxString& status);

private:
    void BuildControls(const wxArrayString& revisions);
    void ResetTree();
    void AppendLog(const wxString& text);
    // Item names from below the revision item down to `item`, as UTF-8.
    std::vector<std::string> ItemNames(wxTreeListItem item) const;
    bool HasChildren(wxTreeListItem item) const;
    // Remembers the error lines of the engine run in progress, for the message at its end.
    void NoteEngineLine(const wxString& line);
    wxString FailureDetails() const;

    // ListingTreeSink
    Node InsertDirectory(Node parent, Node previous, std::string_view name) override;
    Node InsertFile(Node parent, Node previous, std::string_view name, const SnapshotFileFields& entry) override;

    wxString m_repository;
    LogFunction m_appendLog;
    int m_listedRevision = 0;
    wxString m_filePattern;
    wxTreeListItem m_revisionItem;
    ListingTreeBuilder m_listing;
    wxArrayString m_engineErrors;

    wxChoice* m_revisionChoice = nullptr;
    wxButton* m_listButton = nullptr;
    wxButton* m_restoreButton = nullptr;
    wxTextCtrl* m_patternField = nullptr;
    wxTreeListCtrl* m_tree = nullptr;
    wxTextCtrl* m_rateField = nullptr;
    wxComboBox* m_threadsBox = nullptr;
};
