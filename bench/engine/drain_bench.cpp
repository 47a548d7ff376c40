// The run dialog's drain step against engine output: how fast lines are cut out of
// 8191-byte reads, and how long one step takes when a real child prints without pause
// (it must give the event loop back after about 800 ms whatever the engine does).
#include "engine/engine_output_drain.h"
#include "engine/line_assembler.h"
#include "platform/child_process.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <poll.h>
#include <string>

namespace {

const std::string kLogLine =
    "2026-12-15 10:00:00.123 INFO UPLOAD_PROGRESS chunk 5 size 1048576, 2.31MB/s 00:05:10 45.5%\n";

void BM_LineAssemblerBlocks(benchmark::State& state)
{
    std::string block;
    while (block.size() < 8191)
        block += kLogLine;
    block.resize(8191);  // lines cut across blocks, as in real reads
    LineAssembler assembler;
    size_t lines = 0;
    for (auto _ : state)
        assembler.Feed(block, [&lines](const std::string&) { ++lines; });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.size()));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineAssemblerBlocks);

// One drain step of a child that prints log lines as fast as it can, never pausing.
// The argument is what handling one line costs the callback, in microseconds (a dialog
// that adds a tree row per line): with a cost the pipe never runs dry, and the step
// must still end after about 800 ms.
void BM_DrainStepTalkativeEngine(benchmark::State& state)
{
    const auto lineCost = std::chrono::microseconds(state.range(0));
    platform::ChildProcess child;
    const std::string line = kLogLine.substr(0, kLogLine.size() - 1);
    if (!child.Start({"/usr/bin/yes", line})) {
        state.SkipWithError("cannot start yes");
        return;
    }
    LineAssembler out, err;
    size_t lines = 0;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        pollfd waiting{child.Fd(platform::ChildProcess::Stream::Output), POLLIN, 0};
        ::poll(&waiting, 1, 5000);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        DrainEngineOutput(OutputReaderOf(child), out, ErrorReaderOf(child), err, [&](const std::string&) {
            ++lines;
            const auto until = std::chrono::steady_clock::now() + lineCost;
            while (std::chrono::steady_clock::now() < until) {
            }
            return 0.5f;
        });
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    child.Kill();
    child.Wait();
    state.counters["lines/step"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
    state.counters["longest step ms"] = longest;
}
BENCHMARK(BM_DrainStepTalkativeEngine)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
