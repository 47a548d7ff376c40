#pragma once

#include "restore/restore_dialog.h"
#include "support/test_env.h"

#include <wx/app.h>
#include <wx/toplevel.h>

#include <string>

namespace restoretest {

// A scripted engine for the restore dialog: for its command (list, restore or cat) it
// records its arguments and working directory in <folder>/<command>.args and .pwd,
// prints <command>.out and <command>.err if the test wrote them, and exits with the
// number in <command>.code (0 without one).
inline std::string CommandEngineScript(const std::string& folder)
{
    return "for a in \"$@\"; do case \"$a\" in list|restore|cat) cmd=$a; break;; esac; done\n"
           "d='" + folder + "'\n"
           "printf '%s\\n' \"$@\" > \"$d/$cmd.args\"\n"
           "pwd > \"$d/$cmd.pwd\"\n"
           "[ -f \"$d/$cmd.out\" ] && cat \"$d/$cmd.out\"\n"
           "[ -f \"$d/$cmd.err\" ] && cat \"$d/$cmd.err\" >&2\n"
           "code=0; [ -f \"$d/$cmd.code\" ] && code=$(cat \"$d/$cmd.code\")\n"
           "exit $code\n";
}

// "name/{children}" for folder items (no size), "name" for file items, in tree order.
inline std::string TreeShape(wxTreeListCtrl* tree, wxTreeListItem parent)
{
    std::string text;
    for (wxTreeListItem item = tree->GetFirstChild(parent); item.IsOk(); item = tree->GetNextSibling(item)) {
        if (!text.empty())
            text += ' ';
        text += tree->GetItemText(item, 0).utf8_string();
        if (tree->GetItemText(item, 1).empty())
            text += "/{" + TreeShape(tree, item) + "}";
    }
    return text;
}

// The child of `parent` called `name`, or an invalid item.
inline wxTreeListItem Child(wxTreeListCtrl* tree, wxTreeListItem parent, const wxString& name)
{
    for (wxTreeListItem item = tree->GetFirstChild(parent); item.IsOk(); item = tree->GetNextSibling(item)) {
        if (tree->GetItemText(item, 0) == name)
            return item;
    }
    return wxTreeListItem();
}

template <typename Window>
Window* FindTopLevel()
{
    for (wxWindow* window : wxTopLevelWindows) {
        if (auto* found = dynamic_cast<Window*>(window); found && found->IsShown())
            return found;
    }
    return nullptr;
}

}  // namespace restoretest
