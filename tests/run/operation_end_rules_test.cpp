/*
 * Checks the two decisions taken when an engine operation ends. DecideOperationEnd turns an exit
 * code and error text into an outcome, the texts, and whether a check or prune should follow.
 * FinishRunChain, once a chain is over, sets the run state, retry count, next run time, report and
 * prune day, and the tests read the changed job back. The fixture pins the zone and clock so
 * times, days of the year and next scheduled runs are exact.
 */
#include "run/operation_end_rules.h"

#include "core/local_time.h"
#include "core/schedule.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

// A fixed local time: the tests run in a known zone so that days of the year are exact.
class OperationEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Day 74 follows from 31 days of January, 29 of February and 14 of March.
        m_now = MakeLocalTime(2024, 3, 14, 9, 30, 15);  // day 74 of a leap year
        m_job.key = "3";
        m_job.Repository = "/home/u/Documents";
    }

    // The end record starts ten minutes before now with revision 5, so neither the long-backup nor
    // the initial-backup check rule applies unless a test overrides these fields.
    OperationEnd End(OperationKind kind, int exitCode, const std::string& errorText = {}) const
    {
        OperationEnd end;
        end.kind = kind;
        end.exitCode = exitCode;
        end.errorText = errorText;
        end.now = m_now;
        end.backupStartTime = m_now - 600;
        end.lastRevision = 5;
        return end;
    }

    // Built with the fixture, before SetUp runs, so the zone is already in place when SetUp
    // computes m_now, and it holds for the whole test.
    testsupport::ZoneOverride m_zone{"Europe/Berlin"};
    Job m_job;
    std::time_t m_now = 0;
};

TEST_F(OperationEndTest, OutcomeFromErrorsAndExitCode)
{
    struct Case {
        int exitCode;
        std::string errorText;
        OperationOutcome outcome;
        std::string finalError, exitLogLine;
    };
    // Error text takes precedence over the exit code and is kept as the error. Exit 1 with no text
    // counts as aborted and only logs the status. Any other nonzero code without text, negative
    // ones included, fails with the status as the error.
    const Case cases[] = {
        {0, "", OperationOutcome::Succeeded, "", ""},
        {0, "ERROR x\n", OperationOutcome::Failed, "ERROR x\n", ""},
        {1, "ERROR x\n", OperationOutcome::Failed, "ERROR x\n", ""},
        {1, "", OperationOutcome::Aborted, "", "program exited with status code 1"},
        {2, "", OperationOutcome::Failed, "program exited with status code 2", ""},
        {130, "", OperationOutcome::Failed, "program exited with status code 130", ""},
        {-1, "", OperationOutcome::Failed, "program exited with status code -1", ""},
        {3, "FATAL y\n", OperationOutcome::Failed, "FATAL y\n", ""},
    };
    for (const auto& c : cases) {
        const OperationEndDecision d = DecideOperationEnd(m_job, End(OperationKind::Backup, c.exitCode, c.errorText));
        EXPECT_EQ(d.outcome, c.outcome) << c.exitCode << " " << c.errorText;
        EXPECT_EQ(d.errorText, c.finalError) << c.exitCode;
        EXPECT_EQ(d.exitLogLine, c.exitLogLine) << c.exitCode;
    }
}

TEST_F(OperationEndTest, TextsForEachOutcomeAndKind)
{
    // A failed operation gets a short status and an error header stamped with the local time of
    // now and the repository. The failure blocks any follow-up check or prune.
    OperationEndDecision d = DecideOperationEnd(m_job, End(OperationKind::Prune, 2));
    EXPECT_EQ(d.statusMessage, "Prune operation failed");
    EXPECT_EQ(d.errorHeader, "[09:30:15] /home/u/Documents Prune operation returned an error:\n");
    EXPECT_FALSE(d.checkDue);
    EXPECT_FALSE(d.pruneDue);

    // Aborted and successful operations name the repository in the status and have no error
    // header.
    d = DecideOperationEnd(m_job, End(OperationKind::Check, 1));
    EXPECT_EQ(d.statusMessage, "Check operation (/home/u/Documents) was aborted");
    EXPECT_EQ(d.errorHeader, "");

    d = DecideOperationEnd(m_job, End(OperationKind::Backup, 0));
    EXPECT_EQ(d.statusMessage, "Backup operation (/home/u/Documents) successfully completed");
    EXPECT_EQ(d.errorHeader, "");
}

