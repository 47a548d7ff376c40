// The whole backup run with real parts: a scheduled job, the stand-in account service
// over HTTPS, the stand-in tessellor engine that this build makes, the stand-in SMTP
// sink, the test session's keyring. Only the launch is called by the test; everything
// after it happens as the main context turns and the scheduler ticks, as in the
// application.
#include "account/account_service.h"
#include "core/engine_command.h"
#include "core/job_store.h"
#include "core/service_account.h"
#include "core/settings.h"
#include "mail/smtp_server.h"
#include "platform/child_process.h"
#include "platform/file_util.h"
#include "platform/preferences_store.h"
#include "run/backup_launch_rules.h"
#include "run/run_fixture.h"
#include "run/run_log.h"
#include "support/standin_service.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

int LocalSecondsOfDay(std::time_t when)
{
    std::tm parts{};
    localtime_r(&when, &parts);
    return parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
}

class BackupRunRealTest : public runtest::BackupRunFixture {};

TEST_F(BackupRunRealTest, AFirstScheduledBackupIsCheckedPrunedLoggedAndReported)
{
    const char* build = std::getenv("MERIDOX_BUILD_DIR");
    ASSERT_TRUE(build);
    const std::string engine = std::string(build) + "/resources/" + kEngineFileName;
    ASSERT_TRUE(platform::IsFile(engine)) << engine;
    ASSERT_EQ(::symlink(engine.c_str(), (m_resources + "/" + kEngineFileName).c_str()), 0);

    mailtest::SmtpSink sink(mailtest::SinkOptions{});
    runtest::StandinService service(
        m_root / "service",
        {{"--user", "alice", "--password", "alice-pw", "--storage", m_root / "storage", "--quota", "10000000000",
          "--smtp-host", "127.0.0.1", "--smtp-port", std::to_string(sink.Port()), "--mail-from", "backup@x.y",
          "--mail-to", "alice@x.y", "--subject", "Nightly backup", "--prune-days", "30"}});
    ASSERT_TRUE(service.Started());
    std::string error;
    ASSERT_TRUE(RequestAccountDetails("alice", "alice-pw", error)) << error;

    // A real folder with a few files, one of them in a subfolder with a non-ASCII name.
    const std::string repository = m_root / "Documents";
    testsupport::WriteFile(repository + "/letter.txt", "Dear Bob,\nthe backup works.\n");
    testsupport::WriteFile(repository + "/Fotos Überblick/list.csv", "a,b\n1,2\n");
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "line " + std::to_string(i * 7919 % 100003) + "\n";
    testsupport::WriteFile(repository + "/data/big.txt", big);

    // A job scheduled once a day, hours away, so only the test's launch runs it.
    const int scheduleTime = (LocalSecondsOfDay(std::time(nullptr)) + 6 * 3600) % 86400;
    testsupport::WriteFile(m_root / "config/meridox/preferences",
                           "Jobs= 1\n"
                           "Job1.Repository=" + platform::PreferencesStore::EscapeValue(repository) + "\n"
                           "Job1.IsScheduled=1\n"
                           "Job1.ScheduleTime=" + std::to_string(scheduleTime) + "\n"
                           "Job1.ScheduleInterval=86400\n"
                           "Job1.ScheduleDays=127\n"
                           "Job1.MaxRetries=3\n",
                           0600);
    ReloadPreferences();
    LoadJobs(m_jobs);
    MakeRun();
    Job& job = *m_jobs[0];
    m_run->StartJob(job);
    ASSERT_EQ(job.runState, RunState::Waiting);
    const int nextRun = job.nextRunTime;

    ASSERT_TRUE(m_run->LaunchBackup(job));
    ASSERT_TRUE(WaitFor([&] { return job.runState != RunState::Running && !m_run->EngineRunning(); },
                        std::chrono::seconds(120)));
    // Any error box would be a failure here.
    EXPECT_EQ(m_seen.errors, std::vector<std::string>{});
    EXPECT_EQ(m_seen.errorWindow, "");

    // Back to waiting for its regular time, with no retry.
    EXPECT_EQ(job.runState, RunState::Waiting);
    EXPECT_EQ(job.nextRunTime, nextRun);
    EXPECT_EQ(job.retryCount, 0);
    EXPECT_EQ(m_run->LastRevision(), 1);

    // The log view tells the chain: init, backup, the initial check, the prune.
    const std::vector<std::string> messages = m_seen.Messages();
    const std::string host = MachineHostName().substr(0, MachineHostName().find('.'));
    const std::vector<std::string> chain = {
        "Command: tessellor -background -log init -storage-name gui1 -e alice-" + host + "-job1-Documents " +
            CurrentAccount::StorageURL(),
        "Command: tessellor -background -log backup -stats",
        "Backup for " + repository + " at revision 1 completed",
        "Running the check command for an initial backup",
        "Command: tessellor -background -log  check -r 1",
        "Command: tessellor -background -log prune -a -keep 0:30",
    };
    auto at = messages.begin();
    for (const auto& expected : chain) {
        at = std::find(at, messages.end(), expected);
        ASSERT_NE(at, messages.end()) << expected;
    }

    // The run log: the engine's log lines of all three operations, and nothing else.
    const std::string logs = repository + "/.tessellor/logs";
    const auto files = testsupport::FolderEntries(logs);
    ASSERT_EQ(files.size(), 1u);
    const std::string logPath = logs + "/" + files[0];
    EXPECT_EQ(m_run->RunLogFile().Path(), logPath);
    EXPECT_FALSE(m_run->RunLogFile().IsOpen());
    const std::string log = testsupport::ReadFile(logPath);
    EXPECT_NE(log.find(" INFO BACKUP_END Backup for " + repository + " at revision 1 completed\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find(" INFO SNAPSHOT_CHECK "), std::string::npos) << log;
    EXPECT_EQ(log.find("Command: "), std::string::npos);
    size_t lines = 0;
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1, ++lines)
        EXPECT_TRUE(log.compare(start, 2, "20") == 0) << log.substr(start, end - start);
    EXPECT_GT(lines, 5u);

    // The report: the account's subject, the log file, CR LF line ends throughout.
    ASSERT_TRUE(WaitFor([&] { return !sink.Messages().empty(); }));
    const auto mail = sink.Messages();
    ASSERT_EQ(mail.size(), 1u);
    const std::string& data = mail[0].data;
    const std::string head = "From: backup@x.y\r\nTo: alice@x.y\r\nSubject: Nightly backup\r\n\r\nBackup of ";
    ASSERT_EQ(data.compare(0, head.size(), head), 0) << data.substr(0, 400);
    EXPECT_NE(data.find(" succeeded at "), std::string::npos) << data.substr(0, 400);
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\n') {
            ASSERT_TRUE(i > 0 && data[i - 1] == '\r') << "bare line feed at " << i;
        }
    }
    std::string crlfLog;
    for (char c : log) {
        if (c == '\n')
            crlfLog += '\r';
        crlfLog += c;
    }
    const std::string logHead = "\r\n\r\nLog file: " + logPath + "\r\n\r\n";
    const size_t logAt = data.find(logHead);
    ASSERT_NE(logAt, std::string::npos);
    EXPECT_EQ(data.substr(logAt + logHead.size()), crlfLog);
    EXPECT_TRUE(WaitFor([&] { return m_seen.Logged("Log file " + logPath + " has been emailed to alice@x.y"); }));

    // The storage holds a revision the engine can restore.
    std::remove((repository + "/data/big.txt").c_str());
    testsupport::WriteFile(repository + "/letter.txt", "changed");
    const platform::CapturedRun restore =
        platform::RunAndCapture(EngineCommand({"restore", "-r", "1", "-overwrite"}).Argv(), repository);
    EXPECT_EQ(restore.exitCode, 0) << restore.output << restore.error;
    EXPECT_EQ(testsupport::ReadFile(repository + "/data/big.txt"), big);
    EXPECT_EQ(testsupport::ReadFile(repository + "/letter.txt"), "Dear Bob,\nthe backup works.\n");
    EXPECT_EQ(testsupport::ReadFile(repository + "/Fotos Überblick/list.csv"), "a,b\n1,2\n");
}

}  // namespace
