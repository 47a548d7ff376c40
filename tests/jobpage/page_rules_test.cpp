/*
 * Checks the rules that convert between job settings and the controls on a job page. These cover
 * thread counts against a fixed choice list, text read as numbers, frequency texts against
 * seconds, weekday boxes against a bit mask, and clock times against seconds of the day. A last
 * test decides whether a job's page looks started. Each test walks a table of cases, and where two
 * conversions exist it feeds one's output into the other. Failure messages stream the case input
 * so the failing row is easy to find.
 */
#include "jobpage/page_rules.h"

#include "core/job.h"

#include <gtest/gtest.h>

#include <climits>

TEST(PageRules, ThreadsChoiceShowsOnlyOfferedCounts)
{
    // A count missing from the offered list gets index 0, which reads back as 1 thread. For
    // example, 3 gives index 0 and then 1 thread, while 16 gives index 7 and reads back as 16.
    const struct {
        int threads, index;
    } cases[] = {{1, 0}, {2, 1}, {3, 0}, {16, 7}, {64, 12}, {0, 0}, {-4, 0}, {128, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(ThreadChoiceIndex(c.threads), c.index) << c.threads;
        EXPECT_EQ(ThreadsFromChoice(ThreadChoices()[ThreadChoiceIndex(c.threads)], true),
                  c.index == 0 ? 1 : c.threads)
            << c.threads;
    }
    EXPECT_EQ(ThreadsFromChoice("", false), 1);
    // Thirteen choices make index 12 (64 threads) the last entry.
    EXPECT_EQ(ThreadChoices().size(), 13u);
}

TEST(PageRules, NumbersAreReadLikeAtoi)
{
    // Leading whitespace and one sign are accepted, and reading stops at the first non-digit. So
    // "1e3" gives 1 and "0x10" gives 0. A value too large for int is expected to come back as
    // INT_MAX.
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"250", 250}, {" 250 ", 250}, {"abc", 0},  {"", 0},       {"12kb", 12},  {"-5", -5},
        {"+7", 7},    {"3.9", 3},     {"1e3", 1},  {"0x10", 0},   {"\t42\n", 42}, {"99999999999", INT_MAX},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageNumber(c.text), c.value) << c.text;
}

TEST(PageRules, FrequencyTableBothWays)
{
    const struct {
        int seconds;
        const char* text;
    } table[] = {{1800, "every 30 minutes"}, {3600, "every hour"},     {7200, "every 2 hours"},
                 {10800, "every 3 hours"},   {14400, "every 4 hours"}, {21600, "every 6 hours"},
                 {43200, "every 12 hours"},  {86400, "daily"}};
    // Each row must convert both ways, so the two functions share one table.
    for (const auto& row : table) {
        EXPECT_EQ(FrequencyText(row.seconds), row.text);
        EXPECT_EQ(FrequencySeconds(row.text), row.seconds);
    }
    // A seconds value outside the table gives "Undefined".
    EXPECT_EQ(FrequencyText(5000), "Undefined");
    EXPECT_EQ(FrequencyText(0), "Undefined");
    // Any text not in the table falls back to daily, including a case mismatch such as "Every
    // hour".
    EXPECT_EQ(FrequencySeconds("Undefined"), 86400);
    EXPECT_EQ(FrequencySeconds(""), 86400);
    EXPECT_EQ(FrequencySeconds("Every hour"), 86400);
}

TEST(PageRules, OffersIntervalsAtLeastTheServiceFrequency)
{
    using Texts = std::vector<std::string>;
    const Texts all = {"every 30 minutes", "every hour",     "every 2 hours", "every 3 hours",
                       "every 4 hours",    "every 6 hours", "every 12 hours", "daily"};
    EXPECT_EQ(OfferedFrequencies(0), all);
    EXPECT_EQ(OfferedFrequencies(1800), all);
    // Only entries whose seconds are at least the argument are kept. So 7200 starts at "every 2
    // hours", 7201 starts at "every 3 hours", and anything above 86400 leaves nothing.
    EXPECT_EQ(OfferedFrequencies(7200), Texts(all.begin() + 2, all.end()));
    EXPECT_EQ(OfferedFrequencies(7201), Texts(all.begin() + 3, all.end()));
    EXPECT_EQ(OfferedFrequencies(86400), Texts{"daily"});
    EXPECT_EQ(OfferedFrequencies(86401), Texts{});
}

