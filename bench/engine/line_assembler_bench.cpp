// How fast engine output is cut into lines: 64 KiB reads, as the output reader takes
// them, with lines cut across reads.
#include "engine/line_assembler.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const std::string kLogLine =
    "2026-12-15 10:00:00.123 INFO UPLOAD_PROGRESS chunk 5 size 1048576, 2.31MB/s 00:05:10 45.5%\n";

void BM_LineAssemblerBlocks(benchmark::State& state)
{
    std::string block;
    while (block.size() < 65536)
        block += kLogLine;
    block.resize(65536);
    LineAssembler assembler;
    size_t lines = 0;
    for (auto _ : state)
        assembler.Feed(block, [&lines](const std::string&) { ++lines; });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.size()));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineAssemblerBlocks);

}  // namespace

BENCHMARK_MAIN();
