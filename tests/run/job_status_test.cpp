/*
 * Checks the status texts and overdue rules that follow from a job's schedule: the longest gap
 * between scheduled runs, when a job counts as overdue, and how span, last-backup and progress
 * lines read. It also covers the tray summary over a job list and whether a folder is the
 * repository of a running job. Each test builds jobs through Scheduled and compares results
 * against fixed expected values, so the cases act as a specification of these rules.
 */
#include "run/job_status.h"

#include "core/local_time.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

constexpr long long kHour = 3600;
constexpr long long kDay = 86400;

// Builds a job that is scheduled and, by default, waiting. days is a bit mask of weekdays, time is
// the first run's offset in seconds after local midnight, and interval is the number of seconds
// between runs within a day.
Job Scheduled(int days, int time, int interval, RunState state = RunState::Waiting)
{
    Job job;
    job.IsScheduled = 1;
    job.ScheduleDays = days;
    job.ScheduleTime = time;
    job.ScheduleInterval = interval;
    job.runState = state;
    return job;
}

// All seven day bits are set. With 0x1f the low five bits are Monday to Friday, and the Sunday
// case below uses 64, the seventh bit.
constexpr int kEveryDay = 127;
constexpr int kWorkdays = 0x1f;  // Monday to Friday

TEST(JobStatus, LongestGapOfASchedule)
{
    const struct {
        const char* what;
        Job job;
        long long gap;
    } cases[] = {
        {"daily", Scheduled(kEveryDay, 2 * kHour, 86400), kDay},
        {"hourly from nine: the night", Scheduled(kEveryDay, 9 * kHour, 3600), 10 * kHour},
        {"every 30 minutes from midnight", Scheduled(kEveryDay, 0, 1800), 1800},
        {"workdays: the weekend", Scheduled(kWorkdays, 8 * kHour, 86400), 3 * kDay},
        {"Sundays only", Scheduled(64, 8 * kHour, 86400), 7 * kDay},
        {"no day at all", Scheduled(0, 0, 3600), 7 * kDay},
    };
    // The gap is the longest stretch without a run. Hourly from 09:00 runs last at 23:00 and next
    // at 09:00, which is 10 hours. Workday runs leave Friday to Monday, 3 days. An empty day mask
    // yields a full week.
    for (const auto& c : cases)
        EXPECT_EQ(LongestScheduleGap(c.job), c.gap) << c.what;
}

TEST(JobStatus, OverdueAtItsBoundaries)
{
    const std::time_t now = 1'800'000'000;
    const struct {
        const char* what;
        Job job;
        long long allowed;  // the age of the last success that is still fine
    } cases[] = {
        {"daily: twice the interval", Scheduled(kEveryDay, 2 * kHour, 86400), 2 * kDay},
        {"hourly from nine: the night and an hour", Scheduled(kEveryDay, 9 * kHour, 3600), 11 * kHour},
        {"every 30 minutes all day: an hour", Scheduled(kEveryDay, 0, 1800), 3600},
        {"workdays: the weekend and a day", Scheduled(kWorkdays, 8 * kHour, 86400), 4 * kDay},
    };
    // Each case is copied so its job can be changed. In every case the allowed age is the longest
    // gap plus one interval: daily is 1 day + 1 day, hourly is 10 h + 1 h, every 30 minutes is
    // 1800 + 1800 s, and workdays is 3 days + 1 day. One second more makes the job overdue.
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        c.job.LastSuccessTime = now - c.allowed;
        EXPECT_FALSE(Overdue(c.job, now).overdue);
        c.job.LastSuccessTime = now - c.allowed - 1;
        const OverdueState state = Overdue(c.job, now);
        EXPECT_TRUE(state.overdue);
        // days counts the whole days of the age, rounded down: 11 h + 1 s gives 0, and 4 days + 1
        // s gives 4.
        EXPECT_EQ(state.days, (c.allowed + 1) / kDay);
    }
}

