// A job's backup run without a window: scripted engines (small shell scripts in the
// test's resource folder) play the engine, the stand-in account service answers the
// storage check over HTTPS, and the stand-in SMTP sink takes the report e-mails. The
// engine children are real; the test turns the main context and ticks the scheduler.
#include "core/local_time.h"
#include "core/schedule.h"
#include "core/service_account.h"
#include "core/settings.h"
#include "mail/smtp_server.h"
#include "platform/file_util.h"
#include "run/backup_launch_rules.h"
#include "run/run_fixture.h"
#include "run/run_log.h"
#include "run/scheduler.h"
#include "support/standin_service.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <regex>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What every scripted engine does first: note its arguments (one line per call) and find
// the command, the first argument that is not a global option.
std::string ScriptPrelude(const std::string& callsFile)
{
    return "printf '%s\\n' \"$*\" >> '" + callsFile + "'\n"
           "cmd=\n"
           "for a in \"$@\"; do case \"$a\" in -*) ;; *) cmd=$a; break;; esac; done\n";
}

class BackupRunTest : public runtest::BackupRunFixture {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new testsupport::TempFolder;
        s_service = new runtest::StandinService(
            *s_folder / "service",
            {{"--user", "u1", "--password", "pw1", "--storage", *s_folder / "storage", "--quota", "10000000000",
              "--encrypt-password", "enc-secret-1"},
             {"--user", "u0", "--password", "pw0", "--storage", *s_folder / "storage0", "--quota", "0"}});
    }
    static void TearDownTestSuite()
    {
        delete s_service;
        delete s_folder;
    }

    void SetUp() override
    {
        FreshProfile::SetUp();
        ASSERT_TRUE(s_service->Started());
        SignIn("u1", "pw1");
        m_calls = m_root / "calls";
        UseRepository(m_root / "Documents");
    }

    void SignIn(const std::string& user, const std::string& password)
    {
        std::string error;
        ASSERT_TRUE(RequestAccountDetails(user, password, error)) << error;
    }

    // A repository folder whose configuration already names the account's storage.
    void UseRepository(const std::string& folder)
    {
        m_repository = folder;
        platform::MakeFolders(m_repository + "/.tessellor", nullptr, 0755);
        testsupport::WriteFile(m_repository + "/letter.txt", "Dear Bob\n");
        testsupport::WriteFile(m_repository + "/.tessellor/preferences",
                               "[{\"name\": \"gui1\", \"storage\": \"" + CurrentAccount::StorageURL() + "\"}]\n");
    }

    void InstallEngine(const std::string& body) { InstallScriptedEngine(ScriptPrelude(m_calls) + body); }

    // Job 1 on the repository, unscheduled and stopped, no follow-ups, and its run.
    Job& Open(BackupRunServices services = {})
    {
        LoadJobs(m_jobs);
        MakeRun(std::move(services));
        Job& job = *m_jobs[0];
        job.Repository = m_repository;
        job.IsScheduled = 0;
        job.PruneEnabled = false;
        job.CheckAfterBackup = false;
        job.SendEmail = false;
        job.SendEmailOnFailure = false;
        return job;
    }

    // Failures of the job are mailed through the sink: "[FAILED] Documents backup" to
    // owner@x.y.
    static void ReportFailuresTo(Job& job, mailtest::SmtpSink& sink)
    {
        job.SendEmail = true;
        job.SendEmailOnFailure = true;
        job.EmailServer = sink.Url();
        job.EmailFrom = "backup@x.y";
        job.EmailTo = "owner@x.y";
        job.EmailSubject = "Documents backup";
    }

    // LaunchBackup as the scheduler calls it, and its steps before the engine: true when
    // the engine started, false when a step failed in front of the user (an error box).
    bool Launch(Job& job)
    {
        const size_t errors = m_seen.errors.size();
        EXPECT_TRUE(m_run->LaunchBackup(job));
        EXPECT_TRUE(WaitFor([&] { return !m_run->Preparing(); }));
        return m_seen.errors.size() == errors;
    }

    std::vector<std::string> Calls() const
    {
        std::vector<std::string> lines;
        std::string text = testsupport::ReadFile(m_calls);
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    bool Logged(const std::string& message) const { return m_seen.Logged(message); }
    std::vector<std::string> LogMessages() const { return m_seen.Messages(); }
    std::string StatusText() const { return m_seen.status; }
    std::string ErrorWindowText() const { return m_seen.errorWindow; }

    // The single run log file of the repository.
    std::string RunLogText() const
    {
        const std::string folder = m_repository + "/.tessellor/logs";
        const std::vector<std::string> names = testsupport::FolderEntries(folder);
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? std::string() : testsupport::ReadFile(folder + "/" + names[0]);
    }

    static testsupport::TempFolder* s_folder;
    static runtest::StandinService* s_service;

    std::string m_repository;
    std::string m_calls;
};

