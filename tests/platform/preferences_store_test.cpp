/*
 * Checks the preferences file. Set writes the whole store through a temporary file, Load reads it
 * back and Get returns an optional. A file that cannot be read or parsed is moved aside under a
 * new name and named in a notice, and the next write makes a fresh file. One that cannot be moved
 * aside is never written, and a failed write keeps the old file while the new value stays in
 * memory.
 */
#include "platform/preferences_store.h"
#include "support/file_permissions.h"
#include "support/file_size_limit.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::PreferencesStore;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

TEST(PreferencesStore, ValuesRoundTripThroughTheFileFormat)
{
    // Leading and trailing spaces, quotes, backslashes, control characters, UTF-8, and equals and
    // comment signs must all survive the file. The empty string must come back present, not
    // absent.
    const std::string cases[] = {"", "plain", " 1 3", "trailing ", "\"quoted\"", "a\"b", "back\\slash",
                                 "two\nlines\r\tend", "unicode \xc3\xa9\xe2\x82\xac", "=equals=", "#hash;"};
    TempFolder dir;
    {
        // Each Set writes the file, and this store is gone before the second one reads it.
        PreferencesStore store(dir / "p");
        int i = 0;
        for (const auto& value : cases)
            ASSERT_TRUE(store.Set("Key" + std::to_string(i++), value));
    }
    PreferencesStore again(dir / "p");
    ASSERT_TRUE(again.Load());
    int i = 0;
    for (const auto& value : cases)
        EXPECT_EQ(again.Get("Key" + std::to_string(i++)).value_or("<absent>"), value);
}

TEST(PreferencesStore, AValueWithANulByteComesBackAndTheFileStaysReadable)
{
    // A NUL can come with a text of the service's answer; written raw, it made the next
    // start find the whole file damaged and put every setting aside.
    const std::string value("Report\0of the day", 17);
    TempFolder dir;
    {
        PreferencesStore store(dir / "p");
        ASSERT_TRUE(store.Set("Job1.EmailSubject", value));
        ASSERT_TRUE(store.Set("Jobs", " 1"));
    }
    // The NUL is written as a backslash and 0, and the leading space makes the value quoted.
    EXPECT_EQ(ReadFile(dir / "p"), "Job1.EmailSubject=Report\\0of the day\nJobs=\" 1\"\n");
    PreferencesStore again(dir / "p");
    std::string notice;
    ASSERT_TRUE(again.Load(&notice)) << notice;
    EXPECT_EQ(again.Get("Job1.EmailSubject"), value);
    EXPECT_EQ(again.Get("Jobs"), " 1");
}

TEST(PreferencesStore, WritesWxFileConfigLines)
{
    TempFolder dir;
    PreferencesStore store(dir / "sub/dir/preferences");
    ASSERT_TRUE(store.Set("Jobs", " 1 2"));
    ASSERT_TRUE(store.Set("Job1.Name", "Docs"));
    // The missing sub/dir folders are made, and keys come out sorted: Job1.Name before Jobs, as 1
    // sorts before s.
    EXPECT_EQ(ReadFile(dir / "sub/dir/preferences"), "Job1.Name=Docs\nJobs=\" 1 2\"\n");
}

TEST(PreferencesStore, ReadsWhatWxFileConfigWrites)
{
    TempFolder dir;
    // The file holds two backslashes, read back as one. The spaces around = are dropped, the
    // quotes removed, and the [Group] section prefixes Inner.
    WriteFile(dir / "p", "; comment\n# also\n\nJobs = \" 1\"\nJob1.Repository=/home/a b\\\\c\n[Group]\nInner=x\n");
    PreferencesStore store(dir / "p");
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.Get("Jobs"), " 1");
    EXPECT_EQ(store.Get("Job1.Repository"), "/home/a b\\c");
    EXPECT_EQ(store.Get("Group/Inner"), "x");
    EXPECT_FALSE(store.Get("Missing"));
}

TEST(PreferencesStore, MissingFileIsAnEmptyStore)
{
    TempFolder dir;
    PreferencesStore store(dir / "none");
    std::string notice;
    EXPECT_TRUE(store.Load(&notice));
    EXPECT_TRUE(notice.empty());
    EXPECT_TRUE(store.Values().empty());
}

