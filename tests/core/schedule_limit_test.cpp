// What a change of user does to the jobs' intervals, without any window.
#include "core/job_store.h"
#include "core/schedule_limit.h"
#include "core/service_account_writer.h"
#include "core/settings.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

// The result is the smaller of interval and frequency when frequency is positive, and the interval
// unchanged otherwise. For example, 86400 under 7200 gives 7200, 3600 under 7200 stays 3600, and
// 86400 under 0 stays 86400.
TEST(LimitedScheduleInterval, LongerIntervalsShortenToTheServiceFrequency)
{
    struct Case {
        int interval;
        int32_t frequency;
        int expected;
    };
    for (const Case& c : {Case{86400, 7200, 7200}, Case{10800, 7200, 7200}, Case{7200, 7200, 7200},
                          Case{3600, 7200, 3600}, Case{1800, 7200, 1800}, Case{86400, 100000, 86400},
                          // A service without a positive frequency names no limit: the jobs keep
                          // a schedule they can run on.
                          Case{86400, 0, 86400}, Case{3600, -1, 3600}}) {
        EXPECT_EQ(LimitedScheduleInterval(c.interval, c.frequency), c.expected)
            << c.interval << " under " << c.frequency;
    }
}

class ShortenJobIntervalsTest : public testsupport::FreshProfile {};

TEST_F(ShortenJobIntervalsTest, ChangesJobsInMemoryOnlyInListOrder)
{
    JobList jobs;
    // Saving four new jobs in this order gives them keys 1 to 4.
    for (int interval : {86400, 3600, 7200, 43200}) {
        auto job = std::make_unique<Job>();
        job->Repository = "/data/" + std::to_string(interval);
        job->ScheduleInterval = interval;
        SaveJob(jobs, std::move(job));
    }
    // A snapshot of the file, compared after shortening to show that the file stays untouched.
    const std::string storedBefore = PreferencesText();
    ASSERT_NE(storedBefore.find("Job1.ScheduleInterval=86400"), std::string::npos) << storedBefore;

    // The count covers only jobs actually shortened: 86400 and 43200 exceed 7200, while 3600 is
    // below it and 7200 equals it, so the count is 2.
    EXPECT_EQ(ShortenJobIntervals(jobs, 7200), 2);

    std::vector<int> intervals;
    for (const auto& job : jobs)
        intervals.push_back(job->ScheduleInterval);
    EXPECT_EQ(intervals, (std::vector<int>{7200, 3600, 7200, 7200}));
    // Nothing reached the preferences: neither the file nor the loaded store.
    EXPECT_EQ(PreferencesText(), storedBefore);
    EXPECT_EQ(GetIntSetting("Job1.ScheduleInterval", 0), 86400);
    EXPECT_EQ(GetIntSetting("Job4.ScheduleInterval", 0), 43200);

    // The next save of a job stores its new interval.
    SaveJob(jobs, *jobs[0]);
    EXPECT_EQ(GetIntSetting("Job1.ScheduleInterval", 0), 7200);
}

TEST_F(ShortenJobIntervalsTest, NoLimitChangesNothing)
{
    JobList jobs;
    jobs.push_back(std::make_unique<Job>());
    jobs[0]->ScheduleInterval = 86400;
    // A limit of 0 names no limit, so no job changes and the count is 0.
    EXPECT_EQ(ShortenJobIntervals(jobs, 0), 0);
    EXPECT_EQ(jobs[0]->ScheduleInterval, 86400);
}

class AccountChangeTest : public testsupport::FreshProfile {};

TEST_F(AccountChangeTest, EveryJobGetsWhatReadingItWithTheNewAccountGives)
{
    // The old account sets frequency 1800, pruning at 30 and one mail server, so every mail and
    // prune field differs from what the new account brings.
    ServiceAccount before;
    before.defaults.frequency = 1800;
    before.defaults.pruneOlderThan = 30;
    before.defaults.emailServer = "mail.old.example";
    before.defaults.emailPort = 25;
    before.defaults.emailTo = "old@example.com";
    CurrentAccount::Replace(before);
    JobList jobs;
    for (int interval : {86400, 3600}) {
        auto job = std::make_unique<Job>();
        job->ScheduleInterval = interval;
        SaveJob(jobs, std::move(job));
    }
    // Refills the same list, which still holds two jobs, so that they carry the old account's
    // overrides before the change.
    LoadJobs(jobs);
    ASSERT_EQ(jobs.size(), 2u);

    ServiceAccount after;
    after.defaults.frequency = 7200;
    after.defaults.pruneOlderThan = 90;
    after.defaults.emailServer = "mail.new.example";
    after.defaults.emailPort = 587;
    after.defaults.emailUsername = "reports";
    after.defaults.emailPassword = "new mail pw";
    after.defaults.emailFrom = "backup@new.example";
    after.defaults.emailTo = "new@example.com";
    after.defaults.emailSubject = "New report";
    // The returned list names only job 1, whose 86400 is shortened to 7200. Job 2 stays out even
    // though its mail and prune fields are rewritten as well, because its 3600 is under the limit.
    const std::vector<Job*> changed = ApplyAccountToJobs(jobs, after.defaults);
    EXPECT_EQ(changed, (std::vector<Job*>{jobs[0].get()}));

    // The same as a start with the new account reads from the store.
    for (const auto& job : jobs)
        SaveJob(jobs, *job);
    // The account is replaced only after saving, so the stored values come from the applied jobs,
    // and reading them under the new account must give the same fields.
    CurrentAccount::Replace(after);
    JobList read;
    LoadJobs(read);
    ASSERT_EQ(read.size(), 2u);
    const std::vector<int> intervals = {7200, 3600};
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        const Job& applied = *jobs[i];
        const Job& again = *read[i];
        // Job 1's 86400 is limited to 7200 and job 2's 3600 stays, both in memory and after
        // rereading.
        EXPECT_EQ(applied.ScheduleInterval, intervals[i]);
        EXPECT_EQ(again.ScheduleInterval, intervals[i]);
        EXPECT_EQ(applied.EmailServer, "smtp://mail.new.example:587");
        EXPECT_EQ(applied.EmailTo, "new@example.com");
        EXPECT_EQ(applied.PruneAge1, 90);
        EXPECT_EQ(std::make_tuple(applied.PruneEnabled, applied.PruneAge1, applied.PruneInterval2, applied.PruneAge2,
                                  applied.PruneInterval3, applied.PruneAge3),
                  std::make_tuple(again.PruneEnabled, again.PruneAge1, again.PruneInterval2, again.PruneAge2,
                                  again.PruneInterval3, again.PruneAge3));
        EXPECT_EQ(std::make_tuple(applied.SendEmail, applied.SendEmailOnFailure, applied.EmailServer, applied.EmailUser,
                                  applied.EmailPassword, applied.EmailFrom, applied.EmailTo, applied.EmailSubject),
                  std::make_tuple(again.SendEmail, again.SendEmailOnFailure, again.EmailServer, again.EmailUser,
                                  again.EmailPassword, again.EmailFrom, again.EmailTo, again.EmailSubject));
    }
    // This fixture does not reset the account itself, so the test puts back an empty one before it
    // ends.
    CurrentAccount::Replace(ServiceAccount{});
}