TEST(JobStatus, NeverSucceededStoppedAndClockGoingBack)
{
    const std::time_t now = 1'800'000'000;
    Job job = Scheduled(kEveryDay, 2 * kHour, 86400);
    // Never backed up: overdue a day after it was first armed.
    job.ScheduledSince = now - kDay;
    EXPECT_FALSE(Overdue(job, now).overdue);
    job.ScheduledSince = now - kDay - 1;
    EXPECT_TRUE(Overdue(job, now).overdue);
    // A ScheduledSince of 0 means no start time is known, so a job that never succeeded is not
    // judged overdue.
    job.ScheduledSince = 0;
    EXPECT_FALSE(Overdue(job, now).overdue);

    // A success "in the future": the clock went back; nothing is overdue.
    job.LastSuccessTime = now + 10 * kDay;
    EXPECT_FALSE(Overdue(job, now).overdue);

    // Nobody expects a stopped or unscheduled job to run.
    job.LastSuccessTime = now - 30 * kDay;
    EXPECT_TRUE(Overdue(job, now).overdue);
    job.runState = RunState::Stopped;
    EXPECT_FALSE(Overdue(job, now).overdue);
    job.runState = RunState::Waiting;
    job.IsScheduled = 0;
    EXPECT_FALSE(Overdue(job, now).overdue);
}

