/*
 * Tests reading, decoding and writing a repository's filters file, kept in the engine's folder
 * inside the repository. Reading trims each line, drops blank lines and accepts several text
 * encodings; writing puts one row per line with LF endings. Reading an existing repository creates
 * the engine's folder but never the repository itself. A failed write leaves the previous file
 * whole and no temporary file beside it.
 */
#include "filters/filters_file.h"
#include "platform/file_util.h"
#include "support/file_size_limit.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using testsupport::FileSizeLimit;
using testsupport::FolderEntries;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

using Rows = std::vector<std::string>;

}  // namespace

TEST(FiltersFile, CrLfFileWithBlanksLoadsAsTwoRowsAndSavesWithLf)
{
    TempFolder repo;
    // Leading blanks, CRLF endings and an empty line: the rows come back trimmed without the blank
    // line, and the rewrite uses LF only.
    WriteFile(repo / ".tessellor/filters", "  -a/\r\n\r\n+b\r\n");
    Rows rows;
    ASSERT_TRUE(ReadFiltersFile(repo.Path(), rows));
    EXPECT_EQ(rows, (Rows{"-a/", "+b"}));
    ASSERT_TRUE(WriteFiltersFile(repo.Path(), rows));
    EXPECT_EQ(ReadFile(repo / ".tessellor/filters"), "-a/\n+b\n");
}

