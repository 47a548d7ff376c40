/*
 * Checks that LocalTimeOfDayMillis formats a local time as hours, minutes, seconds and three-digit
 * milliseconds.
 */
#include "core/local_time.h"

#include <gtest/gtest.h>

TEST(LocalTime, TimeOfDayWithMilliseconds)
{
    const auto when =
        std::chrono::system_clock::from_time_t(MakeLocalTime(2024, 3, 5, 7, 8, 9)) + std::chrono::milliseconds(45);
    EXPECT_EQ(LocalTimeOfDayMillis(when), "07:08:09.045");
}

