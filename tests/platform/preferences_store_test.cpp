#include "platform/preferences_store.h"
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
    const std::string cases[] = {"", "plain", " 1 3", "trailing ", "\"quoted\"", "a\"b", "back\\slash",
                                 "two\nlines\r\tend", "unicode \xc3\xa9\xe2\x82\xac", "=equals=", "#hash;"};
    TempFolder dir;
    {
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
    EXPECT_EQ(ReadFile(dir / "sub/dir/preferences"), "Job1.Name=Docs\nJobs=\" 1 2\"\n");
}

TEST(PreferencesStore, ReadsWhatWxFileConfigWrites)
{
    TempFolder dir;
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

TEST(PreferencesStore, UnparsableFileIsKeptAsideBeforeStartingFresh)
{
    TempFolder dir;
    const std::string garbage = "Jobs= 1\nthis line has no equals sign\n";
    WriteFile(dir / "p", garbage);
    PreferencesStore store(dir / "p");
    std::string notice;
    EXPECT_FALSE(store.Load(&notice));
    EXPECT_NE(notice.find("could not be read; it was kept as"), std::string::npos) << notice;
    const std::string aside = notice.substr(notice.find(dir / "p.corrupt-"));
    EXPECT_EQ(ReadFile(aside.substr(0, aside.find(' '))), garbage);
    EXPECT_TRUE(store.Values().empty());
}

TEST(PreferencesStore, ALineWhoseNameTrimsToNothingIsRefusedLikeOneWithoutAName)
{
    // Taken in as an empty key, it came back as "=x" at the next write, and the file no
    // longer read at the start after that.
    for (const std::string text : {"Jobs= 1\n=x\n", "Jobs= 1\n\r=x\n", "Jobs= 1\n\r\t =x\n"}) {
        std::map<std::string, std::string> values;
        EXPECT_FALSE(PreferencesStore::Parse(text, values)) << text;
    }
    std::map<std::string, std::string> values;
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