TEST(FiltersFile, DetectsTheEncoding)
{
    // Each case turns raw bytes into UTF-8 rows. The byte-order mark cases pick width and byte
    // order from the mark, and text that is not valid UTF-8 is read as Latin-1. A lone CR also
    // ends a line, and an empty input gives no rows.
    const struct {
        const char* name;
        std::string bytes;
        Rows rows;
    } cases[] = {
        {"UTF-8", "-caf\xc3\xa9/\n+b", {"-caf\xc3\xa9/", "+b"}},
        {"UTF-8 with mark", "\xEF\xBB\xBF-caf\xc3\xa9/\n", {"-caf\xc3\xa9/"}},
        {"Latin-1", "-caf\xe9/\n+\xfc\n", {"-caf\xc3\xa9/", "+\xc3\xbc"}},
        {"UTF-16 LE", std::string("\xFF\xFE-\0\xE9\0\r\0\n\0+\0b\0", 14), {"-\xc3\xa9", "+b"}},
        {"UTF-16 BE", std::string("\xFE\xFF\0-\0\xE9\0\n\0#", 10), {"-\xc3\xa9", "#"}},
        {"UTF-16 LE surrogate pair", std::string("\xFF\xFE+\0\x3D\xD8\x00\xDE", 8), {"+\xF0\x9F\x98\x80"}},
        {"UTF-32 LE", std::string("\xFF\xFE\0\0-\0\0\0\xE9\0\0\0", 12), {"-\xc3\xa9"}},
        {"UTF-32 BE", std::string("\0\0\xFE\xFF\0\0\0+\0\0\0\x0D\0\0\0x", 16), {"+", "x"}},
        {"CR only", "-a\r+b\r\r#c", {"-a", "+b", "#c"}},
        {"tabs and blank lines", "\t-a\t\n   \n\n+b  ", {"-a", "+b"}},
        {"empty", "", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecodeFiltersText(c.bytes), c.rows) << c.name;
}

TEST(FiltersFile, CommentLinesSurviveARoundTrip)
{
    TempFolder repo;
    WriteFile(repo / ".tessellor/filters", "# keep the photos\n+photos/\n#-old/\n-*\n");
    Rows rows;
    ASSERT_TRUE(ReadFiltersFile(repo.Path(), rows));
    EXPECT_EQ(rows, (Rows{"# keep the photos", "+photos/", "#-old/", "-*"}));
    ASSERT_TRUE(WriteFiltersFile(repo.Path(), rows));
    EXPECT_EQ(ReadFile(repo / ".tessellor/filters"), "# keep the photos\n+photos/\n#-old/\n-*\n");
}

TEST(FiltersFile, EmptyListSavesAnEmptyFile)
{
    TempFolder repo;
    WriteFile(repo / ".tessellor/filters", "-a/\n");
    // Saving an empty list still writes the file, empty, rather than removing it.
    ASSERT_TRUE(WriteFiltersFile(repo.Path(), {}));
    EXPECT_TRUE(platform::IsFile(repo / ".tessellor/filters"));
    EXPECT_EQ(ReadFile(repo / ".tessellor/filters"), "");
}

TEST(FiltersFile, MissingFileReadsAsNoRowsAndMakesTheEnginesFolder)
{
    TempFolder repo;
    // Both outputs are seeded so the test shows that a missing file clears the rows and leaves the
    // error text empty.
    Rows rows{"stale"};
    std::string error = "stale";
    ASSERT_TRUE(ReadFiltersFile(repo.Path(), rows, &error));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(platform::IsFolder(repo / ".tessellor"));
    EXPECT_FALSE(platform::IsFile(repo / ".tessellor/filters"));
}

TEST(FiltersFile, ARepositoryThatIsNotThereIsNeverMade)
{
    // The empty mount point of a drive that is not there stays empty.
    TempFolder root;
    // A repository path whose folders do not exist. Reading it gives no rows and succeeds, writing
    // it fails with the folder named in the error, and neither call creates any of its folders.
    const std::string repo = root / "not/yet/there";
    Rows rows{"stale"};
    ASSERT_TRUE(ReadFiltersFile(repo, rows));
    EXPECT_TRUE(rows.empty());
    std::string error;
    EXPECT_FALSE(WriteFiltersFile(repo, {"-*.tmp"}, &error));
    EXPECT_EQ(error, "the folder " + repo + " does not exist");
    EXPECT_FALSE(platform::IsFolder(root / "not"));
}

TEST(FiltersFile, FolderModeFollowsTheFileCreationMask)
{
    TempFolder root;
    platform::MakeFolders(root / "repo");
    // The mask is process-wide, so it is set just around the read that creates the engine's folder
    // and restored at once. The 0750 check shows the folder was created with the mask applied.
    const mode_t old = ::umask(027);
    Rows rows;
    ReadFiltersFile(root / "repo", rows);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat((root / "repo/.tessellor").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0750u);
}

TEST(FiltersFile, UnreadableFileIsAFailureNotAnEmptyList)
{
    TempFolder repo;
    platform::MakeFolders(repo / ".tessellor/filters");  // a folder where the file should be
    Rows rows;
    std::string error;
    EXPECT_FALSE(ReadFiltersFile(repo.Path(), rows, &error));
    EXPECT_NE(error.find(repo / ".tessellor/filters"), std::string::npos) << error;
    EXPECT_TRUE(rows.empty());
}

TEST(FiltersFile, SavingKeepsTheModeOfTheFileItReplaces)
{
    TempFolder repo;
    // Mode 0640 differs from the default a new file would get, so the check below can tell a kept
    // mode from a fresh one.
    WriteFile(repo / ".tessellor/filters", "-a/\n", 0640);
    ASSERT_TRUE(WriteFiltersFile(repo.Path(), {"+b"}));
    struct stat st {};
    ASSERT_EQ(::stat((repo / ".tessellor/filters").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(FiltersFile, FailedWriteKeepsTheOldFileWhole)
{
    TempFolder repo;
    WriteFile(repo / ".tessellor/filters", "-old/\n");
    std::string error;
    bool written;
    {
        // While the limit lives, writes beyond 8 bytes fail with a file-too-large error, so the
        // new rows cannot be written in full. The block ends it before the file is read back.
        FileSizeLimit limit(8);
        ASSERT_TRUE(limit.Active());
        written = WriteFiltersFile(repo.Path(), {"-a-rather-long-pattern/", "+another-long-one"}, &error);
    }
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(repo / ".tessellor/filters"), "-old/\n");
    EXPECT_EQ(FolderEntries(repo / ".tessellor"), Rows{"filters"});  // no temporary file left behind
}

TEST(FiltersFile, FolderThatCannotBeMadeIsAFailure)
{
    // The engine's folder is taken by a file.
    TempFolder repo;
    WriteFile(repo / ".tessellor", "not a folder");
    std::string error;
    // The write fails with an error, and the file in the folder's place must keep its contents.
    EXPECT_FALSE(WriteFiltersFile(repo.Path(), {"-a/"}, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(repo / ".tessellor"), "not a folder");
}

TEST(FiltersFile, RootRepositoryHasNoDoubleSeparator)
{
    EXPECT_EQ(FiltersFilePath("/"), "/.tessellor/filters");
    EXPECT_EQ(FiltersFilePath("/home/a"), "/home/a/.tessellor/filters");
}
