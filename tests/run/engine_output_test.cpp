/*
 * Drives EngineOutput one line at a time through HandleOutputLine and HandleErrorLine, and records
 * what it reports through its hooks: rows, status text, progress and packed files. Recognised
 * output lines are also copied to a RunLog opened in a temporary repository, and failure levels
 * build up in ErrorText. Every clock in the fixture returns the same fixed instant, so rows
 * without a parsed timestamp have a predictable time.
 */
#include "run/engine_output.h"

#include "core/local_time.h"
#include "platform/child_process.h"
#include "platform/file_util.h"
#include "run/run_log.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>

using std::chrono::system_clock;

namespace {

// One shown row, compared field by field so whole row lists can be checked with EXPECT_EQ.
struct Row {
    std::string time, message;
    bool operator==(const Row& other) const { return time == other.time && message == other.message; }
};

// Lets gtest print a mismatched row readably.
std::ostream& operator<<(std::ostream& out, const Row& row)
{
    return out << "[" << row.time << "|" << row.message << "]";
}

struct Progress {
    std::string text;
    double fraction;
};

// Records what the main window would be told.
class EngineOutputTest : public ::testing::Test {
protected:
    // Hooks in order: row, status, progress and file packed. The clock returns m_now, so lines
    // without a timestamp show 09:08:07.654.
    EngineOutputTest()
        : m_output(EngineOutputHooks{[this](const std::string& t, const std::string& m) { m_rows.push_back({t, m}); },
                                     [this](const std::string& s) { m_status.push_back(s); },
                                     [this](const std::string& t, double f) { m_progress.push_back({t, f}); },
                                     [this] { ++m_filesPacked; }},
                   [this] { return m_now; })
    {
    }

    // The .tessellor folder is created before Open, and ASSERT ends the test if the log cannot be
    // opened.
    void SetUp() override
    {
        m_repository = m_root / "repo";
        platform::MakeFolders(m_repository + "/.tessellor", nullptr, 0755);
        ASSERT_TRUE(m_runLog.Open(m_repository, nullptr));
        m_output.SetRunLog(&m_runLog);
    }

    std::string RunLogText()
    {
        // Flushing first makes buffered writes visible in the file.
        m_runLog.Flush();
        return testsupport::ReadFile(m_runLog.Path());
    }

    testsupport::TempFolder m_root;
    std::string m_repository;
    // 09:08:07.654 local time.
    system_clock::time_point m_now =
        system_clock::from_time_t(MakeLocalTime(2024, 3, 20, 9, 8, 7)) + std::chrono::milliseconds(654);
    // Declared after m_now, and reads it on each call, so log times follow the same fixed instant.
    RunLog m_runLog{[this] { return m_now; }};
    std::vector<Row> m_rows;
    std::vector<std::string> m_status;
    std::vector<Progress> m_progress;
    int m_filesPacked = 0;
    // Declared last, so the vectors its hooks push into are already built when it is constructed.
    EngineOutput m_output;
};

}  // namespace

TEST_F(EngineOutputTest, AProgressLineMovesTheProgressAndAddsNoRow)
{
    const std::string line = "2024-03-20 09:08:01.250 INFO UPLOAD_PROGRESS chunk 5 size 1048576, 2.31MB/s 00:05:10 45.5%";
    m_output.HandleOutputLine(line);
    ASSERT_EQ(m_progress.size(), 1u);
    // The speed and remaining time become the progress text, and 45.5% becomes 0.455.
    EXPECT_EQ(m_progress[0].text, "2.31MB/s 00:05:10");
    EXPECT_DOUBLE_EQ(m_progress[0].fraction, 0.455);
    EXPECT_TRUE(m_rows.empty());
    EXPECT_EQ(RunLogText(), line + "\n");

    // One that does not fit the progress pattern is dropped, but still logged.
    m_output.HandleOutputLine("2024-03-20 09:08:02.250 INFO UPLOAD_PROGRESS 45% done");
    EXPECT_EQ(m_progress.size(), 1u);
    EXPECT_TRUE(m_rows.empty());
    EXPECT_EQ(RunLogText(), line + "\n2024-03-20 09:08:02.250 INFO UPLOAD_PROGRESS 45% done\n");
}

TEST_F(EngineOutputTest, BackupEndSetsTheRevision)
{
    // A starting revision, so the check below shows the BACKUP_END line replaced it with 17.
    m_output.SetLastRevision(3);
    m_output.HandleOutputLine("2024-03-20 09:08:01.250 INFO BACKUP_END All chunks uploaded; revision 17 completed");
    EXPECT_EQ(m_output.LastRevision(), 17);
    EXPECT_EQ(m_rows, (std::vector<Row>{{"09:08:01.250", "All chunks uploaded; revision 17 completed"}}));

    // A non-numeric revision and a non-BACKUP_END identifier both leave the revision at 17.
    m_output.HandleOutputLine("2024-03-20 09:08:02.250 INFO BACKUP_END Backup for snapshot at revision x completed");
    m_output.HandleOutputLine("2024-03-20 09:08:02.250 INFO BACKUP_STATS revision 99 completed");
    EXPECT_EQ(m_output.LastRevision(), 17);
    EXPECT_TRUE(m_status.empty());
}

