#pragma once

#include "platform/file_util.h"
#include "restore/listing_store.h"
#include "restore/listing_view.h"
#include "restore/restore_dialog.h"
#include "support/owner_frame.h"
#include "support/test_env.h"

#include <wx/app.h>
#include <wx/toplevel.h>

#include <string>
#include <utility>
#include <vector>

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

// The items under `parent` (the top level when kNone), in tree order, as the view gets
// them from its model.
inline std::vector<ListingTree::Id> Children(const TSRestoreDialog& dialog, ListingTree::Id parent = ListingTree::kNone)
{
    std::vector<ListingTree::Id> children;
    GtkTreeModel* model = gtk_tree_view_get_model(dialog.FileTree().NativeView());
    if (!model)
        return children;
    GtkTreeIter parentIter = listingstore::IterOf(parent);
    GtkTreeIter iter;
    for (bool more = gtk_tree_model_iter_children(model, &iter, parent == ListingTree::kNone ? nullptr : &parentIter);
         more; more = gtk_tree_model_iter_next(model, &iter))
        children.push_back(listingstore::IdOf(&iter));
    return children;
}

// The text a cell shows, as the view reads it from its model.
inline std::string CellText(const TSRestoreDialog& dialog, ListingTree::Id item, int column)
{
    GtkTreeModel* model = gtk_tree_view_get_model(dialog.FileTree().NativeView());
    if (!model)
        return {};
    GtkTreeIter iter = listingstore::IterOf(item);
    GValue value = G_VALUE_INIT;
    gtk_tree_model_get_value(model, &iter, column, &value);
    const char* text = g_value_get_string(&value);
    std::string result = text ? text : "";
    g_value_unset(&value);
    return result;
}

// "name/{children}" for folder items (no size), "name" for file items, in tree order, as
// shown.
inline std::string TreeShape(const TSRestoreDialog& dialog, ListingTree::Id parent = ListingTree::kNone)
{
    std::string text;
    for (const ListingTree::Id item : Children(dialog, parent)) {
        if (!text.empty())
            text += ' ';
        text += CellText(dialog, item, listingstore::kPath);
        if (CellText(dialog, item, listingstore::kSize).empty())
            text += "/{" + TreeShape(dialog, item) + "}";
    }
    return text;
}

// The child of `parent` showing `name`, or kNone.
inline ListingTree::Id Child(const TSRestoreDialog& dialog, ListingTree::Id parent, const std::string& name)
{
    for (const ListingTree::Id item : Children(dialog, parent)) {
        if (CellText(dialog, item, listingstore::kPath) == name)
            return item;
    }
    return ListingTree::kNone;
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