namespace {

// The file moved aside, as the notice names it ("... it was kept as <path> and ...").
std::string KeptAs(const std::string& notice)
{
    // For a notice ending in kept as /d/p.corrupt-x and default settings are used., this returns
    // /d/p.corrupt-x, the text up to the next space. It returns empty when the marker is missing.
    const std::string marker = "it was kept as ";
    const size_t at = notice.find(marker);
    if (at == std::string::npos)
        return "";
    const size_t begin = at + marker.size();
    return notice.substr(begin, notice.find(' ', begin) - begin);
}

}  // namespace

TEST(PreferencesStore, FileThatCannotBeReadIsKeptAsideAndNeverWrittenOver)
{
    const struct {
        const char* what;
        const char* contents;
        int mode;
        const char* noticeStart;  // after the file's path
        const char* suffix;
    } cases[] = {
        {"unparsable", "Jobs= 1\nthis line has no equals sign\n", 0600, " could not be read; it was kept as ",
         ".corrupt-"},
        {"unreadable", "Jobs= 1\nJob1.Repository=/home/u/Documents\n", 0000,
         " could not be read (Permission denied); it was kept as ", ".unreadable-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        WriteFile(dir / "p", c.contents, c.mode);
        PreferencesStore store(dir / "p");
        std::string notice;
        {
            testsupport::FilePermissionsEnforced permissions;
            ASSERT_TRUE(permissions.Active());
            EXPECT_FALSE(store.Load(&notice));
        }
        // rfind at position 0 is a starts-with test.
        EXPECT_EQ(notice.rfind("The preferences file " + dir / "p" + c.noticeStart, 0), 0u) << notice;
        const std::string aside = KeptAs(notice);
        EXPECT_EQ(aside.rfind(dir / "p" + c.suffix, 0), 0u) << notice;
        EXPECT_NE(notice.find(" and default settings are used."), std::string::npos) << notice;
        EXPECT_TRUE(store.Values().empty());

        // The next write makes a new file; what the user had stays where the notice said.
        ASSERT_TRUE(store.Set("Jobs", " 1"));
        EXPECT_EQ(ReadFile(dir / "p"), "Jobs=\" 1\"\n");
        EXPECT_EQ(ReadFile(aside), c.contents);
        // Only the new file and the one kept aside.
        EXPECT_EQ(testsupport::FolderEntries(dir.Path()).size(), 2u);
    }
}

TEST(PreferencesStore, EveryFileKeptAsideKeepsItsOwnName)
{
    TempFolder dir;
    std::vector<std::string> asides;
    for (const char* garbage : {"first\n", "second\n", "third\n"}) {
        WriteFile(dir / "p", garbage);
        PreferencesStore store(dir / "p");
        std::string notice;
        EXPECT_FALSE(store.Load(&notice));
        asides.push_back(KeptAs(notice));
        EXPECT_EQ(ReadFile(asides.back()), garbage);
    }
    // Three starts within one second: none replaced another.
    EXPECT_EQ(ReadFile(asides[0]), "first\n");
    EXPECT_EQ(ReadFile(asides[1]), "second\n");
    // Each pass writes p again and Load moves it away, so the folder ends with the three kept
    // files and no p.
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()).size(), 3u);
}

TEST(PreferencesStore, UnreadableFileThatCannotMoveIsNeverWritten)
{
    TempFolder dir;
    // A folder without write permission stops the unreadable file from being renamed aside.
    WriteFile(dir / "conf/p", "Jobs= 1\n", 0000);
    ::chmod((dir / "conf").c_str(), 0555);
    PreferencesStore store(dir / "conf/p");
    std::string notice, error;
    bool written = true;
    {
        testsupport::FilePermissionsEnforced permissions;
        ASSERT_TRUE(permissions.Active());
        EXPECT_FALSE(store.Load(&notice));
        ::chmod((dir / "conf").c_str(), 0755);  // the folder could take a new file now
        // Set still refuses, since the file was neither read nor moved aside.
        written = store.Set("Jobs", " 2", &error);
    }
    EXPECT_NE(notice.find(" could not be kept aside ("), std::string::npos) << notice;
    EXPECT_NE(notice.find("no setting is saved"), std::string::npos) << notice;
    EXPECT_FALSE(written);
    EXPECT_EQ(error, dir / "conf/p" + " could not be read and is left as it is");
    ::chmod((dir / "conf/p").c_str(), 0600);
    // Read permission was given back only to compare the contents.
    EXPECT_EQ(ReadFile(dir / "conf/p"), "Jobs= 1\n");
    EXPECT_EQ(testsupport::FolderEntries(dir / "conf"), std::vector<std::string>{"p"});
}

