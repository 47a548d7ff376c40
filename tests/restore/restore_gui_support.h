#pragma once

#include "platform/file_util.h"
#include "restore/restore_dialog.h"
#include "support/owner_frame.h"
#include "support/test_env.h"

#include <wx/app.h>
#include <wx/toplevel.h>

#include <string>
#include <utility>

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

// A fresh profile whose engine is CommandEngineScript over <root>/engine, an empty
// repository folder <root>/<repositoryName> and a shown owner frame.
class CommandEngineTest : public testsupport::OwnerFrameProfile {
protected:
    explicit CommandEngineTest(std::string repositoryName) : m_repositoryName(std::move(repositoryName)) {}

    void SetUp() override
    {
        OwnerFrameProfile::SetUp();
        m_engine = m_root / "engine";
        m_repository = m_root / m_repositoryName;
        platform::MakeFolders(m_engine);
        platform::MakeFolders(m_repository);
        InstallScriptedEngine(CommandEngineScript(m_engine));
    }

    // What the engine prints and how it exits the next time it runs `command`.
    void EngineAnswers(const std::string& command, const std::string& out, int code = 0, const std::string& err = "")
    {
        testsupport::WriteFile(m_engine + "/" + command + ".out", out);
        testsupport::WriteFile(m_engine + "/" + command + ".code", std::to_string(code));
        testsupport::WriteFile(m_engine + "/" + command + ".err", err);
    }

    // The arguments `command` last ran with, one a line.
    std::string Received(const std::string& command) const
    {
        return testsupport::ReadFile(m_engine + "/" + command + ".args");
    }

    std::string m_engine, m_repository;

private:
    std::string m_repositoryName;
};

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
