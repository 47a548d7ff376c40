// Engine children read on a thread of their own: real child processes, the lines they
// print, the batches the GUI thread picks up (here the test turns the main context as the
// toolkit's loop would) and the end.
#include "engine/engine_child.h"

#include "platform/file_util.h"
#include "support/test_env.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// What a child's handlers saw, with the thread each ran on.
struct Seen {
    std::mutex lock;
    std::vector<std::string> output;
    std::vector<std::string> errors;
    bool handlerOnMainThread = false;
    int deliveries = 0;
    std::vector<std::string> deliveredSoFar;  // lines seen when `ended` came
    int endings = 0;
    int exitCode = -1;
    bool endedAfterLastDelivery = true;
};

class EngineChildTest : public ::testing::Test {
protected:
    EngineChild::Handlers HandlersFor(Seen& seen)
    {
        const std::thread::id main = std::this_thread::get_id();
        EngineChild::Handlers handlers;
        handlers.outputLine = [&seen, main](const std::string& line) {
            std::lock_guard<std::mutex> lock(seen.lock);
            seen.output.push_back(line);
            seen.handlerOnMainThread = seen.handlerOnMainThread || std::this_thread::get_id() == main;
        };
        handlers.errorLine = [&seen](const std::string& line) {
            std::lock_guard<std::mutex> lock(seen.lock);
            seen.errors.push_back(line);
        };
        handlers.deliver = [&seen] {
            std::lock_guard<std::mutex> lock(seen.lock);
            ++seen.deliveries;
            if (seen.endings > 0)
                seen.endedAfterLastDelivery = false;
        };
        handlers.ended = [&seen](int code) {
            std::lock_guard<std::mutex> lock(seen.lock);
            ++seen.endings;
            seen.exitCode = code;
            seen.deliveredSoFar = seen.output;
        };
        return handlers;
    }

    // Turns the main context until the condition holds or the deadline passes.
    static bool Turn(const std::function<bool()>& condition,
                     std::chrono::milliseconds deadline = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return condition();
            g_main_context_iteration(nullptr, FALSE);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    static bool Ended(Seen& seen)
    {
        std::lock_guard<std::mutex> lock(seen.lock);
        return seen.endings > 0;
    }

    testsupport::TempFolder m_root;
};

}  // namespace

TEST_F(EngineChildTest, LinesComeWholeOffTheGuiThreadThenTheEnd)
{
    Seen seen;
    EngineChild child(HandlersFor(seen));
    const std::string script = "printf 'first half'; : > \"$1/half\"; while [ ! -e \"$1/go\" ]; do sleep 0.01; done;"
                               "printf ' and second\\n\\nnext\\n'; echo 'complaint' >&2; printf 'no newline'; exit 3";
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", script, "sh", m_root.Path()}, m_root.Path()));
    EXPECT_TRUE(child.Running());
    ASSERT_TRUE(Turn([&] { return platform::IsFile(m_root / "half"); }));
    testsupport::WriteFile(m_root / "go", "");
    ASSERT_TRUE(Turn([&] { return Ended(seen); }));

    EXPECT_EQ(seen.output, (std::vector<std::string>{"first half and second", "", "next"}));
    EXPECT_EQ(seen.errors, std::vector<std::string>{"complaint"});
    EXPECT_FALSE(seen.handlerOnMainThread);
    EXPECT_EQ(seen.exitCode, 3);
    EXPECT_EQ(seen.endings, 1);
    EXPECT_GE(seen.deliveries, 1);
    EXPECT_EQ(seen.deliveredSoFar, seen.output);
    EXPECT_TRUE(seen.endedAfterLastDelivery);
    EXPECT_FALSE(child.Running());
}

TEST_F(EngineChildTest, AnEngineNeverWaitsForTheWindow)
{
    // 20 MB, far more than a pipe holds, while the GUI thread does nothing at all: the
    // engine ends all the same, because its reader does not wait for the window.
    Seen seen;
    EngineChild child(HandlersFor(seen));
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "head -c 20000000 /dev/zero | tr '\\0' 'x' | fold -w 99; exit 0"}, {}));
    const pid_t pid = child.Pid();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        // Still our child until the reader reaps it; gone afterwards.
        if (::kill(pid, 0) != 0)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the engine waited for the window";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(Turn([&] { return Ended(seen); }));
    EXPECT_EQ(seen.exitCode, 0);
    // The last 20 bytes have no newline: an unfinished line is never handed out.
    ASSERT_EQ(seen.output.size(), 20000000u / 99);
    EXPECT_EQ(seen.output.front(), std::string(99, 'x'));
    // Picked up in batches, not line by line.
    EXPECT_LT(seen.deliveries, 1000);
}

