// The log view's row store under a steady stream of rows: appending 100000 rows, with
// the trims they cause, costs the same per row whether the view holds 9000 rows (its
// limit: trimmed at 10001 down to 9000) or 100 (trimmed at the same ratio, 112 to 100).
#include "mainwindow/log_rows.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int kRowsPerRun = 100000;

struct Message {
    std::string text;
    int width;
};

std::vector<Message> SampleMessages()
{
    std::vector<Message> messages;
    for (int i = 0; i < 64; ++i) {
        std::string text = "Uploaded chunk " + std::to_string(i * 7919) + " size 1048576 of /home/user/Documents/";
        text.append(static_cast<size_t>(i % 23) * 3, 'x');
        // Widths rise and fall, so the widest row keeps changing as old rows go.
        messages.push_back({text, 200 + (i * 37) % 400});
    }
    return messages;
}

void AppendRows(benchmark::State& state)
{
    const auto keep = static_cast<size_t>(state.range(0));
    const size_t trimAt = keep == LogRowStore::kKeep ? LogRowStore::kTrimAt : keep + keep / 9 + 1;
    const std::vector<Message> messages = SampleMessages();
    const std::string time = "10:11:12.500";
    size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LogRowStore rows(trimAt, keep);
        for (size_t i = 0; i < keep; ++i)
            rows.Append(time, messages[i % messages.size()].text, messages[i % messages.size()].width);
        state.ResumeTiming();

        for (int i = 0; i < kRowsPerRun; ++i) {
            const Message& message = messages[static_cast<size_t>(i) % messages.size()];
            rows.Append(time, message.text, message.width);
            rows.ApplyLimit();
            benchmark::DoNotOptimize(rows.WidestMessage());
        }
        held = rows.Size();
    }
    state.SetItemsProcessed(state.iterations() * kRowsPerRun);
    // Seconds per row (printed with an SI prefix: "45n" is 45 ns).
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRowsPerRun,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rows_held_at_end"] = static_cast<double>(held);
}

BENCHMARK(AppendRows)->Arg(100)->Arg(9000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
