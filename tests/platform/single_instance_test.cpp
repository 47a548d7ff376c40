#include "platform/single_instance.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using platform::SingleInstance;

TEST(SingleInstance, SecondCopyIsRefusedAndReachesTheFirst)
{
    testsupport::TempFolder dir;
    SingleInstance first(dir / "instance");
    ASSERT_TRUE(first.Acquire());
    int shown = 0;
    first.WatchRequests([&] { ++shown; });

    SingleInstance second(dir / "instance");
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(second.SignalRunningCopy());
    first.HandlePendingRequests();
    EXPECT_EQ(shown, 1);
}

TEST(SingleInstance, AStaleSocketOfADeadCopyDoesNotBlock)
{
    testsupport::TempFolder dir;
    testsupport::WriteFile(dir / "instance/instance.sock", "left over");
    SingleInstance copy(dir / "instance");
    EXPECT_TRUE(copy.Acquire());
    EXPECT_TRUE(copy.SignalRunningCopy());  // its own socket answers now
}

TEST(SingleInstance, LockIsFreedWhenTheFirstCopyEnds)
{
    testsupport::TempFolder dir;
    {
        SingleInstance first(dir / "instance");
        ASSERT_TRUE(first.Acquire());
    }
    SingleInstance next(dir / "instance");
    EXPECT_TRUE(next.Acquire());
}
