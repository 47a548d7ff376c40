#pragma once

#include "core/engine_command.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One selected item of the restore dialog's file tree, without the widget.
struct SelectedTreeItem {
    bool isRevisionItem = false;     // the "revision N" item heading the listing
    std::vector<std::string> names;  // the item's path below the revision item, top first, as the engine printed it
    bool hasChildren = false;        // a folder counts as one by having children
    std::string size, time;          // a file's size and modification time as listed; empty for folders
};

// The engine command and the text the log view shows for it.
struct EngineInvocation {
    EngineCommand command;
    std::string displayText;  // "-background -log ... \"pattern\" ", as UTF-8 text (see ShownName)
};

// A name the way the engine's listing prints it: every control character as "?".
std::string ListedForm(std::string_view name);
// Whether the listing may have printed this name for another one: its "?" may stand for
// a control character.
bool MayHideControlCharacters(std::string_view listedName);

// A name or path as the user reads it: in its listed form, decoded with the engine's one
// rule (EngineBytesToText).
std::string ShownName(std::string_view bytes);

// The names joined with "/": the path of an item relative to the repository.
std::string ItemPath(const std::vector<std::string>& names);

// How a restore pattern reads the names of an item.
enum class NameMatch {
    Exact,   // each name only as it is
    Listed,  // also every name that the listing shows the same way: a "?" there may stand
             // for a control character (a tab, a line break) that the listing cannot show
};

// One restore pattern per selected item, in the tree's order: the item's path, with
// "/*" after it when it has children. Each name is escaped as a literal wildcard, so
// names holding "*", "?", "[" or "\" select only themselves (with NameMatch::Listed,
// a "?" is left a wildcard). Empty (restore everything) as soon as the revision item is
// among the selection.
std::vector<std::string> RestorePatterns(const std::vector<SelectedTreeItem>& selection,
                                         NameMatch match = NameMatch::Exact);

// "restore -stats -r REVISION -overwrite [-limit-rate RATE] [-threads THREADS] -- PATTERN...".
// The rate field counts only when its leading number is above 0; the threads text only
// when it is not empty. Every pattern is an argument of its own. Without `overwrite`
// (a restore into an empty folder of its own) there is no "-overwrite".
EngineInvocation RestoreInvocation(int revision, std::string_view rateText, std::string_view threadsText,
                                   const std::vector<std::string>& patterns, bool overwrite = true);

// "cat -r REVISION PATH": prints one file of the revision. The path is one argument; one
// that starts with "-" comes after "--" so the engine cannot take it for an option.
EngineInvocation ViewInvocation(int revision, const std::string& path);

// Which items of the tree's context menu are enabled for a selection.
struct ContextMenuState {
    bool view = false;
    bool restore = false;
};
ContextMenuState ContextMenuFor(size_t selectedCount, bool singleItemHasChildren);

// Standard output split into lines at line feeds, blank lines kept, a last line without
// a line feed kept: a viewed file keeps its empty lines.
std::vector<std::string> SplitOutputLines(const std::string& bytes);
