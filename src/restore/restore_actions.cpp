// What the restore dialog does with the selection in its tree: restoring it into the
// repository after asking, the context menu, and the run of a restore.
#include "restore/listing_view.h"
#include "restore/listing_patterns.h"
#include "restore/restore_command.h"
#include "restore/restore_dialog.h"
#include "restore/restored_copies.h"
#include "restore/staging_folder.h"

#include "engine/error_box.h"
#include "engine/run_engine_command.h"

#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/textctrl.h>

#include <cstdlib>

namespace {

// The count as the dialogs phrase it: 1 gives "1 selected item", 3 gives "3 selected items".
wxString ItemsText(size_t count)
{
    return count == 1 ? wxString("1 selected item") : wxString::Format("%zu selected items", count);
}

// Why an item was left out, for the user.
wxString LeftOutText(const std::vector<PlacedCopies::Problem>& problems, int revision)
{
    // Each problem adds a line of its own after a line break, so the text starts with "\n" and is
    // meant to follow a sentence; an empty list gives an empty text.
    wxString text;
    for (const PlacedCopies::Problem& problem : problems) {
        text += "\n" + wxString::FromUTF8(problem.shownPath) + ": ";
        switch (problem.outcome) {
        case FoundItem::Outcome::Ambiguous:
            text += wxString::Format("more than one item of revision %d is listed under this name, and they cannot "
                                     "be told apart.",
                                     revision);
            break;
        case FoundItem::Outcome::Missing:
            text += wxString::Format("the restore of revision %d did not bring an item of this name.", revision);
            break;
        case FoundItem::Outcome::Found:
            text += wxString::FromUTF8(problem.detail) + ".";
            break;
        }
    }
    return text;
}

}  // namespace

// Drops any selected id the tree does not contain and keeps the view's tree order, so every id
// returned can be asked about in m_index.
std::vector<ListingTree::Id> TSRestoreDialog::SelectedIds() const
{
    std::vector<ListingTree::Id> ids;
    for (const ListingTree::Id id : m_view->Selection()) {
        if (m_index->Contains(id))
            ids.push_back(id);
    }
    return ids;
}

SelectedTreeItem TSRestoreDialog::ItemFor(ListingTree::Id id) const
{
    SelectedTreeItem item;
    // The revision item gets no names, because its restore is the whole revision rather than a
    // path.
    item.isRevisionItem = id == m_index->RevisionItem();
    item.hasChildren = m_index->HasChildren(id);
    if (!item.isRevisionItem)
        item.names = m_index->NamesOf(id);
    // Size and time are copied only for files, so folders keep them empty as SelectedTreeItem
    // expects.
    if (m_index->KindOf(id) == ListingTree::Kind::File) {
        item.size = std::string(m_index->FileSize(id));
        item.time = std::string(m_index->FileTime(id));
    }
    return item;
}

// selectedCount reports every selected id, while the items stop at the revision item, which is
// then the last one. For example, ids A, B, revision, C give a count of 4 and the items A, B and
// the revision item, since the whole revision is restored anyway.
std::vector<SelectedTreeItem> TSRestoreDialog::SelectionToRestore(size_t& selectedCount) const
{
    const std::vector<ListingTree::Id> ids = SelectedIds();
    selectedCount = ids.size();
    std::vector<SelectedTreeItem> items;
    for (const ListingTree::Id id : ids) {
        items.push_back(ItemFor(id));
        if (items.back().isRevisionItem)
            break;
    }
    return items;
}

