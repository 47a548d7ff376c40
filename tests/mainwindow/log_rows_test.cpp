/*
 * Checks LogRowStore on its own: trimming at its limit, the widest-message figure as rows come and
 * go, and the text of copied rows.
 */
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
    // Up to 10000 rows nothing is trimmed; the 10001st makes ApplyLimit drop the 1001 oldest rows,
    // leaving 9000.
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
    // Each row is its time, four blanks, its message and CR LF; a newline inside a message stays,
    // and an empty list copies every row.
    EXPECT_EQ(rows.CopyText({0, 2}), "10:00:00.000    first\r\n10:00:02.000    third\r\n");
    EXPECT_EQ(rows.CopyText({}),
              "10:00:00.000    first\r\n10:00:01.000    second\nline\r\n10:00:02.000    third\r\n");
}

}  // namespace
