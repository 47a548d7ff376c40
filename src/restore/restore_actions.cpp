// What the restore dialog does with the selection in its tree: restoring, the context
// menu and viewing one file.
#include "restore/editor_dialog.h"
#include "restore/listing_patterns.h"
#include "restore/restore_command.h"
#include "restore/restore_dialog.h"

#include "engine/engine_text.h"
#include "engine/error_box.h"
#include "engine/run_engine_command.h"

#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <cstdlib>

std::vector<std::string> TSRestoreDialog::ItemNames(wxTreeListItem item) const
{
    std::vector<std::string> names;
    const wxTreeListItem root = m_tree->GetRootItem();
    for (; item.IsOk() && item != m_revisionItem && item != root; item = m_tree->GetItemParent(item))
        names.push_back(m_tree->GetItemText(item, 0).utf8_string());
    return {names.rbegin(), names.rend()};
}

bool TSRestoreDialog::HasChildren(wxTreeListItem item) const
{
    return m_tree->GetFirstChild(item).IsOk();
}

void TSRestoreDialog::OnRestore(wxCommandEvent&)
{
    wxTreeListItems selected;
    m_tree->GetSelections(selected);
    if (selected.empty()) {
        ShowErrorBox("No directories or files have been selected");
        return;
    }
    std::vector<SelectedTreeItem> items;
    for (const wxTreeListItem& item : selected) {
        SelectedTreeItem entry;
        entry.isRevisionItem = item == m_revisionItem;
        if (!entry.isRevisionItem) {
            entry.names = ItemNames(item);
            entry.hasChildren = HasChildren(item);
        }
        items.push_back(std::move(entry));
        if (items.back().isRevisionItem)
            break;
    }
    const std::vector<std::string> patterns = RestorePatterns(items);

    if (!CheckFolderOrShowError(m_repository))
        return;
    EngineInvocation restore = RestoreInvocation(m_listedRevision, m_rateField->GetValue().utf8_string(),
                                                 m_threadsBox->GetValue().utf8_string(), patterns);
    restore.command.InFolder(m_repository.utf8_string());
    AppendLog("Command: tessellor " + wxString::FromUTF8(restore.displayText));
    m_engineErrors.clear();
    // A restore that stops short must not look like one that finished: the run dialog
    // just closes either way.
    if (!RunEngineCommandInDialog(this, restore.command, &TSRestoreDialog::HandleRestoreLine, this)) {
        wxString text = wxString::Format("Restoring files from revision %d did not complete; some files may not "
                                         "have been restored.",
                                         m_listedRevision);
        if (!m_engineErrors.empty())
            text += "\n" + FailureDetails();
        ShowErrorBox(text);
    }
}

float TSRestoreDialog::HandleRestoreLine(void* context, const wxString& line, wxString& status)
{
    auto* self = static_cast<TSRestoreDialog*>(context);
    self->NoteEngineLine(line);
    const std::string bytes = line.utf8_string();
    std::string_view text, percent;
    if (!MatchDownloadProgress(bytes, text, percent))
        return -1.0f;
    status = wxString::FromUTF8(text.data(), text.size());
    // "[0-9]+\.[0-9]" always reads as a number; the fallback only guards the form.
    char* end = nullptr;
    const std::string number(percent);
    double value = std::strtod(number.c_str(), &end);
    if (end == number.c_str())
        value = -100.0;
    return static_cast<float>(value / 100.0);
}

std::unique_ptr<wxMenu> TSRestoreDialog::CreateContextMenu()
{
    auto menu = std::make_unique<wxMenu>();
    menu->Append(ID_MENU_VIEW, "View");
    menu->Append(ID_MENU_RESTORE, "Restore");
    wxTreeListItems selected;
    m_tree->GetSelections(selected);
    const ContextMenuState state = ContextMenuFor(selected.size(), selected.size() == 1 && HasChildren(selected[0]));
    menu->Enable(ID_MENU_VIEW, state.view);
    menu->Enable(ID_MENU_RESTORE, state.restore);
    return menu;
}

void TSRestoreDialog::OnTreeContextMenu(wxTreeListEvent&)
{
    // The menu's commands reach the dialog's own handlers (bound to 200 and 201).
    const std::unique_ptr<wxMenu> menu = CreateContextMenu();
    PopupMenu(menu.get());
}

void TSRestoreDialog::OnViewFile(wxCommandEvent&)
{
    wxTreeListItems selected;
    m_tree->GetSelections(selected);
    // The revision item of an empty listing has no children either, but no path.
    if (selected.size() != 1 || HasChildren(selected[0]) || selected[0] == m_revisionItem)
        return;
    const std::string path = ItemPath(ItemNames(selected[0]));
    EngineInvocation view = ViewInvocation(m_listedRevision, path);
    AppendLog("Command: tessellor " + wxString::FromUTF8(view.displayText));
    // The file comes from this dialog's repository, whatever else runs meanwhile.
    if (!CheckFolderOrShowError(m_repository))
        return;
    view.command.InFolder(m_repository.utf8_string());

    platform::CapturedRun run;
    if (!RunEngineCommandCapturing(this, view.command, run)) {
        ShowErrorBox("Failed to download the selected file");
        return;
    }
    bool warned = false;
    for (const std::string& line : SplitOutputLines(run.error)) {
        if (line.empty())
            continue;
        AppendLog(wxString::FromUTF8(EngineBytesToText(line)));
        warned = true;
    }
    if (warned)
        return;
    wxString text;
    for (const std::string& line : SplitOutputLines(run.output))
        text += wxString::FromUTF8(EngineBytesToText(line)) + "\n";
    TSEditorDialog viewer(this, wxString::FromUTF8(path), text);
    viewer.ShowModal();
}
