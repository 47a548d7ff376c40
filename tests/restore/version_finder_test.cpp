// "Find in all revisions" with a scripted engine and the cache file: each revision is
// listed by its own engine run once, a later search (even of another finder) takes them
// from the cache, and failures and Cancel add nothing to it.
#include "restore/version_finder.h"

#include "platform/file_util.h"
#include "support/test_env.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

// Each line is one SNAPSHOT_FILE listing row with size 10 and a fixed time. Only the path and hash
// vary, and those are what the searches and content marks use.
std::string Entry(const std::string& path, const std::string& hash)
{
    return "2024-05-01 10:00:00.001 INFO SNAPSHOT_FILE 10 2024-04-30 22:00:01 " + hash + " " + path + "\n";
}

// The loop pumps the default GLib context so results posted to the GUI thread arrive. When no
// event was dispatched it sleeps 5 ms instead of spinning. After 20 s it returns false, so a hung
// search fails the check instead of hanging the test.
bool RunLoopUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Each revision's engine run is scripted from files in the engine folder, and every run appends
// its revision number to a runs file, so a test can tell listed revisions from cached ones.
class VersionFinderTest : public testsupport::FreshProfile {
protected:
    void SetUp() override
    {
        FreshProfile::SetUp();
        m_engine = m_root / "engine";
        m_repository = m_root / "Docs";
        platform::MakeFolders(m_engine);
        testsupport::WriteFile(m_repository + "/.tessellor/preferences",
                               "[{\"name\": \"gui1\", \"id\": \"docs\", \"storage\": \"file:///s\"}]");
        // Prints <engine>/list-N.out for "-r N", exits with list-N.code, and notes every run.
        InstallScriptedEngine("d='" + m_engine + "'\n"
                              "while [ $# -gt 0 ]; do [ \"$1\" = -r ] && n=$2; shift; done\n"
                              "echo \"$n\" >> \"$d/runs\"\n"
                              "[ -f \"$d/list-$n.sh\" ] && . \"$d/list-$n.sh\"\n"
                              "cat \"$d/list-$n.out\" 2>/dev/null\n"
                              "exit $(cat \"$d/list-$n.code\" 2>/dev/null || echo 0)\n");
        // Revision 3 has both files, 7 only a.txt, and 12 a report with another hash. So "report*"
        // matches in 12 and 3, and "a.txt" matches in 7 and 3.
        Listing(3, Entry("docs/report.txt", "aa") + Entry("a.txt", "11"));
        Listing(7, Entry("a.txt", "11"));
        Listing(12, Entry("docs/report.txt", "bb"));
        // The refs are newest first. This is the order the engine is run in and the order of the
        // progress reports.
        m_revisions = {Ref(12), Ref(7), Ref(3)};
    }

    static RevisionRef Ref(int number) { return {number, "revision " + std::to_string(number) + " created at x"}; }

    // Every listing starts with the same "Entries: 2" header whatever it holds. A nonzero code
    // makes the scripted engine exit with it.
    void Listing(int revision, const std::string& out, int code = 0)
    {
        testsupport::WriteFile(m_engine + "/list-" + std::to_string(revision) + ".out",
                               "2024-05-01 10:00:00.001 INFO SNAPSHOT_ENTRIES Entries: 2\n" + out);
        testsupport::WriteFile(m_engine + "/list-" + std::to_string(revision) + ".code", std::to_string(code));
    }

    // The runs file is deleted after reading, so the next call sees only the runs since this one.
    std::string Runs()
    {
        std::string runs;
        platform::ReadWholeFile(m_engine + "/runs", runs);
        ::unlink((m_engine + "/runs").c_str());
        return runs;
    }

    // Progress is recorded as "done+1/total:revision", so the first report for revision 12 of 3
    // reads "1/3:12".
    VersionFinder::Outcome Find(VersionFinder& finder, const std::string& pattern)
    {
        bool ended = false;
        VersionFinder::Outcome outcome;
        VersionFinder::Callbacks callbacks;
        callbacks.progress = [&](int done, int total, int revision) {
            m_progress.push_back(std::to_string(done + 1) + "/" + std::to_string(total) + ":" + std::to_string(revision));
        };
        callbacks.finished = [&](const VersionFinder::Outcome& o) {
            outcome = o;
            ended = true;
        };
        finder.Start(m_revisions, pattern, callbacks);
        EXPECT_TRUE(RunLoopUntil([&] { return ended; }));
        // The cache file is written off the GUI thread after the end.
        RunLoopUntil([&] { return platform::IsFile(VersionCachePath(m_repository)); });
        return outcome;
    }

    static std::vector<int> RevisionsOf(const VersionFinder::Outcome& outcome)
    {
        std::vector<int> revisions;
        for (const VersionRow& row : outcome.result.rows)
            revisions.push_back(row.revision);
        return revisions;
    }

    std::string m_engine, m_repository;
    std::vector<RevisionRef> m_revisions;
    std::vector<std::string> m_progress;
};

