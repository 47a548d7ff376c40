/*
 * Tests DrainEngineOutput, which reads standard output and standard error through EnginePipeReader
 * pairs, splits each stream into lines with its own LineAssembler, hands each line to a callback
 * that returns progress, and takes the time from a supplied clock. FakePipe serves scripted chunks
 * and advances the fake clock on each read, and Drain bundles both pipes, their assemblers and the
 * clock, so Step can be called repeatedly with unfinished lines carried over. The tests pin down
 * output-first ordering, reads of 8191 bytes, a read started only while under 800 ms have passed
 * in the step, a result of -1 for a step without a complete line, and GaugePositionFor's mapping
 * onto a range of 1000.
 */
#include "engine/engine_output_drain.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pipe fed by the test: each chunk is what the engine wrote at once; a read takes at
// most `max` bytes of the front chunk. Every read costs `readCost` on the fake clock.
struct FakePipe {
    // A read never spans two chunks; a chunk longer than the requested maximum is served over
    // several reads.
    std::deque<std::string> chunks;
    // Sizes are recorded only for reads that returned data.
    std::vector<size_t> readSizes;
    // The requested maximum is recorded on every read, including reads that found the pipe empty.
    std::vector<size_t> maxima;
    std::function<void()> onRead;

    // The lambdas capture this and now, so the FakePipe and the clock must outlive the returned
    // reader; hasData is true while any chunk remains.
    EnginePipeReader Reader(Clock::time_point* now, std::chrono::milliseconds readCost)
    {
        return {[this] { return !chunks.empty(); },
                [this, now, readCost](std::string& into, size_t max) -> size_t {
                    maxima.push_back(max);
                    *now += readCost;
                    // The hook runs after the clock has advanced and before data is taken, so a
                    // test can add chunks in the middle of a read.
                    if (onRead)
                        onRead();
                    if (chunks.empty())
                        return 0;
                    std::string& front = chunks.front();
                    const size_t n = std::min(max, front.size());
                    into.append(front, 0, n);
                    front.erase(0, n);
                    if (front.empty())
                        chunks.pop_front();
                    readSizes.push_back(n);
                    return n;
                }};
    }
};

struct Drain {
    FakePipe out, err;
    LineAssembler outLines, errLines;
    Clock::time_point now{};
    std::chrono::milliseconds readCost{1};
    std::vector<std::string> seen;

    // Lines that read as numbers give that number as progress; others 0.5.
    float Step()
    {
        // Fresh readers are built on each call, but outLines and errLines persist, so a line left
        // unfinished in one Step is completed in the next.
        return DrainEngineOutput(
            out.Reader(&now, readCost), outLines, err.Reader(&now, readCost), errLines,
            [this](const std::string& line) {
                seen.push_back(line);
                char* end = nullptr;
                const float value = std::strtof(line.c_str(), &end);
                // "0.75" gives 0.75, while "partial" stops strtof at its first letter and gives
                // 0.5; an empty line leaves end on the terminator and so gives 0.
                return end && *end == '\0' ? value : 0.5f;
            },
            [this] { return now; });
    }
};

TEST(DrainEngineOutput, StandardOutputIsAlwaysServedFirst)
{
    Drain d;
    d.out.chunks = {"o1\no2\n"};
    d.err.chunks = {"e1\n", "e2\n"};
    // Output that arrives while standard error is being read is taken before its next read.
    bool injected = false;
    // o3 is added only during the first stderr read, so the drain must look at standard output
    // again after e1 and before reading e2.
    d.err.onRead = [&] {
        if (!injected)
            d.out.chunks.push_back("o3\n");
        injected = true;
    };
    d.Step();
    EXPECT_EQ(d.seen, (std::vector<std::string>{"o1", "o2", "e1", "o3", "e2"}));
}

TEST(DrainEngineOutput, ReadsInBlocksOfAtMost8191Bytes)
{
    Drain d;
    const std::string longLine(20000, 'x');
    d.out.chunks = {longLine + "\n"};
    d.Step();
    ASSERT_FALSE(d.out.maxima.empty());
    for (size_t max : d.out.maxima)
        EXPECT_EQ(max, 8191u);
    // 20000 x's plus the newline make 20001 bytes, which is 8191 + 8191 + 3619; the newline is the
    // last byte of the third read.
    EXPECT_EQ(d.out.readSizes, (std::vector<size_t>{8191, 8191, 3619}));
    EXPECT_EQ(d.seen, std::vector<std::string>{longLine});
}

