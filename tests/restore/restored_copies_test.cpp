// Finding what a restore left in its staging folder and moving it to the chosen folder,
// on real files.
#include "restore/restored_copies.h"
#include "restore/staging_folder.h"

#include "platform/file_util.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using testsupport::FolderEntries;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

using Names = std::vector<std::string>;

// Size and time stay empty unless given; only the twin cases below pass them, so that size and
// time can pick one entry among names the listing shows alike.
SelectedTreeItem Item(Names names, std::string size = {}, std::string time = {})
{
    SelectedTreeItem item;
    item.names = std::move(names);
    item.size = std::move(size);
    item.time = std::move(time);
    return item;
}

// Sets a file's modification time to a local time "YYYY-MM-DD HH:MM:SS".
void SetTime(const std::string& path, const char* local)
{
    // Zero-initialising the tm clears every field that strptime does not set, so mktime reads no
    // leftover values.
    tm when{};
    ASSERT_TRUE(strptime(local, "%Y-%m-%d %H:%M:%S", &when));
    // A tm_isdst of -1 lets mktime decide whether daylight saving applies on that date, so the
    // stored time matches the local time text in both seasons.
    when.tm_isdst = -1;
    // Both the access time and the modification time get the same second, with no nanoseconds, so
    // a comparison against the "YYYY-MM-DD HH:MM:SS" text is exact.
    const timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
    // AT_SYMLINK_NOFOLLOW sets the time of a link itself rather than of its target.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The cases show the rule. Attempt 0 keeps the name. Attempt 1 adds " (restored)" and attempt n of
// 2 or more adds " (restored n)". The suffix goes before the last dot only, so "archive.tar.gz"
// becomes "archive.tar (restored).gz". A name whose only dot leads, such as ".bashrc", or that has
// no dot, gets the suffix at its end. A folder is never split at a dot. A lone high byte passes
// through unchanged.
TEST(RestoredCopies, RestoredNames)
{
    const struct {
        const char* name;
        int attempt;
        bool folder;
        const char* restored;
    } cases[] = {
        {"report.txt", 0, false, "report.txt"},
        {"report.txt", 1, false, "report (restored).txt"},
        {"report.txt", 2, false, "report (restored 2).txt"},
        {"archive.tar.gz", 1, false, "archive.tar (restored).gz"},
        {".bashrc", 1, false, ".bashrc (restored)"},
        {"Makefile", 3, false, "Makefile (restored 3)"},
        {"photos.2024", 1, true, "photos.2024 (restored)"},
        {"caf\xe9.txt", 1, false, "caf\xe9 (restored).txt"},
    };
    // Each failure prints the name and the attempt, so the failing case can be found among the
    // cases.
    for (const auto& c : cases)
        EXPECT_EQ(RestoredName(c.name, c.attempt, c.folder), c.restored) << c.name << " " << c.attempt;
}

// A listed '?' can stand for the character itself or for an unprintable one such as a tab or
// newline, but never for an ordinary letter. So "a?b" finds "a\tb" and not "axb". "d?x" fits both
// "d\nx" and "d?x" and is Ambiguous. A name that fits nothing, or that would need a file as a
// folder, is Missing.
TEST(RestoredCopies, FindsTheEntryTheListingNamed)
{
    TempFolder root;
    WriteFile(root / "dir/a\tb", "1");
    WriteFile(root / "dir/axb", "2");
    WriteFile(root / "d\nx/f", "3");
    WriteFile(root / "d?x/f", "4");
    WriteFile(root / "plain?", "5");
    WriteFile(root / "twin\t", "six");
    WriteFile(root / "twin\n", "7");
    // Both twins get the same time, so only their sizes (3 bytes against 1) tell them apart.
    SetTime(root / "twin\t", "2024-04-30 22:00:01");
    SetTime(root / "twin\n", "2024-04-30 22:00:01");
    const struct {
        SelectedTreeItem item;
        FoundItem::Outcome outcome;
        Names names;
    } cases[] = {
        {Item({"dir", "a?b"}), FoundItem::Outcome::Found, {"dir", "a\tb"}},
        {Item({"dir", "axb"}), FoundItem::Outcome::Found, {"dir", "axb"}},
        {Item({"plain?"}), FoundItem::Outcome::Found, {"plain?"}},
        {Item({"d?x", "f"}), FoundItem::Outcome::Ambiguous, {}},
        {Item({"d?x"}), FoundItem::Outcome::Ambiguous, {}},
        {Item({"twin?"}), FoundItem::Outcome::Ambiguous, {}},
        {Item({"twin?"}, "3", "2024-04-30 22:00:01"), FoundItem::Outcome::Found, {"twin\t"}},
        {Item({"twin?"}, "1", "2024-04-30 22:00:02"), FoundItem::Outcome::Ambiguous, {}},
        {Item({"dir", "a?c"}), FoundItem::Outcome::Missing, {}},
        {Item({"missing", "x"}), FoundItem::Outcome::Missing, {}},
        // A file cannot be a folder on the way.
        {Item({"plain?", "x"}), FoundItem::Outcome::Missing, {}},
    };
    // For each case the outcome and the names found are checked together. The names are empty
    // unless the outcome is Found.
    for (const auto& c : cases) {
        // A listing item with size 3 and the shared time picks "twin\t". Size 1 with a time a
        // second later fits neither twin, and the outcome stays Ambiguous, not Missing.
        const FoundItem found = FindListedItem(root.Path(), c.item);
        EXPECT_EQ(found.outcome, c.outcome) << ItemPath(c.item.names);
        EXPECT_EQ(found.names, c.names) << ItemPath(c.item.names);
    }
}

// MoveToFreeName never overwrites. It tries the name, then RestoredName attempts 1, 2 and so on
// until one is free, and reports the name it used in placed.
TEST(RestoredCopies, MovingNeverReplaces)
{
    TempFolder root;
    const std::string target = root / "target";
    WriteFile(target + "/notes.txt", "mine");
    WriteFile(root / "staging/notes.txt", "restored 1");
    WriteFile(root / "staging/again/notes.txt", "restored 2");
    platform::MakeFolders(root / "staging/folder/inner");
    ::chmod((root / "staging/folder").c_str(), 0555);
    // Making target/folder here takes the name, so the staged folder must go to "folder
    // (restored)".
    platform::MakeFolders(target + "/folder");

    std::string placed, error;
    // The target already holds notes.txt, so the first free name is attempt 1.
    ASSERT_TRUE(MoveToFreeName(root / "staging/notes.txt", target, "notes.txt", placed, error)) << error;
    EXPECT_EQ(placed, "notes (restored).txt");
    // Attempts 0 and 1 are now both taken, so this copy lands at attempt 2.
    ASSERT_TRUE(MoveToFreeName(root / "staging/again/notes.txt", target, "notes.txt", placed, error)) << error;
    EXPECT_EQ(placed, "notes (restored 2).txt");
    // A read-only folder moves too, and stays read-only.
    ASSERT_TRUE(MoveToFreeName(root / "staging/folder", target, "folder", placed, error)) << error;
    EXPECT_EQ(placed, "folder (restored)");
    // Only the permission bits (07777) are compared, so the file-type bits in st_mode do not
    // matter. The moved folder keeps 0555.
    struct stat info{};
    ASSERT_EQ(::stat((target + "/folder (restored)").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0555u);
    ::chmod((target + "/folder (restored)").c_str(), 0755);

    // The user's own files stay beside the restored copies, and the check at the next line shows
    // their content is unchanged.
    EXPECT_EQ(FolderEntries(target),
              (Names{"folder", "folder (restored)", "notes (restored 2).txt", "notes (restored).txt", "notes.txt"}));
    EXPECT_EQ(ReadFile(target + "/notes.txt"), "mine");
    EXPECT_EQ(ReadFile(target + "/notes (restored).txt"), "restored 1");
    EXPECT_EQ(ReadFile(target + "/notes (restored 2).txt"), "restored 2");
    // A source that does not exist makes the move fail rather than place anything.
    EXPECT_FALSE(MoveToFreeName(root / "staging/gone", target, "gone", placed, error));
}

// The selection holds docs, which has children, and docs/sub/b.txt. The second item lies inside
// the first and is not placed again. Files counts the regular files moved: a.txt and b.txt under
// docs, plus main.c, which makes 3. src/main.c lands at the top of the target, named after its
// last component, and is renamed because main.c is taken there. "gone" is reported as a Missing
// problem.
TEST(RestoredCopies, PlacingTheSelection)
{
    TempFolder root;
    const std::string staging = root / "staging";
    const std::string target = root / "target";
    // The preferences under the engine's folder stand for what a restore leaves in staging that is
    // never moved.
    WriteFile(staging + "/.tessellor/preferences", "[]");
    WriteFile(staging + "/docs/a.txt", "a");
    WriteFile(staging + "/docs/sub/b.txt", "b");
    WriteFile(staging + "/src/main.c", "main");
    WriteFile(target + "/main.c", "mine");

    // docs/sub/b.txt comes with docs; "gone" was not restored.
    SelectedTreeItem docs = Item({"docs"});
    // hasChildren marks docs as a folder item whose whole subtree comes along.
    docs.hasChildren = true;
    const PlacedCopies copies = PlaceRestoredCopies(
        staging, target, {docs, Item({"docs", "sub", "b.txt"}), Item({"src", "main.c"}), Item({"gone"})});
    EXPECT_EQ(copies.files, 3u);
    ASSERT_EQ(copies.placed.size(), 2u);
    EXPECT_EQ(copies.placed[0].name, "docs");
    EXPECT_FALSE(copies.placed[0].renamed);
    EXPECT_EQ(copies.placed[1].shownPath, "src/main.c");
    EXPECT_EQ(copies.placed[1].name, "main (restored).c");
    EXPECT_TRUE(copies.placed[1].renamed);
    ASSERT_EQ(copies.problems.size(), 1u);
    EXPECT_EQ(copies.problems[0].shownPath, "gone");
    EXPECT_EQ(copies.problems[0].outcome, FoundItem::Outcome::Missing);
    EXPECT_EQ(FolderEntries(target), (Names{"docs", "main (restored).c", "main.c"}));
    EXPECT_EQ(ReadFile(target + "/docs/sub/b.txt"), "b");

    // The revision item: every top entry but the engine's folder.
    WriteFile(staging + "/top.txt", "top");
    // staging/src is still there, now empty, after main.c left it. The revision item below moves
    // it too.
    WriteFile(staging + "/more/x", "x");
    // The revision item takes every top entry but the engine's folder: top.txt, more and the empty
    // src, which makes 3 placed. The separate top.txt item is not counted again, so files is 2
    // (top.txt and more/x).
    SelectedTreeItem revision;
    revision.isRevisionItem = true;
    const PlacedCopies everything = PlaceRestoredCopies(staging, target, {Item({"top.txt"}), revision});
    EXPECT_EQ(everything.files, 2u);
    EXPECT_EQ(everything.placed.size(), 3u);
    EXPECT_EQ(FolderEntries(staging), Names{".tessellor"});
    EXPECT_EQ(FolderEntries(target), (Names{"docs", "main (restored).c", "main.c", "more", "src", "top.txt"}));
}

// Create needs the target folder to exist. It makes a hidden folder in it with a fixed prefix and
// copies the repository's preferences file in. Destroying the StagingFolder removes that folder
// and all its contents, including a folder left at mode 0500.
TEST(RestoredCopies, AStagingFolderHoldsTheRepositorysPreferencesAndGoesAway)
{
    TempFolder root;
    const std::string repository = root / "repo";
    WriteFile(repository + "/.tessellor/preferences", "[{\"name\": \"n\"}]\n");
    std::string path;
    {
        StagingFolder staging;
        std::string error;
        // The first Create fails only because the target folder does not exist yet. The retry
        // after MakeFolders succeeds.
        ASSERT_FALSE(staging.Create(root / "target", repository, error));  // no such folder yet
        platform::MakeFolders(root / "target");
        ASSERT_TRUE(staging.Create(root / "target", repository, error)) << error;
        path = staging.Path();
        // rfind with position 0 checks only for a prefix, so the random part of the name does not
        // matter.
        EXPECT_EQ(path.rfind(root / "target/.meridox-restore-", 0), 0u);
        EXPECT_EQ(ReadFile(path + "/.tessellor/preferences"), "[{\"name\": \"n\"}]\n");
        // What the engine restored, read-only folders too, goes with it.
        WriteFile(path + "/locked/file", "x");
        ::chmod((path + "/locked").c_str(), 0500);
    }
    // The scope ended above, so the destructor has already run. Both the folder and anything
    // beside it in the target are gone.
    EXPECT_FALSE(platform::IsFolder(path));
    EXPECT_TRUE(FolderEntries(root / "target").empty());

    // With no preferences to read, Create fails with a message that begins as checked, and it
    // leaves nothing behind in the target.
    StagingFolder withoutPreferences;
    std::string error;
    EXPECT_FALSE(withoutPreferences.Create(root / "target", root / "nowhere", error));
    EXPECT_EQ(error.rfind("cannot read the repository's preferences", 0), 0u) << error;
    EXPECT_TRUE(FolderEntries(root / "target").empty());
}

}  // namespace
