/*
 * Checks PlanCommandOutput, which turns a command's standard output and standard error lines into
 * timed rows, an ok flag and error text. It takes a clock for lines that carry no timestamp.
 */
#include "run/command_output.h"

#include <gtest/gtest.h>

namespace {

// A fixed clock gives rows for lines without a timestamp a known time.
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
    // Fractional seconds are padded to milliseconds, so 12.5 becomes 12.500. The unparsed line
    // takes the clock's time, and the SNAPSHOT_FILE line yields no row.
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
    // Only the line before the ERROR becomes a row: the error line, the later FATAL line and the
    // standard error line are all left out.
    ASSERT_EQ(plan.rows.size(), 1u);
    EXPECT_EQ(plan.rows[0].second, "before");
}

TEST(CommandOutput, StandardErrorLinesFail)
{
    const CommandOutputPlan plan =
        PlanCommandOutput({"2024-01-02 10:11:12.5 INFO A_B fine"}, {"first problem", "second problem"}, FixedNow);
    EXPECT_FALSE(plan.ok);
    // Each standard error line ends with a newline in the error text and is also added as a row
    // after the output rows.
    EXPECT_EQ(plan.errorText, "first problem\nsecond problem\n");
    ASSERT_EQ(plan.rows.size(), 3u);
    EXPECT_EQ(plan.rows[1], std::make_pair(std::string("09:00:00.000"), std::string("first problem")));
    EXPECT_EQ(plan.rows[2].second, "second problem");
}

}  // namespace
