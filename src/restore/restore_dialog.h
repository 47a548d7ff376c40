#pragma once

#include "restore/listing_tree.h"
#include "restore/restore_command.h"

#include <wx/arrstr.h>
#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <vector>

class FindVersionsPanel;
class ListingView;
class wxButton;
class wxChoice;
class wxComboBox;
class wxMenu;
class wxTextCtrl;

// The modal dialog in which the user picks a revision of a job's repository, lists its
// files into a tree (optionally only those matching a wildcard), and restores or views
// selected items: back into the repository after a question, or as copies into another
// folder. Listing, viewing and restoring all run the engine in a folder of their own
// choosing (the dialog's repository), so a backup of another job starting meanwhile
// cannot change where they work. The tree's items keep their names as the engine printed
// them, and restores and views name exactly those. There is no close button: the
// window's close box ends it.
class TSRestoreDialog : public wxDialog {
public:
    // Receives the "Command: tessellor ..." lines of restores and views, what a restore
    // did, and the engine's warnings of a view (the main window's log view).
    using LogFunction = std::function<void(const wxString&)>;

    TSRestoreDialog(wxWindow* parent, const wxString& repository, const wxArrayString& revisions,
                    LogFunction appendLog = {});
    ~TSRestoreDialog() override;

    enum {
        ID_LIST_FILES = 100,
        ID_RESTORE = 101,
        ID_RESTORE_TO_FOLDER = 102,
        ID_MENU_VIEW = 200,
        ID_MENU_RESTORE = 201,
        ID_MENU_RESTORE_TO_FOLDER = 202,
    };

    // The context menu for the current selection ("View", "Restore" and "Restore to
    // Folder…", enabled as the selection allows); OnTreeContextMenu pops it up.
    std::unique_ptr<wxMenu> CreateContextMenu();

    // For the owner and tests.
    wxChoice* RevisionChoice() const { return m_revisionChoice; }
    wxTextCtrl* PatternField() const { return m_patternField; }
    ListingView& FileTree() const { return *m_view; }
    const ListingTree& Listing() const { return *m_index; }
    wxTextCtrl* RateField() const { return m_rateField; }
    wxComboBox* ThreadsBox() const { return m_threadsBox; }
    FindVersionsPanel* FindPanel() const { return m_findPanel; }
    int ListedRevision() const { return m_listedRevision; }
    wxString FilePattern() const { return m_filePattern; }
    // The item heading the listing ("revision N"); kNone without a listing.
    ListingTree::Id RevisionItem() const { return m_index->RevisionItem(); }

    void OnListFiles(wxCommandEvent& event);
    void OnRestore(wxCommandEvent& event);
    void OnRestoreToFolder(wxCommandEvent& event);
    void OnViewFile(wxCommandEvent& event);
    void OnTreeContextMenu();

    // Run-dialog line handlers: `context` is this dialog. A listing is read as the bytes
    // the engine printed (HandleListLine takes a line already decoded to text); its
    // "seen / total" is asked of ListingStatus when the run dialog shows it.
    static float HandleListBytes(void* context, const std::string& line, wxString& status);
    static float HandleListLine(void* context, const wxString& line, wxString& status);
    static wxString ListingStatus(void* context);
    static float HandleRestoreLine(void* context, const wxString& line, wxString& status);

private:
    void BuildControls(const wxArrayString& revisions);
    // The "Find in all revisions" section below the tree, wired to this dialog's views
    // and restores.
    wxWindow* CreateFindPanel(const wxArrayString& revisions);
    void ResetTree();
    void AppendLog(const wxString& text);
    std::vector<ListingTree::Id> SelectedIds() const;
    SelectedTreeItem ItemFor(ListingTree::Id id) const;
    // The selection as restores take it: in the tree's order, up to the revision item.
    std::vector<SelectedTreeItem> SelectionToRestore(size_t& selectedCount) const;
    bool ConfirmRestore(const std::vector<SelectedTreeItem>& items, size_t selectedCount);
    // Runs a restore of the items of `revision` in `folder`, its command in the log view;
    // false, after saying so, when the engine did not complete it.
    bool RunRestoreIn(int revision, const std::string& folder, const std::vector<SelectedTreeItem>& items,
                      NameMatch match, bool overwrite);
    // "Restore to Folder…" and "View" of items of a revision, for the tree and for the
    // versions that "Find in all revisions" found. `listedTwin`: the revision lists
    // another file under the same name.
    void RestoreCopies(int revision, const std::vector<SelectedTreeItem>& items);
    void ViewFile(int revision, const std::vector<std::string>& names, bool listedTwin);
    // Replaces listed names that may hide control characters by the real ones, learnt
    // from a restore of those items into a staging folder; items that cannot be named
    // exactly are left out, and the user is told. False when nothing is to be restored.
    bool ResolveListedNames(std::vector<SelectedTreeItem>& items);
    // "View" for a file that is not text: says so and offers to save a copy.
    void OfferCopy(const std::string& shownPath, const std::string& name, const std::string& bytes);
    // Remembers the error lines of the engine run in progress, for the message at its end.
    void NoteEngineLine(const std::string& line);
    wxString FailureDetails() const;

    wxString m_repository;
    LogFunction m_appendLog;
    int m_listedRevision = 0;
    wxString m_filePattern;
    std::shared_ptr<ListingTree> m_index;
    ListingTreeBuilder m_listing;
    wxArrayString m_engineErrors;

    wxChoice* m_revisionChoice = nullptr;
    wxButton* m_listButton = nullptr;
    wxButton* m_restoreButton = nullptr;
    wxButton* m_restoreToFolderButton = nullptr;
    wxTextCtrl* m_patternField = nullptr;
    std::unique_ptr<ListingView> m_view;
    wxTextCtrl* m_rateField = nullptr;
    wxComboBox* m_threadsBox = nullptr;
    FindVersionsPanel* m_findPanel = nullptr;
};
