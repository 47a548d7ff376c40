// Backup, list and restore through the engine binary, compared byte for byte.
#include "engine_harness.h"

#include "platform/file_util.h"

#include <set>
#include <sys/stat.h>

using namespace enginetest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Builds a tree that covers most of the cases the engine must reproduce, then runs it through
// backup, listing and restore.
class EngineRoundTrip : public EngineTest {
protected:
    // Unicode names, empty files and folders, a link, odd modes and sub-second times.
    void MakeTree(bool withBigFile)
    {
        const std::string r = Repo();
        WriteFile(r + "/readme.txt", "top level\n");
        WriteFile(r + "/données/résumé 📄.txt", "accents and an emoji in the name\n");
        WriteFile(r + "/日本語/ファイル.bin", RandomBytes(300000, 7));
        WriteFile(r + "/docs/empty.txt", "");
        WriteFile(r + "/docs/sub/deep/note.md", "# deep\n", 0600);
        WriteFile(r + "/docs/run.sh", "#!/bin/sh\necho hi\n", 0755);
        WriteFile(r + "/name with  blanks & \"quotes\".txt", "blanks\n");
        platform::MakeFolders(r + "/empty folder/nested empty", nullptr, 0750);
        // A relative link target, so the restored link must hold the same text, not an absolute
        // path.
        ASSERT_EQ(::symlink("docs/run.sh", (r + "/link-to-run").c_str()), 0);
        if (withBigFile)
            WriteRandomFile(r + "/big/hundred.bin", 100u << 20, 42);
        // Times are set after every file is written, because creating entries inside a folder
        // changes that folder's modification time.
        SetTime(r + "/readme.txt", 1500000000, 123456789);
        SetTime(r + "/docs/empty.txt", 1400000000, 1);
        SetTime(r + "/docs/sub/deep", 1300000000, 999999999);
        SetTime(r + "/empty folder/nested empty", 1200000000, 5);
        ::chmod((r + "/docs/sub").c_str(), 0700);
    }
};