bool TSRestoreDialog::ConfirmRestore(const std::vector<SelectedTreeItem>& items, size_t selectedCount)
{
    wxString text = wxString::Format("Restore %s from revision %d into %s?", ItemsText(selectedCount),
                                     m_listedRevision, m_repository);
    // Only the last item can be the revision item, because SelectionToRestore stops there, so
    // checking back() is enough.
    if (!items.empty() && items.back().isRevisionItem)
        text += "\n\nThe revision itself is selected, so every file of the revision is restored.";
    text += "\n\nFiles there with the same names are replaced by the ones from the revision.";
    // Cancel is the default button, so pressing Enter alone restores nothing.
    wxMessageDialog question(this, text, "Restore Files", wxOK | wxCANCEL | wxCANCEL_DEFAULT | wxICON_QUESTION);
    question.SetOKCancelLabels("Restore", "Cancel");
    return question.ShowModal() == wxID_OK;
}

// Builds the restore from the rate and threads fields and the items' patterns, runs it in `folder`
// with each output line going through HandleRestoreLine, and on failure shows the engine errors
// noted during the run; the return tells whether the run completed.
bool TSRestoreDialog::RunRestoreIn(int revision, const std::string& folder, const std::vector<SelectedTreeItem>& items,
                                   NameMatch match, bool overwrite)
{
    EngineInvocation restore = RestoreInvocation(revision, m_rateField->GetValue().utf8_string(),
                                                 m_threadsBox->GetValue().utf8_string(),
                                                 RestorePatterns(items, match), overwrite);
    restore.command.InFolder(folder);
    AppendLog("Command: tessellor " + wxString::FromUTF8(restore.displayText));
    // Cleared before the run so that FailureDetails shows only this run's errors.
    m_engineErrors.clear();
    // A restore that stops short must not look like one that finished: the run dialog
    // just closes either way.
    if (RunEngineCommandInDialog(this, restore.command, &TSRestoreDialog::HandleRestoreLine, this))
        return true;
    wxString text = wxString::Format("Restoring files from revision %d did not complete; some files may not "
                                     "have been restored.",
                                     revision);
    if (!m_engineErrors.empty())
        text += "\n" + FailureDetails();
    ShowErrorBox(text);
    return false;
}

bool TSRestoreDialog::ResolveListedNames(std::vector<SelectedTreeItem>& items)
{
    // The whole revision needs no names; neither do names the listing shows as they are.
    std::vector<SelectedTreeItem> unsure;
    for (const SelectedTreeItem& item : items) {
        // A revision item returns at once and leaves the items untouched, since its restore uses
        // no patterns.
        if (item.isRevisionItem)
            return true;
        if (MayHideControlCharacters(ItemPath(item.names)))
            unsure.push_back(item);
    }
    if (unsure.empty())
        return true;

    // A "?" may be a "?" or a character the listing cannot show: a restore of just these
    // items into a staging folder shows what they are really called. It lies in the
    // engine's own folder, which no backup takes in.
    const std::string repository = m_repository.utf8_string();
    StagingFolder staging;
    std::string error;
    // If the staging folder cannot be made, nothing is restored and OnRestore stops.
    if (!staging.Create(repository + "/.tessellor", repository, error)) {
        ShowErrorBox(wxString::Format("Cannot prepare the restore of revision %d in %s: %s", m_listedRevision,
                                      m_repository, wxString::FromUTF8(error)));
        return false;
    }
    // Listed matching lets each "?" match any character, and there is no overwrite because the
    // staging folder is new; a failed run has already shown its own error.
    if (!RunRestoreIn(m_listedRevision, staging.Path(), unsure, NameMatch::Listed, false))
        return false;

    std::vector<PlacedCopies::Problem> problems;
    std::vector<SelectedTreeItem> exact;
    // Items without "?" pass through unchanged. Each unsure item either takes the real names found
    // in the staging copy or becomes a problem and is dropped, and the items keep their order.
    for (SelectedTreeItem& item : items) {
        if (!MayHideControlCharacters(ItemPath(item.names))) {
            exact.push_back(std::move(item));
            continue;
        }
        const FoundItem found = FindListedItem(staging.Path(), item);
        if (found.outcome == FoundItem::Outcome::Found) {
            item.names = found.names;
            exact.push_back(std::move(item));
        } else {
            // The problem records the shown form of the listed path, the outcome, and no detail.
            problems.push_back({ShownName(ItemPath(item.names)), found.outcome, {}});
        }
    }
    staging.Remove();
    items = std::move(exact);
    if (!problems.empty()) {
        ShowErrorBox("These items are not restored: the file list shows some characters of their names (such as "
                     "tabs and line breaks) as \"?\"." +
                     LeftOutText(problems, m_listedRevision));
    }
    // False when no item is left, so OnRestore runs no restore after every item was left out.
    return !items.empty();
}