testsupport::TempFolder* BackupRunTest::s_folder = nullptr;
runtest::StandinService* BackupRunTest::s_service = nullptr;

const char kBackupStart[] = "2024-03-01 10:00:00.1 INFO BACKUP_START Backup for /repo at revision 1 started";
const char kBackupEndRevision1[] = "2024-03-01 10:00:02.250 INFO BACKUP_END All chunks uploaded; revision 1 completed";

TEST_F(BackupRunTest, AnErrorLineFailsTheRun)
{
    InstallEngine(std::string("echo '") + kBackupStart + "'\n"
                  "echo 'Storage set to the test folder'\n"
                  "echo 'warning from the engine' >&2\n"
                  "echo '2024-03-01 10:00:01.500 ERROR UPLOAD_FAILED Upload of chunk 7 failed'\n"
                  "exit 0\n");
    Job& job = Open();
    job.PruneEnabled = true;
    job.CheckAfterBackup = true;

    ASSERT_TRUE(Launch(job));
    EXPECT_EQ(job.runState, RunState::Running);
    ASSERT_TRUE(WaitForRunEnd(job));

    // Nothing follows a failure; an unscheduled job stops.
    EXPECT_EQ(Calls(), std::vector<std::string>{"-background -log backup -stats"});
    EXPECT_EQ(job.runState, RunState::Stopped);
    EXPECT_EQ(StatusText(), "Backup operation failed");
    EXPECT_EQ(m_seen.icon, TrayIconState::Error);

    const std::regex report("\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\] " + m_repository +
                            " Backup operation returned an error:\nERROR Upload of chunk 7 failed\n\n");
    EXPECT_TRUE(std::regex_match(ErrorWindowText(), report)) << ErrorWindowText();

    EXPECT_TRUE(Logged("Command: tessellor -background -log backup -stats"));
    EXPECT_TRUE(Logged("Storage set to the test folder"));
    EXPECT_TRUE(Logged("warning from the engine"));
    EXPECT_TRUE(Logged("Upload of chunk 7 failed"));
    // Without an idle-sleep lock the run goes on and says so; the lock is let go at the end.
    EXPECT_TRUE(Logged("Failed to prevent sleep; will procceed anyway"));
    EXPECT_EQ(m_sleepLock->taken, 1);
    EXPECT_EQ(m_sleepLock->released, 1);

    // The run log holds the engine's log lines and the error block, nothing else.
    const std::string log = RunLogText();
    const std::regex logShape(std::string(kBackupStart) + "\n"
                              "2024-03-01 10:00:01.500 ERROR UPLOAD_FAILED Upload of chunk 7 failed\n"
                              "\\[[0-9:]{8}\\] " + m_repository + " Backup operation returned an error:\n"
                              "ERROR Upload of chunk 7 failed\n\n");
    EXPECT_TRUE(std::regex_match(log, logShape)) << log;
    EXPECT_FALSE(m_run->RunLogFile().IsOpen());
}

TEST_F(BackupRunTest, AnExitCodeWithoutErrorLinesFailsTheRun)
{
    InstallEngine("exit 2\n");
    Job& job = Open();
    job.PruneEnabled = true;
    ASSERT_TRUE(Launch(job));
    ASSERT_TRUE(WaitForRunEnd(job));

    EXPECT_EQ(StatusText(), "Backup operation failed");
    const std::regex report("\\[[0-9:]{8}\\] " + m_repository +
                            " Backup operation returned an error:\nprogram exited with status code 2\n");
    EXPECT_TRUE(std::regex_match(ErrorWindowText(), report)) << ErrorWindowText();
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(job.runState, RunState::Stopped);
}

TEST_F(BackupRunTest, StopAbortsTheRunWithoutFollowUps)
{
    // The engine winds down on the interrupt and exits with 1.
    InstallEngine(std::string("trap 'exit 1' INT\n"
                              "echo '") + kBackupStart + "'\n"
                  "while :; do sleep 0.05; done\n");
    Job& job = Open();
    job.IsScheduled = 1;
    job.PruneEnabled = true;
    job.CheckAfterBackup = true;
    ASSERT_TRUE(Launch(job));
    ASSERT_TRUE(WaitFor([&] { return Logged("Backup for /repo at revision 1 started"); }));
    EXPECT_EQ(StatusText(), "Backup for /repo at revision 1 started");

    m_run->StopJob(job);
    ASSERT_TRUE(WaitForRunEnd(job));

    EXPECT_TRUE(Logged("program exited with status code 1"));
    EXPECT_EQ(StatusText(), "Backup operation (" + m_repository + ") was aborted");
    // Even a scheduled job stops; nothing follows; nothing is reported as an error.
    EXPECT_EQ(job.runState, RunState::Stopped);
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(ErrorWindowText(), "");
    EXPECT_NE(m_seen.icon, TrayIconState::Error);
}

