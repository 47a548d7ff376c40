#include "desktop/tray_state.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = StatusIndicator::Clock;

const Clock::time_point kStart = Clock::time_point{} + 1000h;

TEST(StatusIndicator, BusyAnimatesOnEveryTick)
{
    StatusIndicator indicator;
    indicator.Request(TrayIconState::Busy);
    std::vector<TrayPicture> shown;
    for (int i = 0; i < 5; ++i) {
        const auto step = indicator.Advance(kStart);
        ASSERT_TRUE(step.picture.has_value()) << i;
        shown.push_back(*step.picture);
    }
    const std::vector<TrayPicture> expected = {TrayPicture::Idle, TrayPicture::Moving, TrayPicture::Idle,
                                               TrayPicture::Moving, TrayPicture::Idle};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(indicator.FrameIndex(), 1);
}

TEST(StatusIndicator, ScheduledKeepsTheFrameTheAnimationReached)
{
    StatusIndicator indicator;
    indicator.Request(TrayIconState::Busy);
    indicator.Advance(kStart);  // frame 0 shown, 1 next
    indicator.Request(TrayIconState::Scheduled);
    const auto step = indicator.Advance(kStart);
    ASSERT_TRUE(step.picture.has_value());
    EXPECT_EQ(*step.picture, TrayPicture::Moving);
    // Entered once: later ticks leave the picture alone.
    EXPECT_FALSE(indicator.Advance(kStart).picture.has_value());
    EXPECT_EQ(indicator.Applied(), TrayIconState::Scheduled);
}

TEST(StatusIndicator, PictureChangesOnlyWhenAStateIsEntered)
{
    const struct {
        TrayIconState state;
        TrayPicture picture;
    } cases[] = {
        {TrayIconState::Error, TrayPicture::Error},
        {TrayIconState::Idle, TrayPicture::Idle},
        {TrayIconState::Scheduled, TrayPicture::Idle},
    };
    for (const auto& c : cases) {
        StatusIndicator indicator;
        if (c.state == TrayIconState::Idle) {  // idle at first: leave it once to enter it again
            indicator.Request(TrayIconState::Error);
            indicator.Advance(kStart);
        }
        indicator.Request(c.state);
        const auto first = indicator.Advance(kStart);
        ASSERT_TRUE(first.picture.has_value()) << static_cast<int>(c.state);
        EXPECT_EQ(*first.picture, c.picture);
        indicator.Request(c.state);
        EXPECT_FALSE(indicator.Advance(kStart).picture.has_value()) << static_cast<int>(c.state);
    }
    // Idle requested while idle: nothing to put up.
    StatusIndicator idle;
    EXPECT_FALSE(idle.Advance(kStart).picture.has_value());
}

TEST(StatusIndicator, TicksOnlyWhileSomethingIsToDo)
{
    StatusIndicator indicator;
    // Idle with nothing shown: no tick at all.
    EXPECT_FALSE(indicator.NextTickIn(kStart).has_value());
    // A message: one tick when it has stood its time.
    indicator.NoteMessage(kStart);
    ASSERT_TRUE(indicator.NextTickIn(kStart + 4s).has_value());
    EXPECT_EQ(*indicator.NextTickIn(kStart + 4s), 6s + 1ms);
    EXPECT_TRUE(indicator.Advance(kStart + 10s + 1ms).clearMessage);
    EXPECT_FALSE(indicator.NextTickIn(kStart + 10s + 1ms).has_value());
    // A backup animates every 250 ms, and the picture after it comes on the next tick.
    indicator.Request(TrayIconState::Busy);
    EXPECT_EQ(*indicator.NextTickIn(kStart + 11s), 250ms);
    indicator.Advance(kStart + 11s);
    indicator.Request(TrayIconState::Scheduled);
    EXPECT_EQ(*indicator.NextTickIn(kStart + 12s), 250ms);
    indicator.Advance(kStart + 12s);
    EXPECT_FALSE(indicator.NextTickIn(kStart + 13s).has_value());
}

TEST(StatusIndicator, MessageClearedAfterTenSecondsUnlessBusy)
{
    StatusIndicator indicator;
    indicator.NoteMessage(kStart);
    EXPECT_FALSE(indicator.Advance(kStart + 10s).clearMessage);
    EXPECT_TRUE(indicator.Advance(kStart + 10s + 250ms).clearMessage);
    // Cleared once: nothing more to do until the next message.
    EXPECT_FALSE(indicator.Advance(kStart + 30s).clearMessage);

    // While busy a message stays, for minutes; once the backup is over it goes.
    indicator.NoteMessage(kStart + 30s);
    indicator.Request(TrayIconState::Busy);
    EXPECT_FALSE(indicator.Advance(kStart + 30min).clearMessage);
    indicator.Request(TrayIconState::Idle);
    EXPECT_TRUE(indicator.Advance(kStart + 30min + 250ms).clearMessage);
}

}  // namespace
