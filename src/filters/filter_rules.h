#pragma once

#include <string>
#include <vector>

// Rules of the repository and filters dialog that need no window: which patterns are
// accepted, how an excluded folder becomes a row, folder path normalisation, and what
// the list's buttons may do for a selection. Indexes are -1 for "no row".

// The text with blanks (space, tab, line ends) removed at both ends.
std::string TrimBlanks(const std::string& text);

// A trimmed entry is kept when it starts with "+", "-", "e:", "i:" or "#" and is more
// than the bare "+", "-", "e:" or "i:". Case-sensitive.
bool IsAcceptedPattern(const std::string& trimmed);

enum class ExcludeRefusal {
    None,
    OutsideRepository,  // not strictly below the repository folder
    LineBreak,          // a name with a line break would split into two filter lines
};

// The exclude row for `folder` (already normalised) inside `repository`: "-", the path
// relative to the repository with "/" between components, and a final "/". The folder
// must begin with the repository path as stored, followed by a separator; the
// repository itself is outside.
ExcludeRefusal MakeExcludeRow(const std::string& repository, const std::string& folder, std::string& row);

// Absolute (against `currentFolder`), with "." and ".." resolved, a leading "~" replaced
// by `home`, and trailing separators removed. The root folder stays "/": it is a folder
// the user may choose, not "no repository".
std::string NormalizeFolderPath(const std::string& path, const std::string& currentFolder, const std::string& home);
// The same against the process's working directory and the user's home.
std::string NormalizeFolderPath(const std::string& path);

// A drive root is a path of exactly two characters whose second is ":" (C:). Such
// repositories start with rows that keep the system's recycle bin and volume
// information out of the backup; POSIX paths never take this form.
bool IsDriveRoot(const std::string& path);
// The default rows for a drive root with these subfolders, in the file system's order:
// the first whose upper-cased name ends in "$RECYCLE.BIN", then System Volume Information.
std::vector<std::string> DriveRootDefaultRows(const std::vector<std::string>& subfolderNames);

struct PatternButtonState {
    bool canDelete = false;
    bool canMoveUp = false;
    bool canMoveDown = false;
};
PatternButtonState PatternButtonsFor(int selection, int count);

// After the row at `removed` is deleted, leaving `countAfter` rows: the row to select,
// or -1. Deleting the first row (or what becomes row 0) leaves no selection.
int SelectionAfterDelete(int removed, int countAfter);

// Where the selected row goes when moved by `step` (-1 up, +1 down), or -1 when it
// cannot move (no selection, first row up, last row down).
int MoveTarget(int selection, int count, int step);
