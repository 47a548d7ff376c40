/*
 * Tests GaugePositionFor against a range of 1000. Progress in [0, 1] maps to a truncated position
 * (0.4567 gives 456, 1.0 gives 1000), while negative values, values above 1, NaN and infinity give
 * no position, which the test name calls a pulse.
 */
#include "engine/progress_gauge.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

struct GaugeCase {
    float progress;
    std::optional<int> position;
};

class GaugePosition : public ::testing::TestWithParam<GaugeCase> {};

TEST_P(GaugePosition, FractionOrPulse)
{
    EXPECT_EQ(GaugePositionFor(GetParam().progress, 1000), GetParam().position) << GetParam().progress;
}

INSTANTIATE_TEST_SUITE_P(Cases, GaugePosition,
                         ::testing::Values(GaugeCase{-1.0f, std::nullopt}, GaugeCase{-0.001f, std::nullopt},
                                           GaugeCase{0.0f, 0}, GaugeCase{0.4567f, 456}, GaugeCase{0.5f, 500},
                                           GaugeCase{1.0f, 1000}, GaugeCase{1.001f, std::nullopt},
                                           GaugeCase{std::numeric_limits<float>::quiet_NaN(), std::nullopt},
                                           GaugeCase{std::numeric_limits<float>::infinity(), std::nullopt}));

}  // namespace
