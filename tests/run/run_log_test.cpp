/*
 * Tests naming, finding and parsing run-log stamps, opening a RunLog (which prunes old logs and
 * creates or empties its file), writing lines and error blocks, reporting write errors, and
 * composing the emailed run report. Each RunLog gets a WallClock fixed by FixedClock, so file
 * names, the ten-day age limit and error-block times are fixed. RunLogTest gives each test a fresh
 * temporary root with Documents/.tessellor/logs in it. The RunReport tests build RunReportFacts by
 * hand and check the subject, body and log lines for each case.
 */
#include "core/local_time.h"
#include "run/run_log.h"
#include "run/run_report.h"

#include "platform/file_util.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using std::chrono::system_clock;

namespace {

// Builds the time from local calendar fields through MakeLocalTime, so the expected stamps follow
// the machine's time zone rather than UTC.
system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    return system_clock::from_time_t(MakeLocalTime(year, month, day, hour, minute, second));
}

// The returned clock gives the captured instant on every call, so a RunLog's file name and
// error-block times are known in advance.
WallClock FixedClock(system_clock::time_point when)
{
    return [when] { return when; };
}

// Formats a time_t as a file-name stamp, so a test can state an age such as now minus 864001
// seconds.
std::string StampOf(std::time_t when)
{
    return LocalFileStamp(system_clock::from_time_t(when));
}

// Every file below the folder, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_directory())
            names.push_back(entry.path().string().substr(folder.size() + 1));
    }
    std::sort(names.begin(), names.end());
    return names;
}

class RunLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_repository = m_root / "Documents";
        // The logs folder exists before every test; tests that need it absent or elsewhere remove
        // it or point m_repository at another folder.
        platform::MakeFolders(m_repository + "/.tessellor/logs", nullptr, 0755);
        m_logs = m_repository + "/.tessellor/logs";
    }

    testsupport::TempFolder m_root;
    std::string m_repository;
    std::string m_logs;
    // Noon, well away from any change of daylight saving time.
    system_clock::time_point m_now = LocalTime(2024, 3, 20, 12, 0, 0);
};

}  // namespace

TEST(RunLogName, FiveMinutesAfterMidnightOnTheFirst)
{
    // Each field is zero-padded: 00:05:00 gives 000500.
    EXPECT_EQ(RunLogFileName(LocalTime(2024, 3, 1, 0, 5, 0)), "backup-log-20240301-000500");
    EXPECT_EQ(RunLogFileName(LocalTime(2023, 12, 31, 23, 59, 59)), "backup-log-20231231-235959");
    EXPECT_EQ(RunLogFolder("/home/u/My Files"), "/home/u/My Files/.tessellor/logs");
}

TEST(RunLogName, StampsAreFoundAsThePatternFindsThem)
{
    const struct {
        const char* path;
        const char* stamp;
    } cases[] = {
        {"backup-log-20240101-120000", "20240101-120000"},
        {"prune-log-20240101-120000", "20240101-120000"},
        {"sub/.backup-log-20240101-120000.old", "20240101-120000"},
        {"Check-log-20240101-120000", "20240101-120000"},
        {"backup-log-2024-x/backup-log-20240102-130000", "20240102-130000"},
        {"backup-log-", ""},
        {"backup-log-20240101", ""},
        {"backup-log-20240101_120000", ""},
        {"2024-log-20240101-120000", ""},
        {"-log-20240101-120000", ""},
        {"backup_log-20240101-120000", ""},
        {"backup-LOG-20240101-120000", ""},
    };
    // The cases show that any letters, of either case, may come before a lowercase "-log-",
    // optionally after a dot. A suffix after the stamp is allowed. A stamp is taken from the last
    // path part. Digits, an empty word, an underscore or "LOG" give no stamp, shown as an empty
    // string.
    for (const auto& c : cases)
        EXPECT_EQ(FindRunLogStamp(c.path), c.stamp) << c.path;
}

TEST(RunLogName, StampsReadBackAsLocalTimeAndImpossibleDatesDoNot)
{
    // 2024-02-29 is a leap day, and 23:59:58 is near a day's end; the stamp must parse back to the
    // same time_t.
    const std::time_t when = system_clock::to_time_t(LocalTime(2024, 2, 29, 23, 59, 58));
    std::time_t parsed = 0;
    ASSERT_TRUE(ParseLocalFileStamp(StampOf(when), &parsed));
    EXPECT_EQ(parsed, when);
    // In order, these are rejected for: 2023 not being a leap year, month 13, day 0, hour 24,
    // minute 60, second 60, a misplaced dash, and a missing digit.
    for (const char* bad : {"20230229-120000", "20241301-120000", "20240100-120000", "20240101-240000",
                            "20240101-126000", "20240101-120060", "2024010-1120000", "20240101-12000"})
        EXPECT_FALSE(ParseLocalFileStamp(bad, &parsed)) << bad;
}