TEST_F(EngineChildTest, InterruptAndKillReachTheChildAlone)
{
    Seen seen;
    EngineChild child(HandlersFor(seen));
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "trap 'echo caught; exit 1' INT; echo ready; while :; do sleep 0.05; done"},
                            {}));
    ASSERT_TRUE(Turn([&] {
        std::lock_guard<std::mutex> lock(seen.lock);
        return !seen.output.empty();
    }));
    EXPECT_TRUE(child.Interrupt());
    ASSERT_TRUE(Turn([&] { return Ended(seen); }));
    EXPECT_EQ(seen.output, (std::vector<std::string>{"ready", "caught"}));
    EXPECT_EQ(seen.exitCode, 1);
    // Reaped: no signal may reach whatever process has the number now.
    EXPECT_FALSE(child.Interrupt());
    EXPECT_FALSE(child.Kill());

    Seen stubborn;
    EngineChild ignoring(HandlersFor(stubborn));
    ASSERT_TRUE(ignoring.Start({"/bin/sh", "-c", "trap '' INT; echo ready; while :; do sleep 0.05; done"}, {}));
    ASSERT_TRUE(Turn([&] {
        std::lock_guard<std::mutex> lock(stubborn.lock);
        return !stubborn.output.empty();
    }));
    EXPECT_TRUE(ignoring.Kill());
    ASSERT_TRUE(Turn([&] { return Ended(stubborn); }));
    EXPECT_EQ(stubborn.exitCode, 128 + SIGKILL);
}

TEST_F(EngineChildTest, AFolderOrProgramThatIsNotThereStartsNothing)
{
    Seen seen;
    EngineChild inMissing(HandlersFor(seen));
    EXPECT_FALSE(inMissing.Start({"/bin/sh", "-c", "echo ran"}, m_root / "missing"));
    EXPECT_EQ(inMissing.StartFailed(), platform::ChildProcess::StartFailure::Folder);
    EngineChild missingProgram(HandlersFor(seen));
    std::string error;
    EXPECT_FALSE(missingProgram.Start({"/nonexistent/tessellor"}, {}, &error));
    EXPECT_EQ(missingProgram.StartFailed(), platform::ChildProcess::StartFailure::Program);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    // Nothing is called for a child that never started.
    Turn([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(seen.deliveries + seen.endings, 0);
    EXPECT_TRUE(seen.output.empty());
}

TEST_F(EngineChildTest, AChildLeftBehindIsReapedAndCallsNothing)
{
    Seen seen;
    pid_t pid;
    {
        EngineChild child(HandlersFor(seen));
        ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo early; while [ ! -e \"$1/go\" ]; do sleep 0.01; done; echo late",
                                 "sh", m_root.Path()},
                                {}));
        pid = child.Pid();
        ASSERT_TRUE(Turn([&] {
            std::lock_guard<std::mutex> lock(seen.lock);
            return !seen.output.empty();
        }));
    }
    testsupport::WriteFile(m_root / "go", "");
    // The child ends and is reaped: no zombie is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_NE(::kill(pid, 0), 0);
    Turn([] { return false; }, std::chrono::milliseconds(200));
    std::lock_guard<std::mutex> lock(seen.lock);
    EXPECT_EQ(seen.output, std::vector<std::string>{"early"});
    EXPECT_EQ(seen.endings, 0);
}

TEST_F(EngineChildTest, AFullBacklogHoldsTheReaderUntilTheOwnerHasTakenIt)
{
    Seen seen;
    EngineChild::Handlers handlers = HandlersFor(seen);
    std::atomic<bool> hold{true};
    handlers.backlogFull = [&] {
        std::lock_guard<std::mutex> lock(seen.lock);
        return hold && seen.output.size() >= 1000;
    };
    EngineChild child(std::move(handlers));
    // 1 MB in 100,000 lines: far more than the pipe and one read hold.
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "yes 123456789 | head -n 100000"}, {}));
    // The held reader keeps asking the GUI thread to take the backlog.
    ASSERT_TRUE(Turn([&] {
        std::lock_guard<std::mutex> lock(seen.lock);
        return seen.deliveries >= 3;
    }));
    {
        std::lock_guard<std::mutex> lock(seen.lock);
        EXPECT_GE(seen.output.size(), 1000u);
        EXPECT_LE(seen.output.size(), 1000u + 65536u / 10u + 1u);
        EXPECT_EQ(seen.endings, 0);
    }
    hold = false;
    child.ResumeReading();
    ASSERT_TRUE(Turn([&] { return Ended(seen); }));
    EXPECT_EQ(seen.output.size(), 100000u);
    EXPECT_EQ(seen.exitCode, 0);
}