TEST(PageRules, FrequencySelection)
{
    const auto all = OfferedFrequencies(0);
    const auto fromTwoHours = OfferedFrequencies(7200);
    const std::vector<std::string> daily = {"daily"};
    // The selection is an index into the offered list. An interval found in the list gives its
    // position. An interval not found gives 0. A non-positive interval gives 1, or 0 when only one
    // entry is offered.
    const struct {
        const std::vector<std::string>* offered;
        int interval, selection;
    } cases[] = {
        {&all, 0, 1},           {&all, -5, 1},          {&all, 3600, 1},  {&all, 86400, 7}, {&all, 5000, 0},
        {&fromTwoHours, 3600, 0}, {&fromTwoHours, 43200, 4}, {&fromTwoHours, 0, 1},
        {&daily, 0, 0},         {&daily, 3600, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FrequencySelection(*c.offered, c.interval), c.selection)
            << c.offered->size() << " offered, interval " << c.interval;
    // An empty list has nothing to select and yields -1.
    EXPECT_EQ(FrequencySelection({}, 3600), -1);
    EXPECT_EQ(FrequencySelection({}, 0), -1);
}

TEST(PageRules, DayBoxesAndMask)
{
    // Box i maps to bit i, so the first box is 1 and the seventh is 64. No boxes checked gives the
    // same 127 as all seven.
    const struct {
        DayBoxes boxes;
        int mask;
    } cases[] = {
        {{false, false, false, false, false, false, false}, 127},
        {{true, false, false, false, false, false, false}, 1},
        {{false, false, false, false, false, false, true}, 64},
        {{true, false, true, false, false, false, false}, 5},
        {{true, true, true, true, true, false, false}, 31},
        {{true, true, true, true, true, true, true}, 127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayMaskFromBoxes(c.boxes), c.mask) << c.mask;
    EXPECT_EQ(DayBoxesFromMask(5), (DayBoxes{true, false, true, false, false, false, false}));
    EXPECT_EQ(DayBoxesFromMask(96), (DayBoxes{false, false, false, false, false, true, true}));
    // A mask of 0 yields all boxes unchecked, not the all-days reading of 127.
    EXPECT_EQ(DayBoxesFromMask(0), DayBoxes{});
}

TEST(PageRules, ScheduleTimeAndClock)
{
    // Seconds wrap into one day. 90000 is 86400 + 3600, which gives 1:00:00 and back to 3600. -60
    // wraps to 86340, which gives 23:59:00.
    const struct {
        int seconds;
        int hours, minutes, secs;
        int back;
    } cases[] = {
        {0, 0, 0, 0, 0},          {32400, 9, 0, 0, 32400},   {3661, 1, 1, 1, 3661},
        {86399, 23, 59, 59, 86399}, {90000, 1, 0, 0, 3600}, {-60, 23, 59, 0, 86340},
    };
    for (const auto& c : cases) {
        const ClockTime time = ClockTimeFromSeconds(c.seconds);
        EXPECT_EQ(time.hours, c.hours) << c.seconds;
        EXPECT_EQ(time.minutes, c.minutes) << c.seconds;
        EXPECT_EQ(time.seconds, c.secs) << c.seconds;
        EXPECT_EQ(SecondsFromClockTime(time), c.back) << c.seconds;
    }
}

TEST(PageRules, OnlyAStartedJobsPageLooksStarted)
{
    using Manual = Job::ManualRun;
    // Every state except Stopped looks started, unless the manual run is ThenStop.
    const struct {
        RunState state;
        Manual manual;
        bool started;
    } cases[] = {
        {RunState::Stopped, Manual::None, false},       {RunState::Waiting, Manual::None, true},
        {RunState::Running, Manual::ThenSchedule, true}, {RunState::RetryWaiting, Manual::None, true},
        // A stopped job run once by "Back Up Now".
        {RunState::Waiting, Manual::ThenStop, false},    {RunState::Running, Manual::ThenStop, false},
    };
    for (const auto& c : cases) {
        Job job;
        job.runState = c.state;
        job.manualRun = c.manual;
        EXPECT_EQ(PageLooksStarted(job), c.started) << static_cast<int>(c.state) << " " << static_cast<int>(c.manual);
    }
}