TEST_F(BackupRunTest, AFailedScheduledBackupIsRetriedThenReported)
{
    mailtest::SmtpSink sink(mailtest::SinkOptions{});
    InstallEngine("echo '2024-03-01 10:00:01.500 ERROR STORAGE_OPEN The storage is offline'\nexit 100\n");
    Job& job = Open();
    job.IsScheduled = 1;
    job.ScheduleTime = 0;
    job.ScheduleInterval = 86400;
    job.MaxRetries = 3;
    ReportFailuresTo(job, sink);
    // The run clock stands still; the scheduler only moves on when the test moves it.
    m_now = std::time(nullptr) - 3600;

    ASSERT_TRUE(Launch(job));
    for (int delay : {10, 20, 30}) {
        ASSERT_TRUE(WaitFor([&] { return job.runState == RunState::RetryWaiting; })) << delay;
        EXPECT_EQ(job.nextRunTime, m_now + delay);
        EXPECT_TRUE(sink.Messages().empty());
        const size_t calls = Calls().size();
        m_now += delay - 1;  // one second early: the scheduler keeps waiting
        ASSERT_TRUE(WaitFor([&] { return StatusText() == CountdownMessage(m_repository, 1); })) << StatusText();
        EXPECT_EQ(Calls().size(), calls);
        EXPECT_EQ(job.runState, RunState::RetryWaiting);
        m_now += 1;  // the retry falls due and the scheduler launches it
        ASSERT_TRUE(WaitFor([&] { return Calls().size() == calls + 1 && job.runState != RunState::Running; }));
    }
    ASSERT_TRUE(WaitFor([&] { return job.runState == RunState::Waiting; }));
    EXPECT_EQ(Calls().size(), 4u);
    EXPECT_EQ(job.retryCount, 0);
    Job regular = job;
    ComputeNextRun(regular, false, m_now);
    EXPECT_EQ(job.nextRunTime, regular.nextRunTime);  // the regular next run
    EXPECT_GT(job.nextRunTime, m_now);

    // The report goes out in the background; the window is not held meanwhile.
    ASSERT_TRUE(WaitFor([&] { return !sink.Messages().empty(); }));
    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The outcome first, then the log file.
    EXPECT_NE(messages[0].data.find("\r\nSubject: [FAILED] Documents backup\r\n\r\nBackup of " + m_repository +
                                    " failed at "),
              std::string::npos)
        << messages[0].data;
    EXPECT_NE(messages[0].data.find("\r\n\r\nLog file: " + m_repository + "/.tessellor/logs/backup-log-"),
              std::string::npos)
        << messages[0].data;
    EXPECT_TRUE(WaitFor([&] { return Logged("Log file " + m_run->RunLogFile().Path() +
                                            " has been emailed to owner@x.y"); }));
    // Four failures, four reports in the error window.
    size_t reports = 0;
    for (size_t at = 0; (at = ErrorWindowText().find("Backup operation returned an error", at)) != std::string::npos;
         ++at)
        ++reports;
    EXPECT_EQ(reports, 4u);
}

TEST_F(BackupRunTest, AFollowUpThatCannotStartEndsTheChain)
{
    // The backup makes the engine unrunnable behind itself: neither the check nor the
    // prune can start.
    InstallEngine(std::string("echo '") + kBackupEndRevision1 + "'\n"
                  "chmod 0644 \"$0\"\n"
                  "exit 0\n");
    Job& job = Open();
    job.PruneEnabled = true;
    ASSERT_TRUE(Launch(job));
    ASSERT_TRUE(WaitForRunEnd(job));

    EXPECT_EQ(m_run->LastRevision(), 1);
    EXPECT_TRUE(Logged("Running the check command for an initial backup"));
    EXPECT_TRUE(Logged("Command: tessellor -background -log  check -r 1"));
    EXPECT_EQ(m_seen.errors, (std::vector<std::string>{"Failed to start the check operation",
                                                       "Failed to start the prune operation"}));
    EXPECT_EQ(job.runState, RunState::Stopped);
    EXPECT_FALSE(m_run->RunLogFile().IsOpen());
    EXPECT_EQ(Calls().size(), 1u);
}