TEST(DrainEngineOutput, StopsAfterItsTimeBudgetAndGoesOnNextStep)
{
    Drain d;
    d.readCost = 300ms;  // reads begin at 0, 300 and 600 ms; at 900 ms the step is over
    d.out.chunks = {"l1\n", "l2\n", "l3\n", "l4\n", "l5\n"};
    d.Step();
    // l4 and l5 stay queued, and the second Step, with a fresh budget, finishes them.
    EXPECT_EQ(d.seen, (std::vector<std::string>{"l1", "l2", "l3"}));
    d.Step();
    EXPECT_EQ(d.seen, (std::vector<std::string>{"l1", "l2", "l3", "l4", "l5"}));
}

TEST(DrainEngineOutput, ReadAtExactlyTheBudgetStillHappens)
{
    Drain d;
    d.readCost = 799ms;  // second read begins at 799 ms: "no more than 799 ms" has passed
    d.out.chunks = {"a\n", "b\n", "c\n"};
    d.Step();
    // Reads begin at 0 and 799 ms; the third would begin at 1598 ms, so c waits for a later step.
    EXPECT_EQ(d.seen, (std::vector<std::string>{"a", "b"}));
}

TEST(DrainEngineOutput, AReaderThatNeverDeliversCannotHoldTheStepBeyondItsBudget)
{
    Clock::time_point now{};
    int reads = 0;
    // The reader claims data yet never returns any, so only the time budget ends the step.
    const EnginePipeReader claimsData{[] { return true; }, [&](std::string&, size_t) -> size_t {
                                          ++reads;
                                          now += 10ms;
                                          return 0;
                                      }};
    const EnginePipeReader silent{[] { return false; }, [](std::string&, size_t) -> size_t { return 0; }};
    LineAssembler a, b;
    bool called = false;
    const float progress = DrainEngineOutput(
        claimsData, a, silent, b, [&](const std::string&) { return called = true, 0.0f; }, [&] { return now; });
    // No line was completed, so the callback never ran and the result is -1.
    EXPECT_EQ(progress, -1.0f);
    EXPECT_FALSE(called);
    EXPECT_EQ(reads, 80);  // reads begin at 0, 10, ..., 790 ms
}

TEST(DrainEngineOutput, ProgressIsTheLastLinesResultOrMinusOne)
{
    Drain d;
    d.out.chunks = {"0.25\n0.75\npart"};
    // "part" stays in the assembler, and the progress comes from the last complete line, 0.75.
    EXPECT_EQ(d.Step(), 0.75f);
    // Only an unfinished piece arrives: no line, so the step cannot tell.
    d.out.chunks = {"ial"};
    EXPECT_EQ(d.Step(), -1.0f);
    d.out.chunks = {"\n"};
    // The newline completes "partial", which is not a number, so the callback gives 0.5.
    EXPECT_EQ(d.Step(), 0.5f);
    EXPECT_EQ(d.seen, (std::vector<std::string>{"0.25", "0.75", "partial"}));
    // Nothing at all.
    EXPECT_EQ(d.Step(), -1.0f);
}

TEST(DrainEngineOutput, EachPipeKeepsItsOwnUnfinishedLine)
{
    Drain d;
    d.out.chunks = {"out-a"};
    d.err.chunks = {"err-a"};
    d.Step();
    d.out.chunks = {"\n"};
    d.err.chunks = {"\n"};
    d.Step();
    // Each assembler joins its own pieces, so the stderr piece never lands in the middle of the
    // stdout line.
    EXPECT_EQ(d.seen, (std::vector<std::string>{"out-a", "err-a"}));
}

struct GaugeCase {
    float progress;
    std::optional<int> position;
};

class GaugePosition : public ::testing::TestWithParam<GaugeCase> {};

TEST_P(GaugePosition, FractionOrPulse)
{
    EXPECT_EQ(GaugePositionFor(GetParam().progress, 1000), GetParam().position) << GetParam().progress;
}

// Progress in the closed range 0 to 1 is scaled by 1000 and truncated, so 0.4567 gives 456 rather
// than 457; negative values, values above 1, NaN and infinity give no position.
INSTANTIATE_TEST_SUITE_P(Cases, GaugePosition,
                         ::testing::Values(GaugeCase{-1.0f, std::nullopt}, GaugeCase{-0.001f, std::nullopt},
                                           GaugeCase{0.0f, 0}, GaugeCase{0.4567f, 456}, GaugeCase{0.5f, 500},
                                           GaugeCase{1.0f, 1000}, GaugeCase{1.001f, std::nullopt},
                                           GaugeCase{std::numeric_limits<float>::quiet_NaN(), std::nullopt},
                                           GaugeCase{std::numeric_limits<float>::infinity(), std::nullopt}));

}  // namespace
