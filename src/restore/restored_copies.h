#pragma once

#include "restore/restore_command.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the engine's restore left in a folder of its own (a StagingFolder), and moving it
// from there to where the user wants the copies. Nothing here replaces an existing file.

// Where a listed item was found below a folder.
struct FoundItem {
    enum class Outcome {
        Found,      // `names` are the entry's real names
        Missing,    // nothing there is listed that way
        Ambiguous,  // several entries are listed that way, and the listed size and time do not tell them apart
    };
    Outcome outcome = Outcome::Missing;
    std::vector<std::string> names;
};

// Finds the entry below `root` whose path the listing printed as the item's names: each
// name compared in its listed form, so a "?" there finds a control character. When
// several fit, a file's listed size and modification time (local time, as the listing
// prints it) pick the one.
FoundItem FindListedItem(const std::string& root, const SelectedTreeItem& item);

// The name a copy gets in a folder where `name` is taken: attempt 0 is the name itself,
// 1 "stem (restored).ext", 2 and on "stem (restored 2).ext"; a folder's name, and a
// name whose only dot leads it, get the words at the end.
std::string RestoredName(std::string_view name, int attempt, bool isFolder);

// Moves `from` into `folder` as `name`, or under the first RestoredName that is free
// there, never replacing what exists (the rename itself refuses a taken name). The
// moved entry keeps its times and mode. False, with the reason, when it cannot be moved.
bool MoveToFreeName(const std::string& from, const std::string& folder, const std::string& name,
                    std::string& placedName, std::string& error);

// The files (everything but folders) at or below the path.
uint64_t CountFiles(const std::string& path);

// The outcome of placing a restore's copies.
struct PlacedCopies {
    struct Placed {
        std::string shownPath;   // as the tree shows it
        std::string name;        // its name in the target folder (bytes)
        bool renamed = false;    // the own name was taken there
    };
    struct Problem {
        std::string shownPath;
        FoundItem::Outcome outcome = FoundItem::Outcome::Missing;  // Found: it could not be moved
        std::string detail;
    };
    std::vector<Placed> placed;
    std::vector<Problem> problems;
    uint64_t files = 0;
};

// After a restore of `selection` into `staging`: moves each selected item that the
// restore brought (found as FindListedItem finds it) into `target` under a free name.
// An item inside another selected item comes with that one. With the revision item
// among the selection, everything restored is moved, one top entry at a time.
PlacedCopies PlaceRestoredCopies(const std::string& staging, const std::string& target,
                                 const std::vector<SelectedTreeItem>& selection);