TEST(JobStatus, Spans)
{
    // Minutes round up, so 61 s reads as 2 min. Hours keep their remaining minutes, while days
    // drop everything below a day, as 3 days and 5 s shows.
    const std::pair<long long, const char*> cases[] = {
        {0, "0 s"},         {45, "45 s"},         {60, "1 min"},          {61, "2 min"},
        {29 * 60, "29 min"}, {3600, "1 h"},        {3 * 3600 + 300, "3 h 5 min"}, {kDay, "1 day"},
        {3 * kDay + 5, "3 days"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(SpanText(seconds), text) << seconds;
}

TEST(JobStatus, TheLastBackupLine)
{
    // The zone is pinned so the local dates and weekday names below come out the same on every
    // machine.
    testsupport::ZoneOverride zone("Europe/Berlin");
    // Wednesday 2026-12-16, 15:00 local time.
    const std::time_t now = MakeLocalTime(2026, 12, 16, 15, 0, 0);
    Job job = Scheduled(kEveryDay, 0, 1800);
    job.runState = RunState::Stopped;
    // The job has no LastSuccessTime yet. While it is stopped, neither this line nor the ones in
    // the loop below get a next-run part.
    EXPECT_EQ(LastBackupLine(job, now), "Last backup: never");

    // Successes today and yesterday are named as such, one earlier in the past week by weekday,
    // and one a full week before now by date.
    const struct {
        std::time_t last;
        const char* shown;
    } whens[] = {
        {MakeLocalTime(2026, 12, 16, 14, 2, 0), "today 14:02"},
        {MakeLocalTime(2026, 12, 15, 23, 59, 0), "yesterday 23:59"},
        {MakeLocalTime(2026, 12, 13, 8, 0, 0), "Sunday 08:00"},
        {MakeLocalTime(2026, 12, 9, 8, 0, 0), "2026-12-09 08:00"},
    };
    for (const auto& w : whens) {
        job.LastSuccessTime = w.last;
        EXPECT_EQ(LastBackupLine(job, now), std::string("Last backup: ") + w.shown);
    }

    job.LastSuccessTime = MakeLocalTime(2026, 12, 16, 14, 2, 0);
    job.runState = RunState::Waiting;
    job.nextRunTime = static_cast<int>(now + 29 * 60);
    EXPECT_EQ(LastBackupLine(job, now), "Last backup: today 14:02 \xc2\xb7 next in 29 min");
    // A next run equal to now reads as due now instead of a span.
    job.nextRunTime = static_cast<int>(now);
    EXPECT_EQ(LastBackupLine(job, now), "Last backup: today 14:02 \xc2\xb7 due now");
    // While running, the next-run part gives way to the running note.
    job.runState = RunState::Running;
    EXPECT_EQ(LastBackupLine(job, now), "Last backup: today 14:02 \xc2\xb7 backing up now");

    // Every 30 minutes, last success three days ago: overdue, and said so.
    job.runState = RunState::Waiting;
    // The 30-minute schedule allows an hour, so three days is overdue. Three days before Wednesday
    // 15:00 is Sunday 15:00, and the overdue note follows the next-run part.
    job.LastSuccessTime = now - 3 * kDay;
    job.nextRunTime = static_cast<int>(now + 600);
    EXPECT_EQ(LastBackupLine(job, now),
              "Last backup: Sunday 15:00 \xc2\xb7 next in 10 min \xc2\xb7 not backed up for 3 days");
}

TEST(JobStatus, ProgressLines)
{
    const struct {
        RunProgress progress;
        const char* line;
    } cases[] = {
        {{}, "Starting\xe2\x80\xa6"},
        {ProgressFromTransfer("12.34MB/s 00:01:05", 0.456, 120), "45 % \xc2\xb7 12.34MB/s \xc2\xb7 00:01:05 left \xc2\xb7 120 files"},
        {ProgressFromTransfer("800KB/s", 1.0, 1), "100 % \xc2\xb7 800KB/s \xc2\xb7 1 file"},
        {ProgressFromTransfer("", -1, 7), "7 files"},
    };
    // An empty progress reads as starting. The fraction is cut to a whole percent, so 0.456 gives
    // 45 %. The transfer text splits into speed and time left, a negative fraction drops the
    // percent, and one file takes the singular.
    for (const auto& c : cases)
        EXPECT_EQ(ProgressLine(c.progress), c.line);
}

TEST(JobStatus, TheTraySummary)
{
    const std::time_t now = 1'800'000'000;
    JobList jobs;
    // Each added job runs hourly from midnight, so an age above two hours is overdue. The returned
    // pointer stays valid because the list holds unique_ptrs.
    auto add = [&](const char* name, RunState state, long long lastSuccess) {
        auto job = std::make_unique<Job>(Scheduled(kEveryDay, 0, 3600, state));
        job->Name = name;
        job->LastSuccessTime = lastSuccess;
        jobs.push_back(std::move(job));
        return jobs.back().get();
    };
    EXPECT_EQ(TrayStatusLine(jobs, now, nullptr), "No backups scheduled");
    add("alpha", RunState::Stopped, 0);
    // A stopped job does not count as scheduled for the summary.
    EXPECT_EQ(TrayStatusLine(jobs, now, nullptr), "No backups scheduled");
    Job* beta = add("beta", RunState::Waiting, now - 600);
    EXPECT_EQ(TrayStatusLine(jobs, now, nullptr), "All backups up to date");
    // A failure newer than the last success turns the summary into a failure line.
    beta->LastFailureTime = now - 60;
    EXPECT_EQ(TrayStatusLine(jobs, now, nullptr), "beta: last backup failed");
    add("gamma", RunState::Waiting, now - 3 * kDay);
    add("delta", RunState::Waiting, now - 2 * kDay);
    // Both new jobs are overdue. The line names gamma, the older of the two, and takes the place
    // of beta's failure line.
    EXPECT_EQ(TrayStatusLine(jobs, now, nullptr), "gamma: last backup 3 days ago");
    beta->runState = RunState::Running;
    const RunProgress progress = ProgressFromTransfer("1MB/s 00:00:09", 0.45, 3);
    // While a job runs, the summary names it with the given progress's whole percent.
    EXPECT_EQ(TrayStatusLine(jobs, now, &progress), "Backing up beta\xe2\x80\xa6 45 %");
}

TEST(JobStatus, AFolderBeingBackedUp)
{
    JobList jobs;
    // Only the running job's folder matches. Trailing slashes are ignored on both sides, while a
    // prefix of a folder name, a parent folder or an empty path does not match.
    for (const auto& [folder, state] : {std::pair{"/home/u/Photos", RunState::Waiting},
                                        std::pair{"/home/u/Documents/", RunState::Running}}) {
        auto job = std::make_unique<Job>();
        job->Repository = folder;
        job->runState = state;
        jobs.push_back(std::move(job));
    }
    const struct {
        const char* folder;
        bool backedUp;
    } cases[] = {
        {"/home/u/Documents", true}, {"/home/u/Documents//", true}, {"/home/u/Photos", false},
        {"/home/u/Doc", false},      {"/home/u", false},            {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderBeingBackedUp(jobs, c.folder), c.backedUp) << c.folder;
}

}  // namespace