TEST_F(RunLogTest, OldLogsGoAfterTenDaysAndOthersStay)
{
    const std::time_t now = system_clock::to_time_t(m_now);
    // 864000 is ten days in seconds: a log exactly ten days old stays and one a second older goes.
    const std::string tooOld = StampOf(now - 864001), exactlyTen = StampOf(now - 864000), recent = StampOf(now - 60);
    const std::vector<std::string> removed = {
        "backup-log-" + tooOld,
        "prune-log-" + tooOld,
        ".backup-log-" + tooOld,
        "old/backup-log-" + tooOld,
    };
    // These stay because their names have no stamp that parses: an empty stamp, plain text, a
    // digit prefix, an impossible date (month 13, day 99), or no "-log-" at all.
    const std::vector<std::string> kept = {
        "backup-log-" + exactlyTen,
        "backup-log-" + recent,
        "backup-log-",
        "backup-log-notes",
        "2024-log-" + tooOld,
        "backup-log-20231399-000000",
        "readme.txt",
    };
    for (const auto& name : removed)
        testsupport::WriteFile(m_logs + "/" + name, "old\n");
    for (const auto& name : kept)
        testsupport::WriteFile(m_logs + "/" + name, "keep\n");

    RunLog log(FixedClock(m_now));
    std::string message;
    ASSERT_TRUE(log.Open(m_repository, &message)) << message;

    std::vector<std::string> expected = kept;
    // Open also creates today's log, so it joins the files expected to remain.
    expected.push_back(RunLogFileName(m_now));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBelow(m_logs), expected);
}

TEST_F(RunLogTest, ARepositoryNamedLikeALogDoesNotAgeItsLogs)
{
    // The repository folder's own name matches the log pattern with an old stamp. Only names below
    // the logs folder may be aged, so the hour-old log must keep its content.
    m_repository = m_root / "server-log-20000101-000000";
    m_logs = m_repository + "/.tessellor/logs";
    platform::MakeFolders(m_logs, nullptr, 0755);
    const std::string recent = "backup-log-" + StampOf(system_clock::to_time_t(m_now) - 3600);
    testsupport::WriteFile(m_logs + "/" + recent, "yesterday's run\n");

    RunLog log(FixedClock(m_now));
    ASSERT_TRUE(log.Open(m_repository, nullptr));
    EXPECT_EQ(testsupport::ReadFile(m_logs + "/" + recent), "yesterday's run\n");
}

TEST_F(RunLogTest, TheFolderIsCreatedAndASecondOpenInTheSameSecondEmptiesTheFile)
{
    ::rmdir(m_logs.c_str());
    RunLog log(FixedClock(m_now));
    ASSERT_TRUE(log.Open(m_repository, nullptr));
    EXPECT_TRUE(platform::IsFolder(m_logs));
    EXPECT_EQ(log.Path(), m_logs + "/" + RunLogFileName(m_now));
    log.WriteLine("first run");
    log.Close();
    ASSERT_EQ(testsupport::ReadFile(log.Path()), "first run\n");

    // A second log opened at the same instant gets the same name, so the earlier file is
    // truncated. Flush comes before reading so any buffered output is on disk.
    RunLog again(FixedClock(m_now));
    ASSERT_TRUE(again.Open(m_repository, nullptr));
    again.Flush();
    EXPECT_EQ(testsupport::ReadFile(again.Path()), "");
}

TEST_F(RunLogTest, AFileThatCannotBeOpenedIsReportedAndTheRunGoesOn)
{
    // Without .tessellor, Open fails, yet Path is still set so the message can name the file.
    const std::string bare = m_root / "never-initialised";  // no .tessellor folder
    platform::MakeFolders(bare, nullptr, 0755);
    RunLog log(FixedClock(m_now));
    std::string message;
    EXPECT_FALSE(log.Open(bare, &message));
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(log.Path(), bare + "/.tessellor/logs/" + RunLogFileName(m_now));
    EXPECT_EQ(message, "Failed to open log file " + log.Path());
    log.WriteLine("nowhere");  // harmless without a file
    log.WriteErrorBlock(bare, "Backup", "ERROR x\n");
    // Writes made while no file is open are dropped without recording a write error.
    EXPECT_EQ(log.TakeWriteError(), "");
}

