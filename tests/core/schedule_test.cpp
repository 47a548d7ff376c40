#include "core/local_time.h"
#include "core/schedule.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Runs each test in a chosen time zone.
class Schedule : public ::testing::Test {
protected:
    testsupport::ZoneOverride m_zone{"UTC"};

    // Most times in the tables are whole minutes.
    static std::time_t Local(int year, int month, int day, int hour, int minute, int second = 0)
    {
        return MakeLocalTime(year, month, day, hour, minute, second);
    }

    static std::time_t Utc(int year, int month, int day, int hour, int minute)
    {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        return ::timegm(&tm);
    }

    static Job Scheduled(int time, int interval, int days = 127)
    {
        Job job;
        job.ScheduleTime = time;
        job.ScheduleInterval = interval;
        job.ScheduleDays = days;
        return job;
    }
};

}  // namespace

TEST_F(Schedule, CandidatesOfADayStartAtTheScheduleTime)
{
    // 2026-12-15 is a Tuesday.
    struct Case {
        int time, interval, days;
        std::time_t now, expected;
    } cases[] = {
        {32400, 3600, 127, Local(2026, 12, 15, 10, 15), Local(2026, 12, 15, 11, 0)},
        {32400, 3600, 127, Local(2026, 12, 15, 23, 30), Local(2026, 12, 16, 9, 0)},
        {32400, 3600, 127, Local(2026, 12, 15, 8, 0), Local(2026, 12, 15, 9, 0)},
        // "now" itself is too early: the candidate must be at least one second ahead.
        {32400, 3600, 127, Local(2026, 12, 15, 11, 0), Local(2026, 12, 15, 12, 0)},
        {32400, 3600, 127, Local(2026, 12, 15, 10, 59, 59), Local(2026, 12, 15, 11, 0)},
        {32400, 86400, 127, Local(2026, 12, 15, 10, 15), Local(2026, 12, 16, 9, 0)},
        {32400 + 5 * 60 + 7, 1800, 127, Local(2026, 12, 15, 9, 40), Local(2026, 12, 15, 10, 5, 7)},
        // Only Friday (bit 4) ticked: Tuesday to Friday.
        {3600, 3600, 1 << 4, Local(2026, 12, 15, 10, 0), Local(2026, 12, 18, 1, 0)},
        // Only Tuesday ticked, today's runs are over: next Tuesday, seven days on.
        {3600, 86400, 1 << 1, Local(2026, 12, 15, 10, 0), Local(2026, 12, 22, 1, 0)},
        // No day ticked: nothing found.
        {3600, 3600, 0, Local(2026, 12, 15, 10, 0), 0},
    };
    for (const auto& c : cases) {
        Job job = Scheduled(c.time, c.interval, c.days);
        EXPECT_FALSE(ComputeNextRun(job, false, c.now));
        EXPECT_EQ(job.nextRunTime, c.expected) << c.time << " " << c.interval << " " << c.days << " " << c.now;
    }
}

TEST_F(Schedule, NonPositiveIntervalMeansOnceADay)
{
    for (int interval : {0, -5}) {
        Job job = Scheduled(32400, interval);
        ComputeNextRun(job, false, Local(2026, 12, 15, 10, 0));
        EXPECT_EQ(job.nextRunTime, Local(2026, 12, 16, 9, 0));
    }
}

TEST_F(Schedule, RetriesComeTenTwentyThirtySecondsLaterThenTheSchedule)
{
    Job job = Scheduled(32400, 3600);
    job.MaxRetries = 3;
    const std::time_t now = Local(2026, 12, 15, 10, 15);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(ComputeNextRun(job, true, now));
        EXPECT_EQ(job.nextRunTime, now + 10 * i);
        EXPECT_EQ(job.retryCount, i);
    }
    EXPECT_FALSE(ComputeNextRun(job, true, now));
    EXPECT_EQ(job.nextRunTime, Local(2026, 12, 15, 11, 0));
    EXPECT_EQ(job.retryCount, 4);

    Job noRetries = Scheduled(32400, 3600);
    noRetries.MaxRetries = 0;
    EXPECT_FALSE(ComputeNextRun(noRetries, true, now));
    EXPECT_EQ(noRetries.nextRunTime, Local(2026, 12, 15, 11, 0));
}

TEST_F(Schedule, DaylightSavingChangesInARealZone)
{
    m_zone.Use("Europe/Berlin");
    // Spring forward on 2026-03-29: 02:30 does not exist that day and becomes 03:30 CEST.
    Job daily = Scheduled(2 * 3600 + 1800, 86400);
    ComputeNextRun(daily, false, Local(2026, 3, 28, 23, 0));
    EXPECT_EQ(daily.nextRunTime, Utc(2026, 3, 29, 1, 30));

    // Hourly through the spring gap: 01:00 CET is followed by 03:00 CEST, one hour later.
    Job hourly = Scheduled(0, 3600);
    ComputeNextRun(hourly, false, Utc(2026, 3, 29, 0, 30));
    EXPECT_EQ(hourly.nextRunTime, Utc(2026, 3, 29, 1, 0));

    // Fall back on 2026-10-25: after 02:00 CEST comes 02:00 CET, an hour later.
    ComputeNextRun(hourly, false, Utc(2026, 10, 25, 0, 30));
    EXPECT_EQ(hourly.nextRunTime, Utc(2026, 10, 25, 1, 0));

    // Daily at 09:00 across the change stays at 09:00 local time.
    Job nine = Scheduled(9 * 3600, 86400);
    ComputeNextRun(nine, false, Local(2026, 10, 24, 12, 0));
    EXPECT_EQ(nine.nextRunTime, Utc(2026, 10, 25, 8, 0));
}
