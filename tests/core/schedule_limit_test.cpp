// What a change of user does to the jobs' intervals, without any window.
#include "core/job_store.h"
#include "core/schedule_limit.h"
#include "core/settings.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <vector>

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
    for (int interval : {86400, 3600, 7200, 43200}) {
        auto job = std::make_unique<Job>();
        job->Repository = "/data/" + std::to_string(interval);
        job->ScheduleInterval = interval;
        SaveJob(jobs, std::move(job));
    }
    const std::string storedBefore = PreferencesText();
    ASSERT_NE(storedBefore.find("Job1.ScheduleInterval=86400"), std::string::npos) << storedBefore;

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
    EXPECT_EQ(ShortenJobIntervals(jobs, 0), 0);
    EXPECT_EQ(jobs[0]->ScheduleInterval, 86400);
}
