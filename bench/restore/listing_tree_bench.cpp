// Building the restore dialog's tree index from the engine's listing of a large revision:
// every line matched, filtered and placed, into a sink that only hands out node numbers,
// so the figures are the index's own. Peak heap is counted by replacing operator new.
#include "restore/listing_tree.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes currently held through the replaced operator new; g_peak is the highest value g_current
// reached since BuildIndex last reset it to the current count.
std::atomic<size_t> g_current{0};
std::atomic<size_t> g_peak{0};

// Adds the allocation, then raises g_peak to the new total; compare_exchange_weak reloads peak
// when it fails, so the loop ends once the stored peak is at least now, even if another thread
// raised it meanwhile.
void Count(size_t size)
{
    const size_t now = g_current.fetch_add(size) + size;
    size_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// Each block gets a 16-byte header in front that holds the requested size, so the matching delete
// can take exactly that much off g_current; the 16-byte offset keeps malloc's alignment up to 16
// bytes.
void* operator new(size_t size)
{
    void* p = std::malloc(size + 16);
    if (!p)
        throw std::bad_alloc();
    *static_cast<size_t*>(p) = size;
    Count(size);
    return static_cast<char*>(p) + 16;
}

void operator delete(void* p) noexcept
{
    if (!p)
        return;
    // Steps back to the header written by operator new, so any pointer arriving here must come
    // from that operator.
    char* block = static_cast<char*>(p) - 16;
    g_current.fetch_sub(*reinterpret_cast<size_t*>(block));
    std::free(block);
}

// The sized form ignores its argument and forwards, so the size subtracted is always the one
// stored in the header.
void operator delete(void* p, size_t) noexcept
{
    operator delete(p);
}

namespace {

// Node handles are just the numbers 1, 2, 3 and so on, one per insert, so no tree is stored and
// the time and heap figures belong to the builder; 0 is left for the root handed to Begin.
class CountingSink : public ListingTreeSink {
public:
    Node InsertDirectory(Node, Node, std::string_view) override { return Next(); }
    Node InsertFile(Node, Node, std::string_view, const SnapshotFileFields&) override { return Next(); }
    // Number of directories and files inserted, since m_next starts at 1 and grows once per
    // insert.
    size_t Items() const { return m_next - 1; }

private:
    Node Next() { return reinterpret_cast<Node>(m_next++); }
    uintptr_t m_next = 1;
};

// A source tree of `entries` entries as the engine lists it: each folder's entry, then
// its files, then its subfolders; twelve files and seven subfolders per folder, six
// folders deep.
std::vector<std::string> MakeListing(size_t entries, bool shuffled)
{
    std::vector<std::string> lines;
    lines.reserve(entries + 1);
    lines.push_back("2024-05-01 10:00:00.001 INFO SNAPSHOT_ENTRIES Entries: " + std::to_string(entries));
    const std::string prefix = "2024-05-01 10:00:00.001 INFO SNAPSHOT_FILE ";
    struct Folder {
        std::string path;
        int depth;
    };
    std::vector<Folder> pending{{"", 0}};
    size_t folderNumber = 0;
    while (lines.size() <= entries && !pending.empty()) {
        const std::string folder = pending.back().path;
        const int depth = pending.back().depth;
        pending.pop_back();
        if (!folder.empty())
            lines.push_back(prefix + "0 2024-04-30 22:00:01  " + folder + "/");
        for (int f = 0; f < 12 && lines.size() <= entries; ++f) {
            lines.push_back(prefix + std::to_string(1000 + f * 37) +
                            " 2024-04-30 22:00:01 3f2a9c0d5e7b81f4a6c2d9e0b3f7a1c5 " + folder + (folder.empty() ? "" : "/") +
                            "source_file_" + std::to_string(f) + ".cpp");
        }
        for (int d = 6; d >= 0 && depth < 6; --d)
            pending.push_back({folder + (folder.empty() ? "" : "/") + "module_" + std::to_string(folderNumber++ % 97) +
                                   "_" + std::to_string(d),
                               depth + 1});
    }
    // Caps the listing at the header plus the requested number of entries.
    lines.resize(std::min(lines.size(), entries + 1));
    if (shuffled) {
        std::mt19937 random(1);
        // The header stays first, and the fixed seed gives the same order on every run, so
        // shuffled results can be compared.
        std::shuffle(lines.begin() + 1, lines.end(), random);
    }
    return lines;
}

void BuildIndex(benchmark::State& state, bool shuffled, const std::string& pattern)
{
    const size_t entries = static_cast<size_t>(state.range(0));
    const std::vector<std::string> lines = MakeListing(entries, shuffled);
    size_t peakExtra = 0, items = 0, folders = 0;
    for (auto _ : state) {
        CountingSink sink;
        ListingTreeBuilder builder;
        // Resetting the peak to the current count makes peakExtra only the rise during this build,
        // not memory held by the listing itself.
        const size_t before = g_current.load();
        g_peak.store(before);
        builder.Begin(sink, reinterpret_cast<ListingTreeSink::Node>(uintptr_t{0}), pattern);
        float progress = 0;
        for (const std::string& line : lines)
            progress = builder.HandleLine(line);
        benchmark::DoNotOptimize(progress);
        // Read before End, while the builder still holds its count.
        folders = builder.DirectoryCount();
        builder.End();
        peakExtra = g_peak.load() - before;
        items = sink.Items();
    }
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["items"] = static_cast<double>(items);
    state.counters["folders"] = static_cast<double>(folders);
    state.counters["peak_heap_MiB"] = static_cast<double>(peakExtra) / (1024.0 * 1024.0);
    // Iteration-invariant rate with invert gives seconds per line over all iterations, the header
    // line included, so it prints as nanoseconds per line.
    state.counters["ns_per_line"] =
        benchmark::Counter(static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

void BM_ListingInEngineOrder(benchmark::State& state)
{
    BuildIndex(state, false, "");
}

void BM_ListingShuffled(benchmark::State& state)
{
    BuildIndex(state, true, "");
}

void BM_ListingWithPattern(benchmark::State& state)
{
    BuildIndex(state, false, "*_3/*.cpp");
}

}  // namespace

BENCHMARK(BM_ListingInEngineOrder)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingShuffled)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingWithPattern)->Arg(1000000)->Unit(benchmark::kMillisecond);