// The repository check and the question come before name resolution, so the staging restore runs
// only for a restore the user confirmed. The final restore then matches exact names and
// overwrites.
void TSRestoreDialog::OnRestore(wxCommandEvent&)
{
    size_t selectedCount = 0;
    std::vector<SelectedTreeItem> items = SelectionToRestore(selectedCount);
    if (items.empty()) {
        ShowErrorBox("No directories or files have been selected");
        return;
    }
    if (!CheckFolderOrShowError(m_repository) || !ConfirmRestore(items, selectedCount))
        return;
    if (!ResolveListedNames(items))
        return;
    if (!RunRestoreIn(m_listedRevision, m_repository.utf8_string(), items, NameMatch::Exact, true))
        return;
    // items is not empty here, because ResolveListedNames would have returned false, and a
    // revision item, if present, is last.
    const bool everything = items.back().isRevisionItem;
    AppendLog(wxString::Format("Restored %s of revision %d into %s",
                               everything ? wxString("every file") : ItemsText(items.size()), m_listedRevision,
                               m_repository));
}

// Every line is first checked for engine errors. A line that is not download progress returns -1
// and leaves status alone; for progress, status becomes the matched text and the percent becomes a
// fraction, so "42.5" gives 0.425.
float TSRestoreDialog::HandleRestoreLine(void* context, const wxString& line, wxString& status)
{
    auto* self = static_cast<TSRestoreDialog*>(context);
    const std::string bytes = line.utf8_string();
    self->NoteEngineLine(bytes);
    std::string_view text, percent;
    if (!MatchDownloadProgress(bytes, text, percent))
        return -1.0f;
    status = wxString::FromUTF8(text.data(), text.size());
    // "[0-9]+\.[0-9]" always reads as a number; the fallback only guards the form.
    char* end = nullptr;
    const std::string number(percent);
    double value = std::strtod(number.c_str(), &end);
    // An unreadable number becomes -100, which the division turns into the same -1 that a line
    // without progress returns.
    if (end == number.c_str())
        value = -100.0;
    return static_cast<float>(value / 100.0);
}

// All three commands are always added, and ContextMenuFor decides which are enabled: View only for
// one selected item without children, both restores for any selection.
std::unique_ptr<wxMenu> TSRestoreDialog::CreateContextMenu()
{
    auto menu = std::make_unique<wxMenu>();
    menu->Append(ID_MENU_VIEW, "View");
    menu->Append(ID_MENU_RESTORE, "Restore");
    menu->Append(ID_MENU_RESTORE_TO_FOLDER, wxString::FromUTF8("Restore to Folder\u2026"));
    const std::vector<ListingTree::Id> selected = SelectedIds();
    const ContextMenuState state =
        ContextMenuFor(selected.size(), selected.size() == 1 && m_index->HasChildren(selected[0]));
    menu->Enable(ID_MENU_VIEW, state.view);
    menu->Enable(ID_MENU_RESTORE, state.restore);
    menu->Enable(ID_MENU_RESTORE_TO_FOLDER, state.restore);
    return menu;
}

void TSRestoreDialog::OnTreeContextMenu()
{
    // The menu's commands reach the dialog's own handlers (bound to 200 to 202).
    const std::unique_ptr<wxMenu> menu = CreateContextMenu();
    // PopupMenu returns once the menu has closed, so the menu can be owned here and freed on
    // return.
    PopupMenu(menu.get());
}
