#include "mainwindow/command_output.h"
#include "mainwindow/local_time.h"
#include "mainwindow/log_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <random>

namespace {

TEST(LogRowStore, KeepsTheNewest9000After10001Rows)
{
    LogRowStore rows;
    for (int i = 1; i <= 10000; ++i) {
        rows.Append("t", "row " + std::to_string(i));
        EXPECT_EQ(rows.ApplyLimit(), 0u);
    }
    rows.Append("t", "row 10001");
    EXPECT_EQ(rows.ApplyLimit(), 1001u);
    ASSERT_EQ(rows.Size(), 9000u);
    EXPECT_EQ(rows.Row(0).message, "row 1002");
    EXPECT_EQ(rows.Row(8999).message, "row 10001");
}

TEST(LogRowStore, WidestFollowsTheRowsHeld)
{
    // Against a plain maximum over the held rows, through appends, trims and clears.
    std::mt19937 random(7);
    LogRowStore rows(60, 40);
    for (int step = 0; step < 5000; ++step) {
        const int action = static_cast<int>(random() % 100);
        if (action < 85) {
            rows.Append("t", "m", static_cast<int>(random() % 500));
            rows.ApplyLimit();
        } else if (action < 98) {
            rows.RemoveOldest(random() % 7);
        } else {
            rows.Clear();
        }
        int widest = 0;
        for (size_t i = 0; i < rows.Size(); ++i)
            widest = std::max(widest, rows.Row(i).width);
        ASSERT_EQ(rows.WidestMessage(), widest) << "step " << step;
    }
}

TEST(LogRowStore, CopyTextOfChosenRowsOrAll)
{
    LogRowStore rows;
    rows.Append("10:00:00.000", "first");
    rows.Append("10:00:01.000", "second\nline");
    rows.Append("10:00:02.000", "third");
    EXPECT_EQ(rows.CopyText({0, 2}), "10:00:00.000    first\r\n10:00:02.000    third\r\n");
    EXPECT_EQ(rows.CopyText({}),
              "10:00:00.000    first\r\n10:00:01.000    second\nline\r\n10:00:02.000    third\r\n");
}

TEST(LogTime, EngineTimesGetThreeDecimals)
{
    const struct {
        const char* engine;
        const char* shown;
    } cases[] = {
        {"10:11:12.5", "10:11:12.500"},
        {"10:11:12.12", "10:11:12.120"},
        {"10:11:12.123", "10:11:12.123"},
        {"10:11:12.1234", "10:11:12.1234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PadEngineTime(c.engine), c.shown) << c.engine;
}

TEST(LogTime, LocalTimeWithMilliseconds)
{
    const auto when =
        std::chrono::system_clock::from_time_t(MakeLocalTime(2024, 3, 5, 7, 8, 9)) + std::chrono::milliseconds(45);
    EXPECT_EQ(FormatLogTime(when), "07:08:09.045");
}

std::string FixedNow()
{
    return "09:00:00.000";
}

TEST(CommandOutput, RowsSkipsAndErrors)
{
    const std::vector<std::string> output = {
        "2024-01-02 10:11:12.5 INFO REPOSITORY_SET Repository set to /data",
        "plain text",
        "2024-01-02 10:11:13.25 INFO SNAPSHOT_FILE a/b.txt",
        "2024-01-02 10:11:14.125 INFO STORAGE_CREATED Storage created",
    };
    const CommandOutputPlan plan = PlanCommandOutput(output, {}, FixedNow);
    EXPECT_TRUE(plan.ok);
    EXPECT_TRUE(plan.errorText.empty());
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"10:11:12.500", "Repository set to /data"},
        {"09:00:00.000", "plain text"},
        {"10:11:14.125", "Storage created"},
    };
    EXPECT_EQ(plan.rows, rows);
}

TEST(CommandOutput, FirstErrorLineStopsTheWalk)
{
    const std::vector<std::string> output = {
        "2024-01-02 10:11:12.5 INFO A_B before",
        "2024-01-02 10:11:12.6 ERROR STORAGE_FAIL cannot reach the storage",
        "2024-01-02 10:11:12.7 FATAL LATER never shown",
    };
    const CommandOutputPlan plan = PlanCommandOutput(output, {"stderr line"}, FixedNow);
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errorText, "ERROR cannot reach the storage");
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_EQ(plan.rows[0].second, "before");
}

TEST(CommandOutput, StandardErrorLinesFail)
{
    const CommandOutputPlan plan =
        PlanCommandOutput({"2024-01-02 10:11:12.5 INFO A_B fine"}, {"first problem", "second problem"}, FixedNow);
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errorText, "first problem\nsecond problem\n");
    ASSERT_EQ(plan.rows.size(), 3u);
    EXPECT_EQ(plan.rows[1], std::make_pair(std::string("09:00:00.000"), std::string("first problem")));
    EXPECT_EQ(plan.rows[2].second, "second problem");
}

}  // namespace