TEST_F(BackupRunTest, RevisionFromBackupEndIsCheckedThenPruned)
{
    InstallEngine(std::string("case $cmd in\n"
                              "backup) echo '2024-03-01 10:00:02.250 INFO BACKUP_END All chunks uploaded; revision 17 "
                              "completed';;\n"
                              "check) echo '2024-03-01 10:00:03.000 INFO CHECK_END All chunks are there';;\n"
                              "prune) echo '2024-03-01 10:00:04.000 INFO PRUNE_END Nothing to prune';;\n"
                              "esac\n"
                              "exit 0\n"));
    Job& job = Open();
    job.PruneEnabled = true;
    job.CheckAfterBackup = true;
    job.PruneAge1 = 30;
    job.PruneInterval2 = 7;
    job.PruneAge2 = 14;
    job.PruneInterval3 = 0;
    ASSERT_TRUE(Launch(job));
    ASSERT_TRUE(WaitForRunEnd(job));

    EXPECT_EQ(m_run->LastRevision(), 17);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"-background -log backup -stats", "-background -log check -r 17",
                                                 "-background -log prune -a -keep 0:30 -keep 7:14"}));
    const auto messages = LogMessages();
    const std::vector<std::string> commands = {"Command: tessellor -background -log backup -stats",
                                               "All chunks uploaded; revision 17 completed",
                                               "Command: tessellor -background -log  check -r 17",
                                               "All chunks are there",
                                               "Command: tessellor -background -log prune -a -keep 0:30 -keep 7:14",
                                               "Nothing to prune"};
    auto at = messages.begin();
    for (const auto& expected : commands) {
        at = std::find(at, messages.end(), expected);
        ASSERT_NE(at, messages.end()) << expected;
    }
    EXPECT_FALSE(Logged("Running the check command for an initial backup"));
    EXPECT_EQ(StatusText(), "Prune operation (" + m_repository + ") successfully completed");
    EXPECT_EQ(job.runState, RunState::Stopped);
    // One run log for the whole chain.
    const std::string log = RunLogText();
    EXPECT_NE(log.find("revision 17 completed\n"), std::string::npos);
    EXPECT_NE(log.find("CHECK_END All chunks are there\n"), std::string::npos);
    EXPECT_NE(log.find("PRUNE_END Nothing to prune\n"), std::string::npos);
}

TEST_F(BackupRunTest, EveryOperationRunsInTheRepositoryAndTheApplicationStaysWhereItIs)
{
    const std::string folders = m_root / "folders";
    InstallEngine("pwd >> '" + folders + "'\n"
                  "[ \"$cmd\" = backup ] && echo '" + std::string(kBackupEndRevision1) + "'\n"
                  "exit 0\n");
    char before[4096];
    ASSERT_NE(::getcwd(before, sizeof before), nullptr);
    Job& job = Open();
    job.PruneEnabled = true;
    ASSERT_TRUE(Launch(job));
    ASSERT_TRUE(WaitForRunEnd(job));

    // Backup, the check of the first revision and the prune: all three in the repository.
    EXPECT_EQ(testsupport::ReadFile(folders), m_repository + "\n" + m_repository + "\n" + m_repository + "\n");
    char after[4096];
    ASSERT_NE(::getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before);
}

TEST_F(BackupRunTest, OptionsOfTheJobReachTheBackupCommand)
{
    InstallEngine("exit 0\n");
    Job& job = Open();
    job.Threads = 4;
    job.RateLimit = 500;
    job.ShadowCopy = true;
    job.ShadowCopyTimeout = 30;
    SetVerboseLogging(true);
    ASSERT_TRUE(Launch(job));
    ASSERT_TRUE(WaitForRunEnd(job));
    EXPECT_EQ(Calls(),
              std::vector<std::string>{"-background -log -d backup -stats -threads 4 -limit-rate 500 -vss -vss-timeout 30"});
    EXPECT_TRUE(Logged("Command: tessellor -background -log -d backup -stats -threads 4 -limit-rate 500 -vss "
                       "-vss-timeout 30"));
    EXPECT_EQ(StatusText(), "Backup operation (" + m_repository + ") successfully completed");
}

