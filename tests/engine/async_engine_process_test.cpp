/*
 * Tests AsyncEngineProcess against real shell children, turning the default GLib main context with
 * Iterate until the exit-code handler has run. Each test builds the process with a handler, calls
 * Start with an argument vector, and then checks Running, Pid, Interrupt and the pipe readers
 * around that handler. Together they cover one report per exit, output still readable after the
 * exit, a failed start that calls nothing, a child that handles its own interrupt, a handler that
 * destroys its process and starts the next, and a process destroyed while its child still runs.
 */
#include "engine/async_engine_process.h"
#include "engine_scripts.h"
#include "platform/child_process.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <glib.h>
#include <memory>
#include <optional>

namespace {

using testsupport::TempFolder;

// Runs the default GLib main context (what the toolkit's loop runs) until the condition
// holds or the deadline passes.
bool Iterate(const std::function<bool()>& condition, std::chrono::seconds deadline = std::chrono::seconds(20))
{
    // The end is fixed once on the steady clock, so changes to the wall clock cannot stretch or
    // cut the wait.
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        // Past the deadline the condition is checked one final time, so a state reached during the
        // last sleep still counts as success.
        if (std::chrono::steady_clock::now() > end)
            return condition();
        // FALSE makes the iteration non-blocking: it dispatches whatever is ready and returns, and
        // the short sleep keeps the loop from spinning.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(5000);
    }
    return true;
}

using enginetest::AwaitFile;
using enginetest::FileExists;

TEST(AsyncEngineProcess, ReportsTheExitCodeOnceThroughTheMainLoop)
{
    int calls = 0;
    int code = -100;
    AsyncEngineProcess process([&](int exitCode) {
        ++calls;
        code = exitCode;
    });
    ASSERT_TRUE(process.Start({"/bin/sh", "-c", "exit 3"}, {}));
    EXPECT_TRUE(process.Running());
    EXPECT_GT(process.Pid(), 0);
    // The exit reaches the handler only through the main loop, so without turning the loop here
    // calls would stay at 0.
    ASSERT_TRUE(Iterate([&] { return calls > 0; }));
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(process.Running());
    // A few more rounds of the loop bring no second report.
    for (int i = 0; i < 30; ++i)
        g_main_context_iteration(nullptr, FALSE), g_usleep(10000);
    EXPECT_EQ(calls, 1);
}

TEST(AsyncEngineProcess, OutputWrittenBeforeExitIsStillReadableInTheHandler)
{
    std::string out, err;
    std::optional<int> code;
    AsyncEngineProcess process([&](int exitCode) { code = exitCode; });
    ASSERT_TRUE(process.Start({"/bin/sh", "-c", "echo last words; echo complaint >&2; exit 0"}, {}));
    ASSERT_TRUE(Iterate([&] { return code.has_value(); }));
    // The readers are taken after the handler ran; reading while hasData holds and read returns
    // more than 0 collects everything the child wrote before it exited, 8191 bytes at most per
    // read.
    const EnginePipeReader o = process.OutputReader(), e = process.ErrorReader();
    while (o.hasData() && o.read(out, 8191) > 0) {
    }
    while (e.hasData() && e.read(err, 8191) > 0) {
    }
    EXPECT_EQ(out, "last words\n");
    EXPECT_EQ(err, "complaint\n");
}

TEST(AsyncEngineProcess, StartFailureReportsAndCallsNoHandler)
{
    bool called = false;
    AsyncEngineProcess process([&](int) { called = true; });
    std::string error;
    // The test only requires that the error text contains the system's "No such file" message.
    EXPECT_FALSE(process.Start({"/nonexistent/tessellor"}, {}, &error));
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    EXPECT_FALSE(process.Running());
    // A process that never started reports -1 as its Pid, and Interrupt fails because there is no
    // child to signal.
    EXPECT_EQ(process.Pid(), -1);
    EXPECT_FALSE(process.Interrupt());
    for (int i = 0; i < 20; ++i)
        g_main_context_iteration(nullptr, FALSE), g_usleep(10000);
    EXPECT_FALSE(called);
}

TEST(AsyncEngineProcess, InterruptReachesTheEngineWhichDecidesItsExit)
{
    TempFolder folder;
    std::optional<int> code;
    AsyncEngineProcess process([&](int exitCode) { code = exitCode; });
    const std::string ready = folder / "ready";
    ASSERT_TRUE(process.Start({"/bin/sh", "-c",
                               "trap 'exit 42' INT; touch '" + ready + "'; while :; do sleep 0.05; done"}, {}));
    ASSERT_TRUE(Iterate([&] { return FileExists(ready); }));
    EXPECT_TRUE(process.Interrupt());
    ASSERT_TRUE(Iterate([&] { return code.has_value(); }));
    EXPECT_EQ(*code, 42);
    // Once the exit has been reported, Interrupt returns false.
    EXPECT_FALSE(process.Interrupt());
}

TEST(AsyncEngineProcess, TheHandlerMayDestroyTheProcessAndStartTheNext)
{
    // As the backup -> check -> prune chain does.
    std::vector<int> codes;
    // A unique_ptr lets the handler reset its own process from inside the callback; each call
    // records the code, destroys the finished process and, while fewer than three codes exist,
    // starts one that exits with the count so far, giving 0, 1 and 2.
    std::unique_ptr<AsyncEngineProcess> current;
    std::function<void(int)> onEnded = [&](int exitCode) {
        codes.push_back(exitCode);
        current.reset();
        if (codes.size() < 3) {
            current = std::make_unique<AsyncEngineProcess>(onEnded);
            ASSERT_TRUE(current->Start({"/bin/sh", "-c", "exit " + std::to_string(codes.size())}, {}));
        }
    };
    current = std::make_unique<AsyncEngineProcess>(onEnded);
    ASSERT_TRUE(current->Start({"/bin/sh", "-c", "exit 0"}, {}));
    ASSERT_TRUE(Iterate([&] { return codes.size() == 3; }));
    EXPECT_EQ(codes, (std::vector<int>{0, 1, 2}));
    // The third call resets without starting a replacement, which leaves current null.
    EXPECT_EQ(current, nullptr);
}

TEST(AsyncEngineProcess, AnAbandonedChildIsReapedWhenItExitsAndItsOutputDoesNotBlockIt)
{
    TempFolder folder;
    const std::string release = folder / "release";
    bool called = false;
    pid_t pid;
    {
        AsyncEngineProcess process([&](int) { called = true; });
        // Writes far more than a pipe holds after the release: it must not hang on it.
        ASSERT_TRUE(process.Start({"/bin/sh", "-c", AwaitFile(release) + "head -c 300000 /dev/zero; exit 0"}, {}));
        // The pid is saved before the process object goes out of scope, so kill can probe it
        // afterwards.
        pid = process.Pid();
    }
    // The release comes only after the process object is gone, so the child writes its 300000
    // bytes with no owner reading them.
    testsupport::WriteFile(release, "");
    // A zombie still answers kill(pid, 0); a reaped child does not.
    EXPECT_TRUE(Iterate([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
    // The destroyed process's handler is not called, even though its child exited.
    EXPECT_FALSE(called);
}

}  // namespace