TEST_F(RunLogTest, LinesAndErrorBlocksAreWrittenInOrder)
{
    // The clock reads 14:07:09, which is the time shown in both error blocks; the times inside the
    // plain lines are only text.
    RunLog log(FixedClock(LocalTime(2024, 3, 20, 14, 7, 9)));
    ASSERT_TRUE(log.Open(m_repository, nullptr));
    log.WriteLine("2024-03-20 14:07:01.123 INFO BACKUP_START Backup started");
    log.WriteLine("2024-03-20 14:07:05.000 ERROR UPLOAD_FAILED Chunk upload failed\r");
    log.WriteErrorBlock(m_repository, "Backup", "ERROR Chunk upload failed\n");
    log.WriteErrorBlock(m_repository, "Prune", "FATAL a\nASSERT b\n");
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    // A line ending in \r keeps it before the added \n. Each error block is a "[time] repository
    // operation" header, the error text as given, then a blank line.
    EXPECT_EQ(testsupport::ReadFile(log.Path()),
              "2024-03-20 14:07:01.123 INFO BACKUP_START Backup started\n"
              "2024-03-20 14:07:05.000 ERROR UPLOAD_FAILED Chunk upload failed\r\n"
              "[14:07:09] " + m_repository + " Backup operation returned an error:\n"
              "ERROR Chunk upload failed\n"
              "\n"
              "[14:07:09] " + m_repository + " Prune operation returned an error:\n"
              "FATAL a\nASSERT b\n"
              "\n");
    log.WriteLine("after closing");
    // After Close, WriteLine no longer reaches the file.
    EXPECT_EQ(testsupport::ReadFile(log.Path()).find("after closing"), std::string::npos);
}

TEST_F(RunLogTest, AFullDiskIsReportedOnce)
{
    // The log's name already exists as a link to /dev/full, where every write fails with "No space
    // left on device".
    ASSERT_EQ(::symlink("/dev/full", (m_logs + "/" + RunLogFileName(m_now)).c_str()), 0);
    RunLog log(FixedClock(m_now));
    ASSERT_TRUE(log.Open(m_repository, nullptr));
    log.WriteLine("a line");
    log.Flush();
    EXPECT_EQ(log.TakeWriteError(), "Failed to write to log file " + log.Path() + ": No space left on device");
    log.WriteLine("another");
    log.Flush();
    // After the first failure has been taken, later failures give no new message.
    EXPECT_EQ(log.TakeWriteError(), "");
}

TEST(RunReport, IsDueAsTheJobsMailSettingsSay)
{
    const struct {
        bool sendEmail, onFailure, failed, due;
    } cases[] = {
        {true, true, true, true},    {true, false, true, false}, {true, false, false, true},
        {true, true, false, false},  {false, false, false, false}, {false, true, true, false},
    };
    for (const auto& c : cases) {
        Job job;
        job.SendEmail = c.sendEmail;
        job.SendEmailOnFailure = c.onFailure;
        EXPECT_EQ(RunReportDue(job, c.failed), c.due) << c.sendEmail << c.onFailure << c.failed;
    }
}

TEST(RunReport, SubjectFollowsTheFailedFlag)
{
    const struct {
        bool onFailure, failed;
        // A failed run is prefixed with "[FAILED] "; with onFailure set, a successful run gives no
        // mail.
        const char* subject;  // nullptr: no report
    } cases[] = {
        {true, true, "[FAILED] Backup"},
        {false, true, "[FAILED] Backup"},
        {false, false, "Backup"},
        {true, false, nullptr},
    };
    for (const auto& c : cases) {
        RunReportFacts facts;
        facts.failed = c.failed;
        facts.logPath = "/r/log";
        facts.logContent = "x\n";
        const auto mail = ComposeRunReport("Backup", c.onFailure, facts);
        if (!c.subject) {
            EXPECT_FALSE(mail.has_value());
            continue;
        }
        ASSERT_TRUE(mail.has_value());
        EXPECT_EQ(mail->subject, c.subject);
    }
}

