#include "platform/child_process.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <poll.h>

using platform::ChildProcess;
using platform::RunAndCapture;
using Stream = platform::ChildProcess::Stream;

TEST(ChildProcess, ArgumentsArriveUnsplitAndUnquoted)
{
    const auto run = RunAndCapture({"/bin/sh", "-c", "printf '[%s]' \"$@\"", "sh", "a b", "\"q\"", "", "$HOME;x"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "[a b][\"q\"][][$HOME;x]");
}

TEST(ChildProcess, CollectsBothStreamsAndTheExitCode)
{
    const auto run = RunAndCapture({"/bin/sh", "-c", "echo out; echo err >&2; exit 7"});
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(run.output, "out\n");
    EXPECT_EQ(run.error, "err\n");
}

TEST(ChildProcess, MissingProgramFailsToStart)
{
    const auto run = RunAndCapture({"/nonexistent/engine"});
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_NE(run.startError.find("No such file"), std::string::npos) << run.startError;
}

TEST(ChildProcess, InterruptReachesTheChild)
{
    ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "trap 'echo caught; exit 1' INT; echo ready; while :; do sleep 0.05; done"}));
    std::string out;
    while (out.find("ready") == std::string::npos) {
        pollfd p{child.Fd(Stream::Output), POLLIN, 0};
        ::poll(&p, 1, 5000);
        child.ReadAvailable(Stream::Output, out, 100);
    }
    EXPECT_TRUE(child.Interrupt());
    EXPECT_EQ(child.Wait(), 1);
    while (!child.AtEnd(Stream::Output)) {
        pollfd p{child.Fd(Stream::Output), POLLIN, 0};
        ::poll(&p, 1, 5000);
        child.ReadAvailable(Stream::Output, out, 100);
    }
    EXPECT_EQ(out, "ready\ncaught\n");
}

TEST(ChildProcess, ReadsAreBoundedByTheGivenSize)
{
    ChildProcess child;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "head -c 20000 /dev/zero"}));
    child.Wait();
    std::string out;
    EXPECT_EQ(child.ReadAvailable(Stream::Output, out, 8191), 8191u);
    EXPECT_FALSE(child.AtEnd(Stream::Output));
    while (child.ReadAvailable(Stream::Output, out, 8191) > 0) {
    }
    EXPECT_EQ(out.size(), 20000u);
    EXPECT_TRUE(child.AtEnd(Stream::Output));
}

TEST(SplitLines, DropsBlankLinesAndKeepsAFinalFragment)
{
    EXPECT_EQ(platform::SplitLines("a\n\nb\r\nc"), (std::vector<std::string>{"a", "b\r", "c"}));
    EXPECT_TRUE(platform::SplitLines("").empty());
}