TEST_F(BackupRunTest, AnOutdatedConfigurationIsReplacedByInit)
{
    const std::string host = MachineHostName().substr(0, MachineHostName().find('.'));
    const std::pair<std::string, std::string> repositories[] = {
        {"My Files", "u1-" + host + "-job1-MyFiles"},
        {"Фото Архив", "u1-" + host + "-job1-1"},
    };
    for (const auto& [folder, snapshotId] : repositories) {
        SCOPED_TRACE(folder);
        UseRepository(m_root / folder);
        testsupport::WriteFile(m_repository + "/.tessellor/preferences", "[{\"storage\": \"/another/storage\"}]");
        std::remove(m_calls.c_str());
        // The init writes the configuration as the engine does.
        InstallEngine("if [ \"$cmd\" = init ]; then\n"
                      "  for last; do :; done\n"
                      "  printf '[{\"storage\": \"%s\"}]' \"$last\" > .tessellor/preferences\n"
                      "  echo '2024-03-01 10:00:00.000 INFO REPOSITORY_SET The repository is set'\n"
                      "fi\n"
                      "exit 0\n");
        Job& job = Open();
        ASSERT_TRUE(Launch(job));
        ASSERT_TRUE(WaitForRunEnd(job));

        const std::string init =
            "-background -log init -storage-name gui1 -e " + snapshotId + " " + CurrentAccount::StorageURL();
        EXPECT_EQ(Calls(), (std::vector<std::string>{init, "-background -log backup -stats"}));
        EXPECT_TRUE(Logged("Command: tessellor " + init));
        EXPECT_TRUE(Logged("The repository is set"));
        EXPECT_EQ(GetPassword("gui1_password"), "enc-secret-1");
        EXPECT_EQ(CheckRepositoryConfig(m_repository, CurrentAccount::StorageURL()).status,
                  RepositoryConfigStatus::Current);

        // Now current: the next launch goes straight to the backup.
        std::remove(m_calls.c_str());
        ASSERT_TRUE(Launch(job));
        ASSERT_TRUE(WaitForRunEnd(job));
        EXPECT_EQ(Calls(), std::vector<std::string>{"-background -log backup -stats"});

        m_run.reset();
        m_jobs.clear();
    }
}

TEST_F(BackupRunTest, RefusedLaunchesRunNoEngine)
{
    InstallEngine("exit 0\n");
    Job& job = Open();

    testsupport::WriteFile(m_repository + "/.tessellor/preferences", "[]");
    EXPECT_FALSE(Launch(job));
    EXPECT_EQ(m_seen.errors, std::vector<std::string>{"Failed to parse the backup configuration file " +
                                                      m_repository + "/.tessellor/preferences"});
    EXPECT_EQ(job.runState, RunState::Stopped);

    // A folder that is gone, and one that holds nothing but the engine's own folder (the
    // mount point of a drive that is not there): no empty revision is made of them.
    m_seen.errors.clear();
    job.Repository = m_root / "missing";
    EXPECT_FALSE(Launch(job));
    EXPECT_EQ(m_seen.errors, std::vector<std::string>{"Failed to set " + m_root / "missing" +
                                                      " as the current working directory: the folder does not "
                                                      "exist"});
    m_seen.errors.clear();
    const std::string empty = m_root / "drive";
    platform::MakeFolders(empty + "/.tessellor");
    job.Repository = empty;
    EXPECT_FALSE(Launch(job));
    EXPECT_EQ(m_seen.errors, std::vector<std::string>{"The folder " + empty + " is empty, so it was not backed up (if "
                                                      "it is on a drive, is the drive there?)"});
    EXPECT_EQ(job.runState, RunState::Stopped);

    // No storage space left on the account.
    m_seen.errors.clear();
    job.Repository = m_repository;
    testsupport::WriteFile(m_repository + "/.tessellor/preferences",
                           "[{\"storage\": \"" + s_folder->Path() + "/storage0\"}]");
    SignIn("u0", "pw0");
    EXPECT_FALSE(Launch(job));
    EXPECT_EQ(m_seen.errors, std::vector<std::string>{"There isn't enough storage space to start a new backup"});
    EXPECT_FALSE(m_run->EngineRunning());
    EXPECT_TRUE(Calls().empty());
}

TEST_F(BackupRunTest, AScheduledBackupThatCannotStartStaysScheduledRetriesAndIsReported)
{
    mailtest::SmtpSink sink(mailtest::SinkOptions{});
    InstallEngine("exit 0\n");
    Job& job = Open();
    job.IsScheduled = 1;
    job.ScheduleInterval = 86400;
    job.MaxRetries = 1;
    ReportFailuresTo(job, sink);
    job.Repository = m_root / "unplugged";
    m_now = std::time(nullptr);

    // The first failure: no box, a retry in 10 seconds.
    EXPECT_TRUE(m_run->LaunchBackup(job));
    ASSERT_TRUE(WaitFor([&] { return job.runState != RunState::Running; }));
    EXPECT_TRUE(m_seen.errors.empty());
    EXPECT_EQ(job.runState, RunState::RetryWaiting);
    EXPECT_EQ(job.nextRunTime, m_now + 10);
    EXPECT_EQ(m_seen.icon, TrayIconState::Error);
    const std::string reason = "Failed to set " + job.Repository + " as the current working directory: the folder "
                               "does not exist";
    EXPECT_TRUE(Logged("The backup of " + job.Repository + " could not start: " + reason));
    EXPECT_NE(m_seen.errorWindow.find(job.Repository + " Backup operation could not start:\n" + reason),
              std::string::npos);
    EXPECT_TRUE(sink.Messages().empty());

    // The retry fails too: the job waits for its next regular time, and the report goes out.
    m_now += 10;
    ASSERT_TRUE(WaitFor([&] { return job.runState == RunState::Waiting; }));
    Job regular = job;
    ComputeNextRun(regular, false, m_now);
    EXPECT_EQ(job.nextRunTime, regular.nextRunTime);
    ASSERT_TRUE(WaitFor([&] { return sink.Messages().size() == 1; }));
    EXPECT_NE(sink.Messages()[0].data.find(" failed at " + LocalDateTime(m_now) + "\r\n\r\nThe backup of " +
                                           job.Repository + " could not start:\r\n" + reason + "\r\n"),
              std::string::npos)
        << sink.Messages()[0].data;
    EXPECT_TRUE(WaitFor([&] { return Logged("The report has been emailed to owner@x.y"); }));
    EXPECT_TRUE(Calls().empty());
    EXPECT_NE(job.runState, RunState::Stopped);
}

