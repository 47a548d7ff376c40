#pragma once

#include "platform/file_util.h"
#include "restore/listing_model.h"
#include "restore/restore_dialog.h"
#include "support/owner_frame.h"
#include "support/test_env.h"

#include <wx/app.h>
#include <wx/toplevel.h>

#include <string>
#include <utility>

namespace restoretest {

// A scripted engine for the restore dialog: for its command (list, restore or cat) it
// records its arguments and working directory in <folder>/<command>.args and .pwd (and
// appends both, with a line "----" after them, to <command>.runs), runs <command>.sh in its
// working directory if the test wrote one (a restore that writes files), prints
// <command>.out and <command>.err if the test wrote them, and exits with the number in
// <command>.code (0 without one).
inline std::string CommandEngineScript(const std::string& folder)
{
    return "for a in \"$@\"; do case \"$a\" in list|restore|cat) cmd=$a; break;; esac; done\n"
           "d='" + folder + "'\n"
           "printf '%s\\n' \"$@\" > \"$d/$cmd.args\"\n"
           "pwd > \"$d/$cmd.pwd\"\n"
           "{ pwd; printf '%s\\n' \"$@\" ----; } >> \"$d/$cmd.runs\"\n"
           "[ -f \"$d/$cmd.sh\" ] && . \"$d/$cmd.sh\"\n"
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

    // Every run of `command` so far, oldest first: its working folder, then its
    // arguments, one a line.
    std::vector<std::string> Runs(const std::string& command) const
    {
        std::vector<std::string> runs;
        const std::string text = testsupport::ReadFile(m_engine + "/" + command + ".runs");
        for (size_t start = 0, end; (end = text.find("----\n", start)) != std::string::npos; start = end + 5)
            runs.push_back(text.substr(start, end - start));
        return runs;
    }

    // Shell commands that `command` runs in its working folder the next times it runs.
    void EngineDoes(const std::string& command, const std::string& script)
    {
        testsupport::WriteFile(m_engine + "/" + command + ".sh", script);
    }

    std::string m_engine, m_repository;

private:
    std::string m_repositoryName;
};

// The items under `parent` (the invisible root when not OK), in tree order, as the view
// gets them from the model.
inline wxDataViewItemArray Children(const TSRestoreDialog& dialog, const wxDataViewItem& parent)
{
    wxDataViewItemArray children;
    dialog.TreeModel()->GetChildren(parent, children);
    return children;
}

// The text a cell shows.
inline std::string CellText(const TSRestoreDialog& dialog, const wxDataViewItem& item, unsigned column)
{
    return dialog.TreeModel()->Text(ListingModel::IdOf(item), column).utf8_string();
}

// "name/{children}" for folder items (no size), "name" for file items, in tree order, as
// shown.
inline std::string TreeShape(const TSRestoreDialog& dialog, const wxDataViewItem& parent = {})
{
    std::string text;
    for (const wxDataViewItem& item : Children(dialog, parent)) {
        if (!text.empty())
            text += ' ';
        text += CellText(dialog, item, ListingModel::kPath);
        if (CellText(dialog, item, ListingModel::kSize).empty())
            text += "/{" + TreeShape(dialog, item) + "}";
    }
    return text;
}

// The child of `parent` showing `name`, or an item that is not OK.
inline wxDataViewItem Child(const TSRestoreDialog& dialog, const wxDataViewItem& parent, const std::string& name)
{
    for (const wxDataViewItem& item : Children(dialog, parent)) {
        if (CellText(dialog, item, ListingModel::kPath) == name)
            return item;
    }
    return wxDataViewItem();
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