TEST_F(EngineOutputTest, FailureLevelsAreCollectedAndShown)
{
    // ERROR, FATAL and ASSERT lines add "LEVEL message" plus a newline to the error text. WARN
    // does not, and neither does an INFO line whose message contains ERROR.
    m_output.HandleOutputLine("2024-03-20 09:08:01.1 ERROR UPLOAD_FAILED Chunk 7 could not be uploaded");
    m_output.HandleOutputLine("2024-03-20 09:08:02.2 WARN RETRY Retrying");
    m_output.HandleOutputLine("2024-03-20 09:08:03.3 FATAL STORAGE_GONE Storage is gone");
    m_output.HandleOutputLine("2024-03-20 09:08:04.4 ASSERT CHECK_FAILED Bad state");
    m_output.HandleOutputLine("2024-03-20 09:08:05.5 INFO ERROR_COUNT 0 ERROR lines");
    EXPECT_EQ(m_output.ErrorText(),
              "ERROR Chunk 7 could not be uploaded\nFATAL Storage is gone\nASSERT Bad state\n");
    EXPECT_EQ(m_rows, (std::vector<Row>{{"09:08:01.100", "Chunk 7 could not be uploaded"},
                                        {"09:08:02.200", "Retrying"},
                                        {"09:08:03.300", "Storage is gone"},
                                        {"09:08:04.400", "Bad state"},
                                        {"09:08:05.500", "0 ERROR lines"}}));
    m_output.ClearErrorText();
    EXPECT_EQ(m_output.ErrorText(), "");
}

TEST_F(EngineOutputTest, StandardErrorIsShownButNeverCountsOrGetsLogged)
{
    // Standard error lines are shown whole with the clock's time. They are never parsed for a
    // level, and byte 0xff is shown as the octal escape \377.
    m_output.HandleErrorLine("2024-03-20 09:08:01.100 ERROR UPLOAD_FAILED looks like an error");
    m_output.HandleErrorLine("panic: something \xff");
    EXPECT_EQ(m_output.ErrorText(), "");
    EXPECT_EQ(m_rows, (std::vector<Row>{{"09:08:07.654", "2024-03-20 09:08:01.100 ERROR UPLOAD_FAILED looks like an error"},
                                        {"09:08:07.654", "panic: something \\377"}}));
    EXPECT_EQ(RunLogText(), "");
}

TEST_F(EngineOutputTest, OtherLinesAreShownAsTheyAreAndNotLogged)
{
    // Lines that don't match the pattern are shown whole with the clock's time. This includes an
    // empty line and one with a lowercase level.
    m_output.HandleOutputLine("Storage set to /srv/backups");
    m_output.HandleOutputLine("");
    m_output.HandleOutputLine("2024-03-20 09:08:01.100 lower ID message");
    EXPECT_EQ(m_rows, (std::vector<Row>{{"09:08:07.654", "Storage set to /srv/backups"},
                                        {"09:08:07.654", ""},
                                        {"09:08:07.654", "2024-03-20 09:08:01.100 lower ID message"}}));
    EXPECT_EQ(RunLogText(), "");
}

TEST_F(EngineOutputTest, StatusIdentifiersSetTheStatusText)
{
    // Every identifier gives a row, but BACKUP_STATS is the only one here that sets no status.
    for (const char* id : {"SNAPSHOT_DOWNLOAD_LATEST", "BACKUP_START", "PACK_END", "BACKUP_INDEXING", "BACKUP_STATS"})
        m_output.HandleOutputLine(std::string("2024-03-20 09:08:01.123456 INFO ") + id + " text of " + id);
    EXPECT_EQ(m_status, (std::vector<std::string>{"text of SNAPSHOT_DOWNLOAD_LATEST", "text of BACKUP_START",
                                                  "text of PACK_END", "text of BACKUP_INDEXING"}));
    EXPECT_EQ(m_filesPacked, 1) << "a PACK_END line is a file done";
    ASSERT_EQ(m_rows.size(), 5u);
    EXPECT_EQ(m_rows[0].time, "09:08:01.123456");  // longer times stay as printed
}

TEST_F(EngineOutputTest, CarriageReturnsAndForeignBytesStayPartOfTheLine)
{
    // The shown text escapes byte 0xe9 as \351 and keeps the trailing carriage return in both the
    // row and the error text.
    const std::string line = "2024-03-20 09:08:01.100 ERROR ID caf\xe9 failed\r";
    m_output.HandleOutputLine(line);
    EXPECT_EQ(m_output.ErrorText(), "ERROR caf\\351 failed\r\n");
    EXPECT_EQ(m_rows, (std::vector<Row>{{"09:08:01.100", "caf\\351 failed\r"}}));
    EXPECT_EQ(RunLogText(), line + "\n");  // the file gets the engine's own bytes
}

TEST_F(EngineOutputTest, WithoutARunLogNothingIsWritten)
{
    // Without a run log, rows are still reported but nothing reaches the file.
    m_output.SetRunLog(nullptr);
    m_output.HandleOutputLine("2024-03-20 09:08:01.100 INFO BACKUP_START Backup started");
    EXPECT_EQ(RunLogText(), "");
    EXPECT_EQ(m_rows.size(), 1u);
}