TEST_F(OperationEndTest, CheckAfterLongInitialOrRequestedBackup)
{
    struct Case {
        std::time_t duration;
        int revision;
        bool checkAfterBackup;
        bool due;
        std::string logLine;
    };
    // A backup longer than 604800 s (seven days) needs a check, but exactly seven days does not.
    // Revision 1 marks an initial backup, and when both hold the long-backup line is used. With
    // CheckAfterBackup a later revision is checked without a log line, while revision 0 after a
    // short backup needs nothing.
    const Case cases[] = {
        {604801, 7, false, true, "Running the check command for a long backup job"},
        {604800, 7, false, false, ""},
        {604801, 1, false, true, "Running the check command for a long backup job"},
        {60, 1, false, true, "Running the check command for an initial backup"},
        {60, 1, true, true, "Running the check command for an initial backup"},
        {60, 2, true, true, ""},
        {60, 0, false, false, ""},
    };
    for (const auto& c : cases) {
        m_job.CheckAfterBackup = c.checkAfterBackup;
        OperationEnd end = End(OperationKind::Backup, 0);
        end.backupStartTime = m_now - c.duration;
        end.lastRevision = c.revision;
        const OperationEndDecision d = DecideOperationEnd(m_job, end);
        EXPECT_EQ(d.checkDue, c.due) << c.duration << " " << c.revision;
        EXPECT_EQ(d.checkLogLine, c.logLine) << c.duration << " " << c.revision;
    }

    // Only a successful backup is checked.
    m_job.CheckAfterBackup = true;
    // Exit 0 with error text is a failure, and exit 1 without text is an abort. Neither leads to a
    // check, even for an initial backup with CheckAfterBackup set.
    OperationEnd end = End(OperationKind::Backup, 0, "ERROR e\n");
    end.lastRevision = 1;
    EXPECT_FALSE(DecideOperationEnd(m_job, end).checkDue);
    end = End(OperationKind::Backup, 1);
    end.lastRevision = 1;
    EXPECT_FALSE(DecideOperationEnd(m_job, end).checkDue);
    EXPECT_FALSE(DecideOperationEnd(m_job, End(OperationKind::Check, 0)).checkDue);
    EXPECT_FALSE(DecideOperationEnd(m_job, End(OperationKind::Prune, 0)).checkDue);
}

TEST_F(OperationEndTest, PruneOncePerDayForScheduledJobs)
{
    // The day of the year is local, so the value 74 depends on the zone the fixture pins.
    const int today = LocalDayOfYear(m_now);
    EXPECT_EQ(today, 74);
    struct Case {
        OperationKind kind;
        int exitCode;
        bool pruneEnabled;
        int scheduled;
        int lastPruneDay;
        bool due;
    };
    // A prune follows a successful backup or check when pruning is enabled. An unscheduled job
    // prunes after every such run, while a scheduled one prunes only if the last prune day is not
    // today, 74. A failed or aborted backup, or a prune itself, does not lead to a prune.
    const Case cases[] = {
        {OperationKind::Backup, 0, true, 0, 0, true},
        {OperationKind::Backup, 0, true, 0, 74, true},  // a job without schedule prunes every time
        {OperationKind::Backup, 0, true, 1, 74, false},
        {OperationKind::Backup, 0, true, 1, 73, true},
        {OperationKind::Check, 0, true, 1, 0, true},
        {OperationKind::Check, 0, true, 1, 74, false},
        {OperationKind::Backup, 0, false, 0, 0, false},
        {OperationKind::Backup, 2, true, 0, 0, false},
        {OperationKind::Backup, 1, true, 0, 0, false},
        {OperationKind::Prune, 0, true, 0, 0, false},
    };
    for (const auto& c : cases) {
        m_job.PruneEnabled = c.pruneEnabled;
        m_job.IsScheduled = c.scheduled;
        OperationEnd end = End(c.kind, c.exitCode);
        end.lastPruneDay = c.lastPruneDay;
        EXPECT_EQ(DecideOperationEnd(m_job, end).pruneDue, c.due)
            << OperationKindText(c.kind) << " exit " << c.exitCode << " scheduled " << c.scheduled << " day "
            << c.lastPruneDay;
    }
}

TEST_F(OperationEndTest, UnscheduledOrAbortedRunsStop)
{
    // Without a schedule every outcome ends the chain stopped, with the page stopped and no report
    // even though SendEmail is on. The next run time is left untouched.
    m_job.IsScheduled = 0;
    m_job.SendEmail = true;
    for (auto outcome : {OperationOutcome::Succeeded, OperationOutcome::Failed, OperationOutcome::Aborted}) {
        m_job.nextRunTime = 42;
        const ChainEndDecision d = FinishRunChain(m_job, OperationKind::Backup, outcome, m_now, 0);
        EXPECT_EQ(d.state, RunState::Stopped);
        EXPECT_TRUE(d.pageStopped);
        EXPECT_EQ(d.report, RunReport::None);
        EXPECT_EQ(m_job.nextRunTime, 42);
    }

    // An aborted scheduled run also stops, despite pending retries, instead of waiting for a
    // retry.
    m_job.IsScheduled = 1;
    m_job.retryCount = 2;
    const ChainEndDecision d = FinishRunChain(m_job, OperationKind::Backup, OperationOutcome::Aborted, m_now, 0);
    EXPECT_EQ(d.state, RunState::Stopped);
    EXPECT_TRUE(d.pageStopped);
    EXPECT_EQ(d.report, RunReport::None);
}