// The first search runs the engine once per revision, in ref order. The second search, with
// another pattern, is answered from the 3 cached revisions and runs nothing.
TEST_F(VersionFinderTest, ListsEachRevisionOnceThenSearchesTheCache)
{
    EXPECT_EQ(VersionFinder::ListingArguments(7),
              (std::vector<std::string>{m_resources + "/tessellor_linux_x64_2.1.3", "-background", "-log", "list", "-r",
                                        "7", "-files"}));
    {
        VersionFinder finder(m_repository);
        const VersionFinder::Outcome first = Find(finder, "report*");
        EXPECT_EQ(RevisionsOf(first), (std::vector<int>{12, 3}));
        EXPECT_EQ(first.listed, 3);
        EXPECT_EQ(Runs(), "12\n7\n3\n");
        EXPECT_EQ(m_progress, (std::vector<std::string>{"1/3:12", "2/3:7", "3/3:3"}));

        const VersionFinder::Outcome second = Find(finder, "a.txt");
        EXPECT_EQ(RevisionsOf(second), (std::vector<int>{7, 3}));
        EXPECT_EQ(second.fromCache, 3);
        EXPECT_EQ(Runs(), "");
    }
    // Another finder, as a dialog opened later has: from the file. A revision the job no
    // longer has is dropped; a new one is listed.
    m_revisions = {Ref(13), Ref(12), Ref(3)};
    Listing(13, Entry("docs/report.txt", "bb"));
    VersionFinder later(m_repository);
    const VersionFinder::Outcome outcome = Find(later, "report*");
    EXPECT_EQ(Runs(), "13\n");
    EXPECT_EQ(RevisionsOf(outcome), (std::vector<int>{13, 12, 3}));
    // Revision 13's report has hash bb, the same as 12's, so its row is marked Same.
    EXPECT_EQ(outcome.result.rows[0].mark, ContentMark::Same);
}

// A listing that exits with code 3 yields a failure text made of the revision, the code and the
// message of its ERROR line. Its a.txt entry gives no row. It is not cached either, so the next
// search runs the engine for 7 alone.
TEST_F(VersionFinderTest, ARevisionThatCannotBeListedIsSaidAndNotKept)
{
    Listing(7, "2024-05-01 10:00:00.001 ERROR SNAPSHOT_FILES Chunk 1f is missing\n" + Entry("a.txt", "11"), 3);
    VersionFinder finder(m_repository);
    const VersionFinder::Outcome outcome = Find(finder, "a.txt");
    EXPECT_EQ(RevisionsOf(outcome), (std::vector<int>{3}));
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0], "revision 7: the engine ended with code 3\nChunk 1f is missing");
    // Runs clears the log so the check after the next search counts only that search's runs.
    Runs();

    Listing(7, Entry("a.txt", "11"));
    EXPECT_EQ(RevisionsOf(Find(finder, "a.txt")), (std::vector<int>{7, 3}));
    EXPECT_EQ(Runs(), "7\n");
}

// The third callback is left empty here, so the aggregate gives progress and finished in that
// order.
TEST_F(VersionFinderTest, CancelStopsTheEngineAndKeepsWhatWasListed)
{
    // Revision 7's engine says it is waiting, and waits until it is interrupted.
    testsupport::WriteFile(m_engine + "/list-7.sh", "sleep 60 >/dev/null 2>&1 & p=$!\n"
                                                    "trap 'kill $p; exit 1' INT\n"
                                                    "touch \"$d/waiting\"\n"
                                                    "wait $p\n");
    VersionFinder finder(m_repository);
    bool ended = false;
    VersionFinder::Outcome outcome;
    const auto started = std::chrono::steady_clock::now();
    finder.Start(m_revisions, "a.txt", {{}, [&](const VersionFinder::Outcome& o) { outcome = o, ended = true; }, {}});
    ASSERT_TRUE(RunLoopUntil([&] { return platform::IsFile(m_engine + "/waiting"); }));
    finder.Cancel();
    ASSERT_TRUE(RunLoopUntil([&] { return ended; }));
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(outcome.result.rows.empty());
    // Ending well under 30 s shows the engine was stopped and the 60 s sleep was not waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // Revision 3 never ran. Rows are empty because 12, the only revision listed, holds no a.txt.
    EXPECT_EQ(Runs(), "12\n7\n");

    // 12 was kept: the next search lists the other two only.
    ::unlink((m_engine + "/list-7.sh").c_str());
    RunLoopUntil([&] { return platform::IsFile(VersionCachePath(m_repository)); });
    EXPECT_EQ(RevisionsOf(Find(finder, "a.txt")), (std::vector<int>{7, 3}));
    EXPECT_EQ(Runs(), "7\n3\n");
}

// A regular file at the cache folder's place makes the save fail. The third callback receives the
// error, yet the outcome still carries the rows found.
TEST_F(VersionFinderTest, AnUnwritableCacheIsSaidAndTheSearchStands)
{
    // A file where the cache folder should be.
    testsupport::WriteFile(m_root / "cache/meridox", "in the way");
    VersionFinder finder(m_repository);
    std::string notKept;
    bool ended = false;
    VersionFinder::Outcome outcome;
    finder.Start(m_revisions, "report*",
                 {{}, [&](const VersionFinder::Outcome& o) { outcome = o, ended = true; },
                  [&](const std::string& error) { notKept = error; }});
    ASSERT_TRUE(RunLoopUntil([&] { return ended && !notKept.empty(); }));
    EXPECT_EQ(RevisionsOf(outcome), (std::vector<int>{12, 3}));
}

}  // namespace