TEST(PreferencesStore, ReadOnlyFileOrFolderIsNotReplaced)
{
    // A 0444 file in a writable folder gets its own message, although a rename could replace it
    // there. A 0555 folder fails with the system's permission error.
    const struct {
        const char* what;
        int fileMode;
        int folderMode;
        const char* error;
    } cases[] = {
        {"read-only file", 0444, 0755, ": the file is read-only"},
        {"read-only folder", 0644, 0555, ": Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        WriteFile(dir / "conf/p", "A=old\n", c.fileMode);
        ::chmod((dir / "conf").c_str(), static_cast<mode_t>(c.folderMode));
        PreferencesStore store(dir / "conf/p");
        ASSERT_TRUE(store.Load());
        std::string error;
        bool written = true;
        {
            testsupport::FilePermissionsEnforced permissions;
            ASSERT_TRUE(permissions.Active());
            written = store.Set("A", "new", &error);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(error, dir / "conf/p" + c.error);
        EXPECT_EQ(ReadFile(dir / "conf/p"), "A=old\n");
        EXPECT_EQ(store.Get("A"), "new");  // kept for a later write
        EXPECT_EQ(testsupport::FolderEntries(dir / "conf"), std::vector<std::string>{"p"});
    }
}

TEST(PreferencesStore, StaleTemporaryFilesOfItsWritesAreRemoved)
{
    TempFolder dir;
    // Only p.tmp- plus exactly six letters or digits is removed: Ab12Cd and zzzzzz. Seven
    // characters, a !, another base name and other suffixes stay.
    for (const char* name : {"p", "p.tmp-Ab12Cd", "p.tmp-zzzzzz", "p.tmp-abcdefg", "p.tmp-ab!d12", "p.backup",
                             "p.corrupt-20240101-120000", "other.tmp-Ab12Cd"})
        WriteFile(dir / name, "A=1\n");
    PreferencesStore(dir / "p").RemoveStaleTemporaryFiles();
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()),
              (std::vector<std::string>{"other.tmp-Ab12Cd", "p", "p.backup", "p.corrupt-20240101-120000",
                                        "p.tmp-ab!d12", "p.tmp-abcdefg"}));
}

TEST(PreferencesStore, ALineWhoseNameTrimsToNothingIsRefusedLikeOneWithoutAName)
{
    // Taken in as an empty key, it came back as "=x" at the next write, and the file no
    // longer read at the start after that.
    for (const std::string text : {"Jobs= 1\n=x\n", "Jobs= 1\n\r=x\n", "Jobs= 1\n\r\t =x\n"}) {
        std::map<std::string, std::string> values;
        // The carriage return, tab and space trim away and leave an empty name, so the whole text
        // is refused.
        EXPECT_FALSE(PreferencesStore::Parse(text, values)) << text;
    }
    std::map<std::string, std::string> values;
    // Here the name trims to A, and the value x and the unquoted 1 lose their surrounding blanks.
    ASSERT_TRUE(PreferencesStore::Parse("Jobs= 1\nA\r=x\r\n", values));
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"A", "x"}, {"Jobs", "1"}}));
}

TEST(PreferencesStore, FailedWriteLeavesTheOldFileWhole)
{
    TempFolder dir;
    PreferencesStore store(dir / "p");
    ASSERT_TRUE(store.Set("A", "old"));

    // The write itself fails part-way, as on a full disk.
    std::string error;
    bool written;
    {
        // With files capped at 16 bytes, the 103-byte line of A=, 100 x and a newline cannot be
        // written whole.
        testsupport::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Active());
        written = store.Set("A", std::string(100, 'x'), &error);
    }

    EXPECT_FALSE(written);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(dir / "p"), "A=old\n");
    EXPECT_EQ(store.Get("A"), std::string(100, 'x'));  // kept for the next write
    // No temporary file is left behind.
    EXPECT_EQ(testsupport::FolderEntries(dir.Path()), std::vector<std::string>{"p"});
}
