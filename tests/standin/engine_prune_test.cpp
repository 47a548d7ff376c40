// prune's keep rules over several snapshot ids sharing one storage.
#include "engine_harness.h"

#include "platform/file_util.h"

#include <cstdlib>
#include <ctime>
#include <set>

using namespace enginetest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

class EnginePrune : public EngineTest {
protected:
    void TearDown() override
    {
        ::unsetenv("TESSELLOR_NOW");
        EngineTest::TearDown();
    }

    // A revision created `age` days before `m_now`: its own rev.txt and unique file.
    void BackupAt(const std::string& repo, const std::string& label, int age, bool uniqueFile)
    {
        for (const auto& path : FilesBelow(repo))
            if (path.find("/unique-") != std::string::npos)
                ::unlink(path.c_str());
        WriteFile(repo + "/rev.txt", label + " at age " + std::to_string(age));
        if (uniqueFile)
            WriteRandomFile(repo + "/unique-" + std::to_string(age) + ".bin", 100000, static_cast<uint64_t>(age) + 1000);
        ::setenv("TESSELLOR_NOW", std::to_string(m_now - age * 86400LL).c_str(), 1);
        const EngineRun run = RunEngine(repo, {"-background", "-log", "backup"});
        ::unsetenv("TESSELLOR_NOW");
        ASSERT_EQ(run.exitCode, 0) << run.Text();
    }

    std::set<int> Revisions(const std::string& repo)
    {
        std::set<int> numbers;
        std::vector<std::string> g;
        for (const auto& line : RunEngine(repo, {"-background", "-log", "list"}).lines)
            if (Match(kRevisionLinePattern, line, &g))
                numbers.insert(std::atoi(g[1].c_str() + 9));
        return numbers;
    }

    // Restores a revision into a fresh folder and compares it with what was backed up.
    void ExpectRestorable(const std::string& repo, int revision, const std::string& label, int age)
    {
        SCOPED_TRACE(label + " revision " + std::to_string(revision));
        const std::string target = m_root / ("restore-" + label + "-" + std::to_string(revision));
        platform::MakeFolders(target + "/.tessellor");
        WriteFile(target + "/.tessellor/preferences", ReadFile(repo + "/.tessellor/preferences"));
        const EngineRun run = RunEngine(target, {"-background", "-log", "restore", "-r", std::to_string(revision),
                                           "-overwrite", "--"});
        ASSERT_EQ(run.exitCode, 0) << run.Text();
        EXPECT_EQ(ReadFile(target + "/rev.txt"), label + " at age " + std::to_string(age));
        const std::string unique = target + "/unique-" + std::to_string(age) + ".bin";
        if (platform::IsFile(unique)) {
            EXPECT_EQ(ReadFile(unique), RandomBytes(100000, static_cast<uint64_t>(age) + 1000));
        }
        EXPECT_EQ(RunEngine(repo, {"-background", "-log", "check", "-r", std::to_string(revision)}).exitCode, 0);
    }

    long long m_now = static_cast<long long>(std::time(nullptr));
};

TEST_F(EnginePrune, KeepRulesAcrossSnapshotIdsAndOnlyUnreferencedChunksGo)
{
    const std::string a = Repo();
    const std::string b = m_root / "second";
    platform::MakeFolders(b);
    Init(a, "prune-a");
    Init(b, "prune-b");
    const std::vector<int> ages{100, 80, 60, 40, 35, 33, 20, 10, 5, 0};  // revisions 1 to 10
    for (int age : ages)
        BackupAt(a, "a", age, true);
    BackupAt(b, "b", 95, true);
    BackupAt(b, "b", 0, false);
    const size_t chunksBefore = ChunkCount();

    // The application's rule set: delete after 90 days, one per 30 days after 50 days,
    // one per week after 30 days.
    ::setenv("TESSELLOR_NOW", std::to_string(m_now).c_str(), 1);
    const EngineRun prune = RunEngine(a, {"-background", "-log", "prune", "-a", "-keep", "0:90", "-keep", "30:50",
                                    "-keep", "7:30"});
    ::unsetenv("TESSELLOR_NOW");
    ASSERT_EQ(prune.exitCode, 0) << prune.Text();
    ExpectAllLogLines(prune);
    EXPECT_EQ(prune.Messages("PRUNE_DELETE").size(), 4u) << prune.Text();

    // Age 100 is past 90 days; 60 is within 30 days of the kept 80; 35 within 7 days of
    // the kept 40; 33 is exactly 7 days after 40 and stays. Of b, age 95 goes.
    EXPECT_EQ(Revisions(a), (std::set<int>{2, 4, 6, 7, 8, 9, 10}));
    EXPECT_EQ(Revisions(b), (std::set<int>{2}));
    // Each deleted revision had three chunks of its own: rev.txt, its unique file and
    // its file list.
    EXPECT_EQ(ChunkCount(), chunksBefore - 12);

    for (int revision : {2, 4, 6, 7, 8, 9, 10})
        ExpectRestorable(a, revision, "a", ages[static_cast<size_t>(revision - 1)]);
    ExpectRestorable(b, 2, "b", 0);

    // Nothing left to prune: a second run deletes nothing.
    ::setenv("TESSELLOR_NOW", std::to_string(m_now).c_str(), 1);
    const EngineRun again = RunEngine(a, {"-background", "-log", "prune", "-a", "-keep", "0:90", "-keep", "30:50",
                                    "-keep", "7:30"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.Messages("PRUNE_DELETE").empty());
    EXPECT_EQ(ChunkCount(), chunksBefore - 12);
}

TEST_F(EnginePrune, WithoutAllOnlyThisSnapshotIsPrunedAndTheLatestRevisionAlwaysStays)
{
    const std::string a = Repo();
    const std::string b = m_root / "other";
    platform::MakeFolders(b);
    Init(a, "latest-a");
    Init(b, "latest-b");
    BackupAt(a, "a", 10, true);
    BackupAt(a, "a", 5, true);
    BackupAt(b, "b", 10, true);

    // "-keep 0:0" alone would delete every revision, the one just made included.
    const EngineRun prune = RunEngine(a, {"-background", "-log", "prune", "-keep", "0:0"});
    ASSERT_EQ(prune.exitCode, 0) << prune.Text();
    EXPECT_EQ(Revisions(a), (std::set<int>{2}));
    EXPECT_EQ(prune.Messages("PRUNE_KEEP").size(), 1u);
    EXPECT_EQ(Revisions(b), (std::set<int>{1}));
    ExpectRestorable(a, 2, "a", 5);
    ExpectRestorable(b, 1, "b", 10);
}

}  // namespace