TEST_F(BackupRunTest, QuittingStopsTheRunAndSaysSoInTheRunLog)
{
    InstallEngine(std::string("trap 'echo \"2024-03-01 10:00:09.000 INFO BACKUP_STOP Stopped\"; exit 1' INT\n"
                              "echo '") + kBackupStart + "'\n"
                  "while :; do sleep 0.05; done\n");
    Job& job = Open();
    job.IsScheduled = 1;
    job.PruneEnabled = true;
    job.SendEmail = true;
    job.EmailServer = "127.0.0.1:1";
    ASSERT_TRUE(Launch(job));
    ASSERT_TRUE(WaitFor([&] { return Logged("Backup for /repo at revision 1 started"); }));

    m_run->StopForQuit();
    ASSERT_TRUE(WaitFor([&] { return !m_run->EngineRunning(); }));
    // Nothing follows, nothing is mailed, and the log says how the run ended.
    EXPECT_EQ(Calls().size(), 1u);
    EXPECT_EQ(job.runState, RunState::Stopped);
    EXPECT_FALSE(m_run->RunLogFile().IsOpen());
    const std::string log = RunLogText();
    EXPECT_NE(log.find("INFO BACKUP_STOP Stopped\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" " + m_repository + " Backup operation stopped because MERIDOX was quit\n"), std::string::npos)
        << log;
    EXPECT_FALSE(Logged("Failed to send the email: Couldn't connect to server"));
    EXPECT_EQ(m_sleepLock->released, 1);
}

TEST_F(BackupRunTest, QuittingKillsAnEngineThatIgnoresTheInterrupt)
{
    InstallEngine("trap '' INT\necho started\nwhile :; do sleep 0.05; done\n");
    Job& job = Open();
    ASSERT_TRUE(Launch(job));
    ASSERT_TRUE(WaitFor([&] { return Logged("started"); }));
    m_run->StopForQuit(std::chrono::seconds(1));
    ASSERT_TRUE(WaitFor([&] { return !m_run->EngineRunning(); }));
    EXPECT_EQ(job.runState, RunState::Stopped);
    EXPECT_NE(RunLogText().find("Backup operation stopped because MERIDOX was quit"), std::string::npos);
}

TEST_F(BackupRunTest, ASilentMailServerDoesNotHoldTheRuns)
{
    // A server that takes the connection and never says a word.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent, 4), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);

    InstallEngine("exit 0\n");
    Job& job = Open();
    job.IsScheduled = 1;
    job.ScheduleInterval = 86400;
    job.SendEmail = true;
    job.EmailServer = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    job.EmailTo = "owner@x.y";
    ASSERT_TRUE(Launch(job));
    ASSERT_TRUE(WaitFor([&] { return job.runState == RunState::Waiting; }));
    // The run is over and the next one may start while the report still waits for the
    // server: the run's own thread is never held by it.
    const auto before = std::chrono::steady_clock::now();
    job.nextRunTime = static_cast<int>(std::time(nullptr));
    std::remove(m_calls.c_str());
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == 1 && job.runState == RunState::Waiting; }));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(15));
    EXPECT_FALSE(Logged("Log file " + m_run->RunLogFile().Path() + " has been emailed to owner@x.y"));
    ::close(silent);
}

