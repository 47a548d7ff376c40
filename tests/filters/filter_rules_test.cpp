/*
 * Table-driven tests of the pure helpers behind the filter editor: pattern checks, turning an
 * excluded folder into a repository-relative row, normalizing folder paths against a given working
 * and home folder, and drive-root default rows. They also cover the index arithmetic that enables
 * the row buttons, picks the selection after a delete and finds where a move lands. Each table
 * pairs inputs with the expected result, and the failure message prints the input.
 */
#include "filters/filter_rules.h"

#include <gtest/gtest.h>

// A text is accepted when it starts with # (a lone # included), or when one of the lower-case
// prefixes +, -, i: or e: is followed by at least one character. A bare prefix, an upper-case
// prefix or no prefix is refused.
TEST(FilterRules, AcceptsOnlyPatternsOfTheKnownForms)
{
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"+*.txt", true}, {"-tmp/", true}, {"i:^a.*$", true}, {"e:\\.bak$", true}, {"#note", true},
        {"#", true},      {"+", false},    {"-", false},       {"e:", false},       {"i:", false},
        {"", false},      {"foo", false},  {"E:x", false},     {"I:x", false},      {"*.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAcceptedPattern(c.text), c.accepted) << c.text;
    // Blanks, tabs and line ends are trimmed from both ends only; the inner space is kept.
    EXPECT_EQ(TrimBlanks(" \t-a b/ \r\n"), "-a b/");
}

TEST(FilterRules, ExcludedFolderBecomesARowRelativeToTheRepository)
{
    // The folder must lie strictly below the repository. The repository itself, a parent, and a
    // sibling that only shares a name prefix (repo2 beside repo) are refused. A repository with a
    // trailing slash is refused, root excepted, and so is a folder name holding CR or LF, since
    // each row is one line of the file.
    const struct {
        const char* repository;
        const char* folder;
        ExcludeRefusal refusal;
        const char* row;
    } cases[] = {
        {"/home/a/repo", "/home/a/repo/sub/deeper", ExcludeRefusal::None, "-sub/deeper/"},
        {"/home/a/repo", "/home/a/repo/x", ExcludeRefusal::None, "-x/"},
        {"/home/a/repo", "/home/a/repo2", ExcludeRefusal::OutsideRepository, ""},
        {"/home/a/repo", "/home/a/repo2/sub", ExcludeRefusal::OutsideRepository, ""},
        {"/home/a/repo", "/home/a/repo", ExcludeRefusal::OutsideRepository, ""},
        {"/home/a/repo", "/home/a", ExcludeRefusal::OutsideRepository, ""},
        {"/home/a/repo/", "/home/a/repo/sub", ExcludeRefusal::OutsideRepository, ""},
        {"/", "/var/cache", ExcludeRefusal::None, "-var/cache/"},
        {"/", "/", ExcludeRefusal::OutsideRepository, ""},
        {"", "/x", ExcludeRefusal::OutsideRepository, ""},
        {"/r", "/r/odd\nname", ExcludeRefusal::LineBreak, ""},
        {"/r", "/r/odd\rname", ExcludeRefusal::LineBreak, ""},
    };
    for (const auto& c : cases) {
        // Seeded with text so that every refused case shows the call clears the output row rather
        // than leaving it as it was.
        std::string row = "stale";
        EXPECT_EQ(MakeExcludeRow(c.repository, c.folder, row), c.refusal) << c.repository << " " << c.folder;
        EXPECT_EQ(row, c.row) << c.repository << " " << c.folder;
    }
}

