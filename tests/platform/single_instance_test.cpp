/*
 * Checks that one folder admits one running copy. Acquire succeeds once, and a later copy's
 * SignalRunningCopy reaches the first, whose HandlePendingRequests calls the show callback or, for
 * a text, the URL callback. A leftover socket file does not block, and the lock ends with its
 * owner.
 */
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

TEST(SingleInstance, URLsAreHandedToTheRunningCopy)
{
    testsupport::TempFolder dir;
    SingleInstance first(dir / "instance");
    ASSERT_TRUE(first.Acquire());
    std::vector<std::string> urls;
    int shown = 0;
    first.WatchRequests([&] { ++shown; }, [&](const std::string& url) { urls.push_back(url); });

    SingleInstance second(dir / "instance");
    ASSERT_FALSE(second.Acquire());
    EXPECT_TRUE(second.SignalRunningCopy("meridox://open?x=1 y"));
    // Text with a line break is refused by the sender and never reaches the first copy.
    EXPECT_FALSE(second.SignalRunningCopy("two\nlines"));
    first.HandlePendingRequests();
    // A request with a URL goes to the URL callback only.
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(urls, (std::vector<std::string>{"meridox://open?x=1 y"}));
}

TEST(SingleInstance, AStaleSocketOfADeadCopyDoesNotBlock)
{
    testsupport::TempFolder dir;
    // A plain file where the socket lives stands for a copy that died.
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