TEST_F(OperationEndTest, FailedScheduledBackupIsRetriedThenReported)
{
    m_job.IsScheduled = 1;
    m_job.ScheduleTime = 10 * 3600;
    m_job.ScheduleInterval = 86400;
    m_job.MaxRetries = 3;
    m_job.SendEmail = true;
    m_job.SendEmailOnFailure = true;

    // With MaxRetries 3, each failure waits ten seconds longer than the last, 10, 20 and 30 s
    // after now, and is not reported.
    for (int delay : {10, 20, 30}) {
        const ChainEndDecision d = FinishRunChain(m_job, OperationKind::Backup, OperationOutcome::Failed, m_now, 0);
        EXPECT_EQ(d.state, RunState::RetryWaiting);
        EXPECT_FALSE(d.pageStopped);
        EXPECT_EQ(d.report, RunReport::None);
        EXPECT_EQ(m_job.nextRunTime, m_now + delay);
    }
    // The fourth failure uses up the retries. The counter resets, the failure is reported, and the
    // job waits for its next scheduled time, 10:00 the same day, since now is 09:30:15.
    const ChainEndDecision d = FinishRunChain(m_job, OperationKind::Backup, OperationOutcome::Failed, m_now, 0);
    EXPECT_EQ(d.state, RunState::Waiting);
    EXPECT_EQ(d.report, RunReport::Failure);
    EXPECT_EQ(m_job.retryCount, 0);
    EXPECT_EQ(m_job.nextRunTime, MakeLocalTime(2024, 3, 14, 10, 0, 0));
}

TEST_F(OperationEndTest, FailedFollowUpIsNotRetried)
{
    m_job.IsScheduled = 1;
    m_job.ScheduleTime = 10 * 3600;
    m_job.SendEmail = true;
    m_job.SendEmailOnFailure = true;
    // A failed check or prune is reported at once and leaves the retry counter at zero, whereas a
    // failed backup is retried first.
    for (auto kind : {OperationKind::Check, OperationKind::Prune}) {
        m_job.retryCount = 0;
        const ChainEndDecision d = FinishRunChain(m_job, kind, OperationOutcome::Failed, m_now, 0);
        EXPECT_EQ(d.state, RunState::Waiting) << OperationKindText(kind);
        EXPECT_EQ(d.report, RunReport::Failure) << OperationKindText(kind);
        EXPECT_EQ(m_job.retryCount, 0);
    }
}

TEST_F(OperationEndTest, ReportFollowsTheMailSettings)
{
    struct Case {
        bool sendEmail, onFailure;
        OperationOutcome outcome;
        RunReport report;
    };
    // SendEmail gates every report. With it on, SendEmailOnFailure chooses between reporting only
    // successes (off) and only failures (on).
    const Case cases[] = {
        {true, false, OperationOutcome::Succeeded, RunReport::Success},
        {true, false, OperationOutcome::Failed, RunReport::None},
        {true, true, OperationOutcome::Succeeded, RunReport::None},
        {true, true, OperationOutcome::Failed, RunReport::Failure},
        {false, false, OperationOutcome::Succeeded, RunReport::None},
        {false, true, OperationOutcome::Failed, RunReport::None},
    };
    // MaxRetries 0 makes the first failure final, so each failed case reaches the report step at
    // once.
    for (const auto& c : cases) {
        m_job.IsScheduled = 1;
        m_job.MaxRetries = 0;
        m_job.retryCount = 0;
        m_job.SendEmail = c.sendEmail;
        m_job.SendEmailOnFailure = c.onFailure;
        const ChainEndDecision d = FinishRunChain(m_job, OperationKind::Backup, c.outcome, m_now, 0);
        EXPECT_EQ(d.state, RunState::Waiting);
        EXPECT_EQ(d.report, c.report) << c.sendEmail << c.onFailure << static_cast<int>(c.outcome);
    }
}

TEST_F(OperationEndTest, OnlyASuccessfulPruneMarksTheDay)
{
    m_job.IsScheduled = 0;
    // The last argument is the current prune day. A successful prune replaces it with today, 74,
    // and every other end shown here returns it unchanged, 12.
    EXPECT_EQ(FinishRunChain(m_job, OperationKind::Prune, OperationOutcome::Succeeded, m_now, 12).lastPruneDay, 74);
    EXPECT_EQ(FinishRunChain(m_job, OperationKind::Prune, OperationOutcome::Failed, m_now, 12).lastPruneDay, 12);
    EXPECT_EQ(FinishRunChain(m_job, OperationKind::Prune, OperationOutcome::Aborted, m_now, 12).lastPruneDay, 12);
    EXPECT_EQ(FinishRunChain(m_job, OperationKind::Backup, OperationOutcome::Succeeded, m_now, 12).lastPruneDay, 12);
    // The day is local: one second before midnight of the year's last day is day 366.
    EXPECT_EQ(LocalDayOfYear(MakeLocalTime(2024, 12, 31, 23, 59, 59)), 366);
    // The next second starts the year again at day 1.
    EXPECT_EQ(LocalDayOfYear(MakeLocalTime(2025, 1, 1, 0, 0, 0)), 1);
}

}  // namespace