TEST(FilterRules, NormalizesFolderPaths)
{
    // Relative paths resolve against the second argument, and a leading ~ or ~/ against the third;
    // ~other stays a relative name. Dot segments collapse, repeated and trailing slashes go, and
    // .. never climbs above the root, so /home/../.. gives /.
    const struct {
        const char* path;
        const char* normalized;
    } cases[] = {
        {"/home/a/docs", "/home/a/docs"},
        {"/home/a/docs/", "/home/a/docs"},
        {"/home/a/docs///", "/home/a/docs"},
        {"/home/a/./b/../docs", "/home/a/docs"},
        {"docs", "/work/cwd/docs"},
        {"../up", "/work/up"},
        {".", "/work/cwd"},
        {"~", "/home/me"},
        {"~/Pictures/", "/home/me/Pictures"},
        {"~other", "/work/cwd/~other"},
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/home/../..", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeFolderPath(c.path, "/work/cwd", "/home/me"), c.normalized) << c.path;
}

TEST(FilterRules, DriveRootDefaults)
{
    // Only a letter followed by a colon, two characters in all, counts as a drive root.
    EXPECT_TRUE(IsDriveRoot("C:"));
    for (const char* path : {"/", "C:\\", "/C:", "C", "", "CD:"})
        EXPECT_FALSE(IsDriveRoot(path)) << path;

    using Rows = std::vector<std::string>;
    // A name ending in $Recycle.Bin in any letter case gives the first row, spelled as listed, and
    // only the first such name is used. A name with text after that ending does not match. The
    // System Volume Information row is added in every case shown.
    EXPECT_EQ(DriveRootDefaultRows({"Users", "$Recycle.Bin", "Windows", "$RECYCLE.BIN"}),
              (Rows{"-$Recycle.Bin/", "-System Volume Information/"}));
    EXPECT_EQ(DriveRootDefaultRows({"Users", "old$recycle.bin"}),
              (Rows{"-old$recycle.bin/", "-System Volume Information/"}));
    EXPECT_EQ(DriveRootDefaultRows({"Users", "$RECYCLE.BIN.old"}), (Rows{"-System Volume Information/"}));
}

TEST(FilterRules, PatternButtonsFollowTheSelection)
{
    // -1 means no selection. Delete needs a selection, move up needs one below row 0, and move
    // down needs one above the last row; with one row only delete is on.
    const struct {
        int selection, count;
        bool canDelete, canMoveUp, canMoveDown;
    } cases[] = {
        {-1, 3, false, false, false}, {0, 1, true, false, false}, {0, 3, true, false, true},
        {1, 3, true, true, true},     {2, 3, true, true, false},  {-1, 0, false, false, false},
    };
    for (const auto& c : cases) {
        const PatternButtonState state = PatternButtonsFor(c.selection, c.count);
        EXPECT_EQ(state.canDelete, c.canDelete) << c.selection << "/" << c.count;
        EXPECT_EQ(state.canMoveUp, c.canMoveUp) << c.selection << "/" << c.count;
        EXPECT_EQ(state.canMoveDown, c.canMoveDown) << c.selection << "/" << c.count;
    }
}

TEST(FilterRules, SelectionAfterDelete)
{
    const struct {
        // removed is the row's index before deletion, and countAfter is the number of rows left.
        int removed, countAfter, selected;
    } cases[] = {
        {0, 0, -1},  // the only row
        {0, 2, -1},  // the first of several: no selection
        {1, 2, 1},   // a middle row: the row that moved into its place
        {2, 2, 1},   // the last row: the new last row
        {1, 1, -1},  // the last of two becomes row 0, which is not selected
    };
    for (const auto& c : cases)
        EXPECT_EQ(SelectionAfterDelete(c.removed, c.countAfter), c.selected) << c.removed << "/" << c.countAfter;
}

TEST(FilterRules, MoveTargets)
{
    // The target is selection plus step while it stays within 0 to count-1, otherwise -1. For
    // example, row 2 of 3 moving up gives 1, moving down gives -1, and no selection always gives
    // -1.
    const struct {
        int selection, count, step, target;
    } cases[] = {
        {0, 3, -1, -1}, {1, 3, -1, 0}, {2, 3, -1, 1}, {2, 3, +1, -1},
        {0, 3, +1, 1},  {-1, 3, +1, -1}, {-1, 3, -1, -1}, {0, 1, +1, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MoveTarget(c.selection, c.count, c.step), c.target) << c.selection << " " << c.step;
}