TEST_F(EngineRoundTrip, BackupListRestoreReproducesTheTreeByteForByte)
{
    // Original is read before init, but ReadTree skips .tessellor anyway.
    MakeTree(true);
    const Tree original = ReadTree(Repo());
    Init(Repo(), "roundtrip");

    const EngineRun backup = RunEngine(Repo(), {"-background", "-log", "backup", "-stats", "-threads", "2"});
    ASSERT_EQ(backup.exitCode, 0) << backup.Text();
    ExpectAllLogLines(backup);
    EXPECT_FALSE(backup.HasLevel("ERROR"));
    // Each of these stages must log at least one line under its own identifier.
    for (const char* id : {"SNAPSHOT_DOWNLOAD_LATEST", "BACKUP_START", "BACKUP_INDEXING", "PACK_END"})
        EXPECT_FALSE(backup.Messages(id).empty()) << id;
    const auto progress = backup.Messages("UPLOAD_PROGRESS");
    ASSERT_FALSE(progress.empty());
    std::vector<std::string> g;
    for (const auto& message : progress)
        EXPECT_TRUE(Match(kProgressPattern, message)) << message;
    // Only the last progress message has to reach 100.0; earlier ones just need to fit the
    // pattern.
    ASSERT_TRUE(Match(kProgressPattern, progress.back(), &g));
    EXPECT_EQ(g[2], "100.0");
    const auto end = backup.Messages("BACKUP_END");
    ASSERT_EQ(end.size(), 1u);
    ASSERT_TRUE(Match(kBackupEndPattern, end[0], &g));
    // Group 1 of the end pattern is the new revision number; the first backup of a snapshot id
    // gives 1.
    EXPECT_EQ(g[1], "1");

    // The revision list, read with the revision list's own pattern.
    const EngineRun list = RunEngine(Repo(), {"-background", "-log", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.Text();
    std::vector<std::string> descriptions;
    for (const auto& line : list.lines)
        if (Match(kRevisionLinePattern, line, &g))
            descriptions.push_back(g[1]);
    ASSERT_EQ(descriptions.size(), 1u);
    // This pattern is anchored, so the description must be exactly this text and end at the
    // minutes.
    EXPECT_TRUE(Match("^revision 1 created at [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}$", descriptions[0]))
        << descriptions[0];

    // The file listing, read with the restore dialog's patterns.
    const EngineRun files = RunEngine(Repo(), {"-background", "-log", "list", "-r", "1", "-files"});
    ASSERT_EQ(files.exitCode, 0) << files.Text();
    ExpectAllLogLines(files);
    long long announced = -1;
    std::map<std::string, std::vector<std::string>> listed;
    for (const auto& line : files.lines) {
        // Only the first entry count line is taken; every other line is tried as a file entry.
        if (announced < 0 && Match(kEntryCountPattern, line, &g))
            announced = std::stoll(g[1]);
        else if (Match(kFileEntryPattern, line, &g))
            listed[g[4]] = g;
    }
    std::set<std::string> expected;
    for (const auto& [path, node] : original)
        expected.insert(node.type == 'd' ? path + "/" : path);
    std::set<std::string> got;
    for (const auto& [path, groups] : listed)
        got.insert(path);
    EXPECT_EQ(got, expected);
    // The announced count has to equal the number of entries actually listed.
    EXPECT_EQ(announced, static_cast<long long>(listed.size()));
    // Group 1 is the size in bytes; 100 << 20 is 104857600.
    EXPECT_EQ(listed["big/hundred.bin"][1], std::to_string(100u << 20));
    // Group 3 is the file's SHA-256 in hex, the same value ReadTree keeps as content.
    EXPECT_EQ(listed["big/hundred.bin"][3], original.at("big/hundred.bin").content);
    EXPECT_EQ(listed["docs/"][3], "");
    EXPECT_EQ(listed["empty folder/nested empty/"][3], "");

    // Restore into a fresh folder holding only the repository's preferences.
    const std::string target = CloneRepository("restored");
    // Nothing after "--" means the whole revision is restored.
    const EngineRun restore = RunEngine(target, {"-background", "-log", "restore", "-stats", "-r", "1", "-overwrite",
                                           "-threads", "4", "--"});
    ASSERT_EQ(restore.exitCode, 0) << restore.Text();
    ExpectAllLogLines(restore);
    // Whole lines are collected, not messages, because the download pattern begins with the
    // identifier itself.
    const auto downloads = [&] {
        std::vector<std::string> lines;
        for (const auto& line : restore.lines)
            if (line.find("DOWNLOAD_PROGRESS") != std::string::npos)
                lines.push_back(line);
        return lines;
    }();
    ASSERT_FALSE(downloads.empty());
    for (const auto& line : downloads)
        EXPECT_TRUE(Match(kDownloadProgressPattern, line)) << line;
    // The restored tree must match in type, mode, size, nanosecond mtime and content hash for
    // every path.
    EXPECT_EQ(ReadTree(target), original);

    // cat prints exactly the file's bytes, nothing else.
    const EngineRun cat = RunEngine(Repo(), {"-background", "-log", "cat", "-r", "1", "日本語/ファイル.bin"});
    ASSERT_EQ(cat.exitCode, 0);
    // The whole of standard output must be the file's bytes, with no log line mixed in.
    EXPECT_EQ(cat.output, ReadFile(Repo() + "/日本語/ファイル.bin"));
}

TEST_F(EngineRoundTrip, RestoringPatternsBringsBackOnlyTheSelection)
{
    MakeTree(false);
    const Tree original = ReadTree(Repo());
    Init(Repo(), "patterns");
    ASSERT_EQ(RunEngine(Repo(), {"-background", "-log", "backup", "-stats"}).exitCode, 0);

    // What the restore dialog sends: a folder with children as "dir/*", a file as its
    // path, an empty folder as its bare path.
    const std::string target = CloneRepository("partial");
    // Patterns are separate arguments after "--", passed with no shell, so the blanks and Unicode
    // need no quoting.
    const EngineRun restore = RunEngine(target, {"-background", "-log", "restore", "-stats", "-r", "1", "-overwrite",
                                           "-threads", "1", "--", "docs/sub/*", "données/résumé 📄.txt",
                                           "empty folder/nested empty"});
    ASSERT_EQ(restore.exitCode, 0) << restore.Text();
    const Tree got = ReadTree(target);
    std::set<std::string> paths;
    for (const auto& [path, node] : got)
        paths.insert(path);
    EXPECT_EQ(paths, (std::set<std::string>{"docs", "docs/sub", "docs/sub/deep", "docs/sub/deep/note.md", "données",
                                            "données/résumé 📄.txt", "empty folder", "empty folder/nested empty"}));
    // Each restored node, parent folders included, must equal the original in mode, time and
    // content.
    for (const auto& path : paths)
        EXPECT_EQ(got.at(path), original.at(path)) << path;
}

TEST_F(EngineRoundTrip, ExistingFilesAreReplacedOnlyWithOverwrite)
{
    WriteFile(Repo() + "/doc.txt", "backed up");
    Init(Repo(), "overwrite");
    ASSERT_EQ(RunEngine(Repo(), {"-background", "-log", "backup"}).exitCode, 0);
    WriteFile(Repo() + "/doc.txt", "edited since");

    // Without "-overwrite" the restore still succeeds but keeps the changed file and logs exactly
    // one RESTORE_EXISTS line for it.
    const EngineRun keep = RunEngine(Repo(), {"-background", "-log", "restore", "-r", "1", "--"});
    EXPECT_EQ(keep.exitCode, 0) << keep.Text();
    EXPECT_EQ(keep.Messages("RESTORE_EXISTS").size(), 1u);
    EXPECT_EQ(ReadFile(Repo() + "/doc.txt"), "edited since");

    const EngineRun replace = RunEngine(Repo(), {"-background", "-log", "restore", "-r", "1", "-overwrite", "--"});
    EXPECT_EQ(replace.exitCode, 0) << replace.Text();
    EXPECT_EQ(ReadFile(Repo() + "/doc.txt"), "backed up");
}

TEST_F(EngineRoundTrip, UnchangedTreeStoresNoNewChunkAndAChangeStoresLittle)
{
    MakeTree(false);
    // 10 << 20 bytes is 10 MiB, so its chunks dominate the storage and sharing them is what keeps
    // the later growth small.
    WriteRandomFile(Repo() + "/big/ten.bin", 10u << 20, 3);
    Init(Repo(), "dedup");
    ASSERT_EQ(RunEngine(Repo(), {"-background", "-log", "backup", "-stats"}).exitCode, 0);
    const size_t chunks = ChunkCount();

    // The shadow copy option is accepted and only warned about on this platform.
    const EngineRun second = RunEngine(Repo(), {"-background", "-log", "backup", "-stats", "-vss", "-vss-timeout", "30"});
    ASSERT_EQ(second.exitCode, 0) << second.Text();
    EXPECT_FALSE(second.Messages("VSS_UNSUPPORTED").empty());
    // An unchanged tree adds no chunk, not even for the new revision's file list.
    EXPECT_EQ(ChunkCount(), chunks);
    std::vector<std::string> g;
    ASSERT_TRUE(Match(kBackupEndPattern, second.Messages("BACKUP_END").at(0), &g));
    EXPECT_EQ(g[1], "2");

    // The same content under a new name and one small edit: the big file's chunks are
    // shared, so only a few chunks are added.
    ASSERT_EQ(::link((Repo() + "/big/ten.bin").c_str(), (Repo() + "/big/copy.bin").c_str()), 0);
    WriteFile(Repo() + "/readme.txt", "changed\n");
    ASSERT_EQ(RunEngine(Repo(), {"-background", "-log", "backup"}).exitCode, 0);
    EXPECT_GT(ChunkCount(), chunks);
    // Growth is bounded at three chunks, whatever the engine needs for the changed readme and the
    // new revision.
    EXPECT_LE(ChunkCount(), chunks + 3);

    const std::string target = CloneRepository("third");
    ASSERT_EQ(RunEngine(target, {"-background", "-log", "restore", "-r", "3", "-overwrite", "--"}).exitCode, 0);
    // The current tree, which now has copy.bin, is compared, so revision 3 must hold both names.
    EXPECT_EQ(ReadTree(target), ReadTree(Repo()));
}

TEST_F(EngineRoundTrip, FiltersDecideWhatIsBackedUp)
{
    struct Case {
        const char* filters;  // nullptr: no filters file
        std::set<std::string> expected;
    };
    // Paths containing a dot are files; the rest are folders that exist only as parents of those
    // files.
    const std::set<std::string> all{"a.txt", "a.tmp", "important.tmp", "cache", "cache/c.txt", "docs",
                                    "docs/d.txt", "docs/cache", "docs/cache/x.txt", "docs/sub", "docs/sub/s.log",
                                    "other", "other/o.txt"};
    // Each case pairs a filters file, or none, with exactly the paths the backup must contain; the
    // fifth mixes a comment, CRLF endings, a regular-expression rule and blanks around a rule, and
    // expects only the nested docs/cache and the log file to go.
    const std::vector<Case> cases = {
        {nullptr, all},
        {"-*.tmp\n-cache/\n",
         {"a.txt", "docs", "docs/d.txt", "docs/cache", "docs/cache/x.txt", "docs/sub", "docs/sub/s.log", "other",
          "other/o.txt"}},
        {"+docs/*\n", {"docs", "docs/d.txt", "docs/cache", "docs/cache/x.txt", "docs/sub", "docs/sub/s.log"}},
        {"+important.tmp\n-*.tmp\n",
         {"a.txt", "important.tmp", "cache", "cache/c.txt", "docs", "docs/d.txt", "docs/cache", "docs/cache/x.txt",
          "docs/sub", "docs/sub/s.log", "other", "other/o.txt"}},
        {"# logs are noise\r\ne:\\.log$\r\n  -*/cache/  \r\n",
         {"a.txt", "a.tmp", "important.tmp", "cache", "cache/c.txt", "docs", "docs/d.txt", "docs/sub", "other",
          "other/o.txt"}},
        {"+docs/sub/*\n-*\n", {"docs", "docs/sub", "docs/sub/s.log"}},
        {"i:^other/\n-*\n", {"other", "other/o.txt"}},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filters ? c.filters : "(no filters file)");
        // Each case gets its own repository and snapshot id, but all of them share the one
        // storage, so each backup is revision 1 of its own id.
        const std::string repo = m_root / ("filters" + std::to_string(index));
        for (const auto& path : all)
            if (path.find('.') != std::string::npos)
                WriteFile(repo + "/" + path, path);
        if (c.filters)
            WriteFile(repo + "/.tessellor/filters", c.filters);
        // Unencrypted, since only the selection of paths is under test.
        Init(repo, "filters" + std::to_string(index), false);
        ASSERT_EQ(RunEngine(repo, {"-background", "-log", "backup"}).exitCode, 0);
        const EngineRun files = RunEngine(repo, {"-background", "-log", "list", "-r", "1", "-files"});
        std::set<std::string> got;
        std::vector<std::string> g;
        for (const auto& line : files.lines)
            if (Match(kFileEntryPattern, line, &g))
                got.insert(g[4].back() == '/' ? g[4].substr(0, g[4].size() - 1) : g[4]);
        EXPECT_EQ(got, c.expected);
        ++index;
    }
}

}  // namespace