TEST_F(BackupRunTest, BackUpNowKeepsTheSchedule)
{
    mailtest::SmtpSink sink(mailtest::SinkOptions{});
    InstallEngine("[ \"$cmd\" = backup ] && [ -e '" + (m_root / "fail") + "' ] && { echo '2024-03-01 10:00:01.000 ERROR "
                  "UPLOAD_FAILED Offline'; exit 3; }\nexit 0\n");
    Job& job = Open();
    job.IsScheduled = 1;
    job.ScheduleInterval = 86400;
    job.SendEmail = true;
    job.EmailServer = sink.Url();
    job.EmailTo = "owner@x.y";
    m_run->StartJob(job);
    const int regular = job.nextRunTime;
    ASSERT_GT(regular, std::time(nullptr) + 60);

    // Run now: afterwards the job waits for its regular time again; nothing is mailed.
    m_run->BackUpNow(job);
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == 1 && job.runState == RunState::Waiting; }));
    EXPECT_EQ(job.nextRunTime, regular);
    EXPECT_EQ(job.manualRun, Job::ManualRun::None);

    // A run now that fails is told to the user, is not retried and keeps the schedule.
    testsupport::WriteFile(m_root / "fail", "");
    m_run->BackUpNow(job);
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == 2 && job.runState == RunState::Waiting; }));
    EXPECT_EQ(job.nextRunTime, regular);
    EXPECT_EQ(job.retryCount, 0);
    EXPECT_NE(m_seen.errorWindow.find("ERROR Offline"), std::string::npos);

    // A stopped job runs once and stops again.
    std::remove((m_root / "fail").c_str());
    m_run->StopJob(job);
    m_run->BackUpNow(job);
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == 3 && job.runState == RunState::Stopped; }));
    Turn(std::chrono::milliseconds(300));
    EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(BackupRunTest, RunsRecordWhenTheySucceededAndScheduledOnesTellTheUser)
{
    InstallEngine("[ \"$cmd\" = backup ] && [ -e '" + (m_root / "fail") +
                  "' ] && { echo '2024-03-01 10:00:01.000 ERROR UPLOAD_FAILED Offline'; exit 3; }\n"
                  "echo '2024-03-01 10:00:01.000 INFO PACK_END Packed a.txt (9)'\n"
                  "echo '2024-03-01 10:00:01.000 INFO PACK_END Packed b.txt (9)'\nexit 0\n");
    Job& job = Open();
    job.Name = "docs";
    job.IsScheduled = 1;
    job.ScheduleInterval = 86400;
    job.MaxRetries = 0;
    m_now = std::time(nullptr);
    m_run->StartJob(job);
    // Never backed up: overdue is counted from the first slot, kept until a success.
    EXPECT_EQ(job.ScheduledSince, job.nextRunTime);

    // A scheduled run that fails for good: its time is kept and the user is told.
    testsupport::WriteFile(m_root / "fail", "");
    m_now = job.nextRunTime;
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == 1 && job.runState == RunState::Waiting; }));
    EXPECT_EQ(job.LastFailureTime, m_now);
    EXPECT_EQ(job.LastSuccessTime, 0);
    ASSERT_EQ(m_seen.notices.size(), 1u);
    EXPECT_EQ(m_seen.notices[0], std::make_pair(std::string("docs"), "The scheduled backup of " + m_repository + " failed."));

    // The next one works: stored, and said once.
    std::remove((m_root / "fail").c_str());
    m_now = job.nextRunTime;
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == 2 && job.runState == RunState::Waiting; }));
    EXPECT_EQ(job.LastSuccessTime, m_now);
    EXPECT_EQ(job.ScheduledSince, 0);
    EXPECT_EQ(m_seen.progress.filesDone, 2);
    ASSERT_EQ(m_seen.notices.size(), 2u);
    EXPECT_EQ(m_seen.notices[1].second, "The backup of " + m_repository + " works again.");
    JobList stored;
    LoadJobs(stored);
    EXPECT_EQ(stored[0]->LastSuccessTime, m_now);
    EXPECT_EQ(stored[0]->LastFailureTime, job.LastFailureTime);

    // A run the user asked for is theirs to watch: its failure makes no notice.
    testsupport::WriteFile(m_root / "fail", "");
    m_run->BackUpNow(job);
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == 3 && job.runState == RunState::Waiting; }));
    EXPECT_EQ(m_seen.notices.size(), 2u);
}

TEST_F(BackupRunTest, AnOverdueJobWarnsAtOnceAndThenOnceADay)
{
    Job& job = Open();
    job.IsScheduled = 1;
    job.ScheduleInterval = 86400;
    m_now = std::time(nullptr);
    job.LastSuccessTime = m_now - 3 * 86400;
    m_run->StartJob(job);
    ASSERT_EQ(m_seen.notices.size(), 1u);
    EXPECT_EQ(m_seen.notices[0].second, m_repository + " has not been backed up for 3 days.");
    EXPECT_EQ(m_seen.icon, TrayIconState::Warning);

    m_now += 86400 - 1;
    m_run->Tick();
    EXPECT_EQ(m_seen.notices.size(), 1u) << "not again within the day";
    m_now += 1;
    m_run->Tick();
    EXPECT_EQ(m_seen.notices.size(), 2u);

    // Nobody expects a stopped job to run: no warning.
    m_run->StopJob(job);
    EXPECT_NE(m_seen.icon, TrayIconState::Warning);
}

