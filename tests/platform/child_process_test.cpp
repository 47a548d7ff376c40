/*
 * Checks the child-process runner. RunAndCapture returns the exit code, both streams and a start
 * error at once. A ChildProcess is started, waited on and drained with ReadAvailable, polling its
 * Fd while it still runs. A failed start gives exit code -1 and a StartFailure that tells a bad
 * folder from a bad program.
 */
#include "platform/child_process.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <climits>
#include <poll.h>
#include <unistd.h>

using platform::ChildProcess;
using platform::RunAndCapture;
using Stream = platform::ChildProcess::Stream;

TEST(ChildProcess, ArgumentsArriveUnsplitAndUnquoted)
{
    // printf brackets each positional argument, and sh takes the fifth word as $0. Each later word
    // comes back whole, with its space, quotes, emptiness and dollar sign, so no shell split or
    // expanded it.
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
    // -1 marks a program that never started, unlike any exit code it could give.
    EXPECT_EQ(run.exitCode, -1);
    EXPECT_NE(run.startError.find("No such file"), std::string::npos) << run.startError;
}

namespace {

std::string CurrentFolder()
{
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? buffer : "";
}

}  // namespace

TEST(ChildProcess, RunsInItsOwnFolderAndLeavesOursAlone)
{
    testsupport::TempFolder folder;
    // A space, an ampersand and a non-ASCII name must reach the child unchanged.
    const std::string first = folder / "my repo & more";
    const std::string second = folder / "другой";
    testsupport::WriteFile(first + "/marker", "");
    testsupport::WriteFile(second + "/marker", "");
    const std::string ours = CurrentFolder();

    // Two children prepared one after the other each keep the folder they were given.
    ChildProcess a, b;
    // Both are started before either is waited on, so a folder change left over from the first
    // start would show in the second.
    ASSERT_TRUE(a.Start({"/bin/sh", "-c", "pwd"}, first));
    ASSERT_TRUE(b.Start({"/bin/sh", "-c", "pwd"}, second));
    for (auto [child, expected] : {std::pair{&a, first}, std::pair{&b, second}}) {
        EXPECT_EQ(child->Wait(), 0);
        std::string out;
        while (child->ReadAvailable(Stream::Output, out, 4096) > 0) {
        }
        EXPECT_EQ(out, expected + "\n");
    }
    EXPECT_EQ(CurrentFolder(), ours);
    EXPECT_EQ(RunAndCapture({"/bin/sh", "-c", "pwd"}).output, ours + "\n");
}

TEST(ChildProcess, AFolderItCannotEnterStopsTheStart)
{
    testsupport::TempFolder folder;
    testsupport::WriteFile(folder / "a file", "");
    const std::string marker = folder / "ran";
    // The third path has a NUL and then /tmp. Cut at the NUL it names the temp folder itself, so
    // the start must refuse it.
    for (const std::string& bad : {folder / "missing", folder / "a file", std::string(folder.Path()) + std::string("\0/tmp", 5)}) {
        SCOPED_TRACE(bad);
        ChildProcess child;
        std::string error;
        EXPECT_FALSE(child.Start({"/bin/sh", "-c", "touch '" + marker + "'"}, bad, &error));
        EXPECT_EQ(child.StartFailed(), ChildProcess::StartFailure::Folder);
        EXPECT_FALSE(error.empty());
        const auto run = RunAndCapture({"/bin/sh", "-c", "touch '" + marker + "'"}, bad);
        EXPECT_EQ(run.exitCode, -1);
        EXPECT_EQ(run.startFailure, ChildProcess::StartFailure::Folder);
    }
    // Nothing ran anywhere.
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);

    ChildProcess child;
    EXPECT_FALSE(child.Start({"/nonexistent/engine"}, folder.Path()));
    // A usable folder with a missing program is a program failure instead.
    EXPECT_EQ(child.StartFailed(), ChildProcess::StartFailure::Program);
}

TEST(ChildProcess, UsableWorkingFolders)
{
    testsupport::TempFolder folder;
    testsupport::WriteFile(folder / "a file", "");
    testsupport::WriteFile(folder / "sub folder/x", "");
    EXPECT_TRUE(platform::IsUsableWorkingFolder(folder.Path()));
    EXPECT_TRUE(platform::IsUsableWorkingFolder(folder / "sub folder"));
    for (const std::string& bad : {folder / "missing", folder / "a file", std::string(),
                                   std::string(folder.Path()) + std::string("\0/tmp", 5)})
        EXPECT_FALSE(platform::IsUsableWorkingFolder(bad)) << bad;
}

TEST(ChildProcess, InterruptReachesTheChild)
{
    ChildProcess child;
    // The trap is set before ready is printed. An interrupt sent before ready is seen could end
    // the shell without the trap's exit code 1.
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "trap 'echo caught; exit 1' INT; echo ready; while :; do sleep 0.05; done"}));
    std::string out;
    while (out.find("ready") == std::string::npos) {
        pollfd p{child.Fd(Stream::Output), POLLIN, 0};
        ::poll(&p, 1, 5000);
        child.ReadAvailable(Stream::Output, out, 100);
    }
    EXPECT_TRUE(child.Interrupt());
    EXPECT_EQ(child.Wait(), 1);
    // Output can still sit in the pipe after the child ended, so reading goes on until the stream
    // reports its end.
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
    // 20000 bytes wait in the pipe, yet one read takes just the 8191 asked for. Reads of 8191 and
    // then 3618 drain the rest.
    EXPECT_EQ(child.ReadAvailable(Stream::Output, out, 8191), 8191u);
    EXPECT_FALSE(child.AtEnd(Stream::Output));
    while (child.ReadAvailable(Stream::Output, out, 8191) > 0) {
    }
    EXPECT_EQ(out.size(), 20000u);
    EXPECT_TRUE(child.AtEnd(Stream::Output));
}

TEST(SplitLines, DropsBlankLinesAndKeepsAFinalFragment)
{
    // Only the newline splits, so b keeps its carriage return, the blank line goes and the
    // unterminated c stays. With true, blank lines stay and the final newline adds no piece: a,
    // empty, b, empty.
    EXPECT_EQ(platform::SplitLines("a\n\nb\r\nc"), (std::vector<std::string>{"a", "b\r", "c"}));
    EXPECT_TRUE(platform::SplitLines("").empty());
    EXPECT_EQ(platform::SplitLines("a\n\nb\n\n", true), (std::vector<std::string>{"a", "", "b", ""}));
}
