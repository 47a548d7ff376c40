#pragma once

#include "core/engine_command.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One selected item of the restore dialog's file tree, without the widget.
struct SelectedTreeItem {
    bool isRevisionItem = false;     // the "revision N" item heading the listing
    std::vector<std::string> names;  // the item's path below the revision item, top first (UTF-8)
    bool hasChildren = false;        // a folder counts as one by having children
};

// The engine command and the text the log view shows for it.
struct EngineInvocation {
    EngineCommand command;
    std::string displayText;  // "-background -log ... \"pattern\" "
};

// The names joined with "/": the path of an item relative to the repository.
std::string ItemPath(const std::vector<std::string>& names);

// One restore pattern per selected item, in the tree's order: the item's path, with
// "/*" after it when it has children. Each name is escaped as a literal wildcard, so
// names holding "*", "?", "[" or "\" select only themselves. Empty (restore everything)
// as soon as the revision item is among the selection.
std::vector<std::string> RestorePatterns(const std::vector<SelectedTreeItem>& selection);

// "restore -stats -r REVISION -overwrite [-limit-rate RATE] [-threads THREADS] -- PATTERN...".
// The rate field counts only when its leading number is above 0; the threads text only
// when it is not empty. Every pattern is an argument of its own.
EngineInvocation RestoreInvocation(int revision, std::string_view rateText, std::string_view threadsText,
                                   const std::vector<std::string>& patterns);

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