TEST_F(BackupRunTest, ARunHeldForTheMachineIsNotPolledForAndStopReleasesIt)
{
    InstallEngine("exit 0\n");
    MachineConditions machine{true, false};
    BackupRunServices services;
    services.machineConditions = [&machine] { return machine; };
    Job& job = Open(std::move(services));
    job.OnlyOnMainsPower = true;
    m_run->StartJob(job);  // without schedule: due now
    m_run->Tick();
    EXPECT_EQ(job.heldBy, RunHold::OnBattery);
    EXPECT_TRUE(Logged("Backup of " + m_repository + " postponed: on battery power"));
    // In the tray, only a change of the machine (or the five minutes) brings a tick; on
    // screen, the reason is shown every second like a countdown.
    EXPECT_EQ(m_run->NextTickIn(false), std::chrono::milliseconds(300000));
    EXPECT_LE(m_run->NextTickIn(true), std::chrono::milliseconds(1000));
    Turn(std::chrono::milliseconds(200));
    EXPECT_TRUE(Calls().empty());

    m_run->StopJob(job);
    EXPECT_EQ(job.heldBy, RunHold::None);
    EXPECT_FALSE(m_run->NextTickIn(false).has_value());

    machine = {false, false};
    m_run->StartJob(job);
    ASSERT_TRUE(WaitFor([&] { return Calls().size() == 1 && job.runState == RunState::Stopped; }));
}

TEST_F(BackupRunTest, RunLogsAreTheOwnersAlone)
{
    InstallEngine("exit 0\n");
    const std::string logs = m_repository + "/.tessellor/logs";
    Job& job = Open();
    ASSERT_TRUE(Launch(job));
    ASSERT_TRUE(WaitForRunEnd(job));
    const auto names = testsupport::FolderEntries(logs);
    ASSERT_EQ(names.size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat((logs + "/" + names[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(BackupRunTest, ALineSplitAcrossTicksIsShownOnce)
{
    const std::string release = m_root / "release";
    InstallEngine("printf 'first whole line\\n2024-03-01 10:00:00.000 INFO BACKUP_INDEXING Indexing the "
                  "first '\n"
                  "while [ ! -e '" + release + "' ]; do sleep 0.02; done\n"
                  "printf 'half and the second\\n'\n"
                  "exit 0\n");
    Job& job = Open();
    ASSERT_TRUE(Launch(job));
    // The whole line came with the first half of the next one in the same write; once it
    // is shown, the half has been read too.
    ASSERT_TRUE(WaitFor([&] { return Logged("first whole line"); }));
    testsupport::WriteFile(release, "");
    ASSERT_TRUE(WaitForRunEnd(job));

    // One row, whole; no row with the first half alone.
    std::vector<std::string> indexing;
    for (const auto& message : LogMessages())
        if (message.find("Indexing") != std::string::npos)
            indexing.push_back(message);
    EXPECT_EQ(indexing, std::vector<std::string>{"Indexing the first half and the second"});
    EXPECT_NE(RunLogText().find("INFO BACKUP_INDEXING Indexing the first half and the second\n"), std::string::npos);
}

}  // namespace

TEST_F(BackupRunTest, AScheduleChangedWhileWaitingMovesOnlyAWaitingScheduledJob)
{
    testsupport::ZoneOverride zone("Europe/Berlin");
    m_now = MakeLocalTime(2024, 3, 14, 9, 30, 15);
    const struct {
        const char* what;
        RunState state;
        int scheduled;
        int nextRunAfter;  // the job's next run time after the change
    } cases[] = {
        // Daily at midnight, now every 2 hours from midnight: 10:00 today, not tomorrow.
        {"waiting", RunState::Waiting, 1, static_cast<int>(MakeLocalTime(2024, 3, 14, 10, 0, 0))},
        // Its run comes anyway: as soon as it can, or at the end of the run.
        {"waiting without schedule", RunState::Waiting, 0, 1234},
        {"waiting for a retry", RunState::RetryWaiting, 1, 1234},
        {"running", RunState::Running, 1, 1234},
        {"stopped", RunState::Stopped, 1, 1234},
    };
    Job& job = Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        job.runState = c.state;
        job.IsScheduled = c.scheduled;
        job.ScheduleTime = 0;
        job.ScheduleDays = 127;
        job.nextRunTime = 1234;
        job.ScheduleInterval = 7200;  // was 86400
        m_run->RescheduleJob(job);
        EXPECT_EQ(job.nextRunTime, c.nextRunAfter);
        EXPECT_EQ(job.runState, c.state);
    }
    job.runState = RunState::Stopped;
}