RunReportFacts Facts(bool failed, const std::string& path, std::optional<std::string> content)
{
    RunReportFacts facts;
    facts.failed = failed;
    facts.logPath = path;
    // logSize is the content's length, or 0 without content; tests that read only the end of a log
    // set it again afterwards.
    facts.logSize = content ? content->size() : 0;
    facts.logContent = std::move(content);
    return facts;
}

TEST(RunReport, BodyStartsWithThePathAndHasCrLfLineEnds)
{
    auto mail = ComposeRunReport("S", false,
                                 Facts(false, "/r/.tessellor/logs/backup-log-20240301-000500",
                                       std::string("line 1\nline 2\n\nend \xe9t\xc3\xa9")));
    ASSERT_TRUE(mail.has_value());
    // Line ends become \r\n. The lone byte \xe9, which is not valid UTF-8, appears as the octal
    // escape \351, while the valid two-byte é is kept.
    EXPECT_EQ(mail->body, "Log file: /r/.tessellor/logs/backup-log-20240301-000500\r\n\r\n"
                          "line 1\r\nline 2\r\n\r\nend \\351t\xc3\xa9");

    mail = ComposeRunReport("S", false, Facts(true, "/r/missing", std::nullopt));
    ASSERT_TRUE(mail.has_value());
    EXPECT_EQ(mail->body, "Failed to open the log file /r/missing\r\n");
}

TEST(RunReport, TheFirstLineSaysTheOutcome)
{
    // Sets the zone so MakeLocalTime and the time in the report's first line agree.
    testsupport::ZoneOverride zone("Europe/Berlin");
    RunReportFacts facts = Facts(true, "/r/log", std::string("a\n"));
    facts.repository = "/home/me/Documents";
    facts.endTime = MakeLocalTime(2026, 12, 16, 14, 2, 5);
    auto mail = ComposeRunReport("S", false, facts);
    ASSERT_TRUE(mail.has_value());
    EXPECT_EQ(mail->body, "Backup of /home/me/Documents failed at 2026-12-16 14:02:05\r\n\r\nLog file: /r/log\r\n\r\na\r\n");
    facts.failed = false;
    mail = ComposeRunReport("S", false, facts);
    ASSERT_TRUE(mail.has_value());
    // rfind with position 0 only matches at the start, so this checks the body's prefix.
    EXPECT_EQ(mail->body.rfind("Backup of /home/me/Documents succeeded at 2026-12-16 14:02:05\r\n\r\n", 0), 0u);
}

TEST(RunReport, AnIncompleteOrLongLogSaysSo)
{
    RunReportFacts facts = Facts(true, "/r/log", std::string("a\nb\n"));
    facts.logWriteError = "Failed to write to log file /r/log: No space left on device";
    auto mail = ComposeRunReport("S", false, facts);
    ASSERT_TRUE(mail.has_value());
    EXPECT_EQ(mail->body, "Log file: /r/log\r\n\r\nThe run log is incomplete: Failed to write to log file /r/log: "
                          "No space left on device\r\n\r\na\r\nb\r\n");

    // Only the end of a log that was read from its end: cut at a line start.
    facts = Facts(true, "/r/log", std::string("rt of a line\nlast line\n"));
    facts.logSize = 1000;
    mail = ComposeRunReport("S", false, facts);
    ASSERT_TRUE(mail.has_value());
    // Content is 23 bytes of a 1000-byte log, so 977 bytes were never read. The partial first line
    // "rt of a line\n" (13 bytes) is dropped too, giving 990 left out.
    EXPECT_EQ(mail->body, "Log file: /r/log\r\n\r\n[The first 990 bytes of the run log are left out here; the "
                          "whole log is in the file above.]\r\nlast line\r\n");
}

TEST(RunReport, LogLinesTellWhatHappened)
{
    // On success the transcript is ignored. On failure each transcript line follows the error line
    // with "CURL: " in front, kept exactly, trailing spaces and newline included.
    EXPECT_EQ(RunReportLogLines("", {"ignored"}, Facts(false, "/r/log", std::nullopt), "a@x.y;b@x.y"),
              std::vector<std::string>{"Log file /r/log has been emailed to a@x.y;b@x.y"});
    EXPECT_EQ(RunReportLogLines("Login denied", {"220 hello  ", "Closing\n"}, Facts(true, "/r/log", std::nullopt),
                                "a@x.y"),
              (std::vector<std::string>{"Failed to send the email: Login denied", "CURL: 220 hello  ",
                                        "CURL: Closing\n"}));
}
