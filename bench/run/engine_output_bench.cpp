// Reading and parsing a backup engine's output as a backup run does (a reader thread
// parses, the GUI thread picks up batches), fed by a
// child that prints as fast as it can (cat of a prepared output: mostly UPLOAD_PROGRESS
// lines, some status and other log lines, some lines in no format, a few on standard
// error), beside cat of the same output to /dev/null and a read of the pipe that parses
// nothing. Reported: lines per second, the longest pick-up on the GUI thread and the
// number of pick-ups.
#include "engine/engine_child.h"
#include "engine/engine_patterns.h"
#include "platform/child_process.h"
#include "platform/file_util.h"
#include "run/engine_output.h"
#include "run/run_log.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each run prints 300000 lines on standard output and one warning on standard error per 1000 of
// them, 300 in all, so TotalLines gives 300300.
constexpr int kLines = 300000;

// Prepares, once per program, a temporary folder holding the output the fake engine prints, its
// standard error, and a repository folder for the run log.
struct Workspace {
    std::string folder, output, errors, repository;

    Workspace()
    {
        // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/meridox-bench.XXXXXX";
        folder = ::mkdtemp(pattern);
        output = folder + "/stdout.txt";
        errors = folder + "/stderr.txt";
        repository = folder + "/repo";
        platform::MakeFolders(repository + "/.tessellor");
        std::string out, err;
        // The reserve is only an estimate of bytes per line so the string grows once; longer lines
        // still fit.
        out.reserve(kLines * 90);
        char line[256];
        for (int i = 0; i < kLines; ++i) {
            // Kinds 0 to 6 give upload progress (70% of lines), 7 and 8 give PACK_END log lines
            // (20%), and 9 gives a line with no timestamp or level (10%).
            const int kind = i % 10;
            if (kind < 7) {
                // The clock comes from i. For example, i = 123456 gives 09:02:03.456 and a
                // percentage of 41.1%, since 123456*100/300000 = 41 and 123456 % 10 = 6... shown
                // as 41.6%. The largest product, 299999*100, still fits in an int.
                std::snprintf(line, sizeof line,
                              "2024-03-20 09:%02d:%02d.%03d INFO UPLOAD_PROGRESS chunk %d size 4194304, 2.31MB/s "
                              "00:05:10 %d.%d%%\n",
                              i / 60000 % 60, i / 1000 % 60, i % 1000, i, i * 100 / kLines, i % 10);
            } else if (kind < 9) {
                std::snprintf(line, sizeof line, "2024-03-20 09:%02d:%02d.%03d INFO PACK_END Packed file %d of the backup\n",
                              i / 60000 % 60, i / 1000 % 60, i % 1000, i);
            } else {
                std::snprintf(line, sizeof line, "Storage set to /srv/backups/store-%d\n", i);
            }
            out += line;
            if (i % 1000 == 0)
                err += "warning: slow storage answer " + std::to_string(i) + "\n";
        }
        std::FILE* f = std::fopen(output.c_str(), "wb");
        std::fwrite(out.data(), 1, out.size(), f);
        std::fclose(f);
        f = std::fopen(errors.c_str(), "wb");
        std::fwrite(err.data(), 1, err.size(), f);
        std::fclose(f);
    }
    ~Workspace()
    {
        const std::string command = "rm -rf '" + folder + "'";
        if (std::system(command.c_str()) != 0) {
        }
    }
    // Counts lines from both files, 300000 + 300, as every benchmark's lines_per_s counter uses
    // it.
    static int TotalLines() { return kLines + kLines / 1000; }
};

Workspace& Files()
{
    // Built by whichever benchmark calls first and destroyed at program exit, which removes the
    // folder; C++ makes this first initialisation thread-safe.
    static Workspace files;
    return files;
}

// The engine: prints both files as fast as the pipes take them.
std::vector<std::string> EngineArgv()
{
    // $1 is the output file and $2 the errors file ("sh" fills $0). The errors cat runs in the
    // background so both pipes fill at once, and wait keeps the shell alive until both are done.
    return {"/bin/sh", "-c", "cat \"$2\" >&2 & cat \"$1\"; wait", "sh", Files().output, Files().errors};
}

// The floor: the same bytes read by cat with no pipe back to this process.
void CatToDevNull(benchmark::State& state)
{
    for (auto _ : state) {
        const auto run =
            platform::RunAndCapture({"/bin/sh", "-c", "cat \"$1\" \"$2\" > /dev/null", "sh", Files().output, Files().errors});
        if (run.exitCode != 0)
            state.SkipWithError("cat failed");
    }
    // kIsRate divides the total lines of all iterations by the elapsed time, giving lines per
    // second.
    state.counters["lines_per_s"] =
        benchmark::Counter(double(Workspace::TotalLines()) * state.iterations(), benchmark::Counter::kIsRate);
}

// Drains both pipes of the same child without cutting or parsing lines, isolating the cost of the
// pipe reads.
void PipeOnly(benchmark::State& state)
{
    std::string block;
    for (auto _ : state) {
        platform::ChildProcess child;
        child.Start(EngineArgv(), {});
        size_t bytes = 0;
        // Alternates between the two streams, at most 65536 bytes from each per turn, until both
        // report their end. The block is cleared each time so it never grows.
        while (!(child.AtEnd(platform::ChildProcess::Stream::Output) && child.AtEnd(platform::ChildProcess::Stream::Error))) {
            block.clear();
            bytes += child.ReadAvailable(platform::ChildProcess::Stream::Output, block, 65536);
            block.clear();
            bytes += child.ReadAvailable(platform::ChildProcess::Stream::Error, block, 65536);
        }
        // Reaps the child only after both streams have ended.
        child.Wait();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["lines_per_s"] =
        benchmark::Counter(double(Workspace::TotalLines()) * state.iterations(), benchmark::Counter::kIsRate);
}

void ReadAndParse(benchmark::State& state)
{
    double longestTickMs = 0;
    long ticks = 0;
    size_t rows = 0;
    for (auto _ : state) {
        // What the main window keeps: a log view of at most 10000 rows, the status texts.
        std::deque<std::pair<std::string, std::string>> view;
        std::string status, progress;
        double fraction = 0;
        EngineOutput output(EngineOutputHooks{[&](const std::string& t, const std::string& m) {
                                                  view.emplace_back(t, m);
                                                  // At 10001 rows the oldest are dropped down to 9000
                                                  // (10001 - 1001), so trimming happens once per 1001
                                                  // rows rather than on every row.
                                                  if (view.size() >= 10001)
                                                      view.erase(view.begin(), view.begin() + (view.size() - 9000));
                                                  // Counts every row handed over, including those
                                                  // later trimmed from the view.
                                                  ++rows;
                                              },
                                              [&](const std::string& s) { status = s; },
                                              [&](const std::string& t, double f) {
                                                  progress = t;
                                                  fraction = f;
                                              },
                                              {}});
        RunLog runLog;
        runLog.Open(Files().repository, nullptr);
        output.SetRunLog(&runLog);

        // The engine's reader thread parses; the GUI thread (this one) picks up batches.
        std::mutex lock;
        EngineChild::Handlers handlers;
        handlers.outputLine = [&](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock);
            output.HandleOutputLine(line);
        };
        handlers.errorLine = [&](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock);
            output.HandleErrorLine(line);
        };
        handlers.idle = [&] { output.FlushRunLog(); };
        bool ended = false;
        handlers.deliver = [&] {
            // start is taken before the lock, so the tick measures how long the GUI thread waited
            // for the parser to let go.
            const auto start = Clock::now();
            std::lock_guard<std::mutex> hold(lock);
            ++ticks;
            longestTickMs =
                std::max(longestTickMs, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        };
        handlers.ended = [&](int) { ended = true; };
        EngineChild child(std::move(handlers));
        child.Start(EngineArgv(), {});
        // Blocking iterations of the default GLib main context run the handlers posted there until
        // the ended handler sets the flag.
        while (!ended)
            g_main_context_iteration(nullptr, TRUE);
        runLog.Close();
        benchmark::DoNotOptimize(fraction);
    }
    state.counters["lines_per_s"] =
        benchmark::Counter(double(Workspace::TotalLines()) * state.iterations(), benchmark::Counter::kIsRate);
    // The longest tick is the maximum over all iterations, while ticks and rows below are averages
    // per iteration.
    state.counters["longest_tick_ms"] = longestTickMs;
    state.counters["ticks"] = double(ticks) / double(state.iterations());
    state.counters["rows"] = double(rows) / double(state.iterations());
}

// One line of each kind through the parser alone, and the same line through the POSIX
// regular expression that the hand-made matcher stands for.
const char kProgressLine[] =
    "2024-03-20 09:08:01.250 INFO UPLOAD_PROGRESS chunk 5 size 4194304, 2.31MB/s 00:05:10 45.5%";

void MatchProgressLine(benchmark::State& state)
{
    const std::string line = kProgressLine;
    for (auto _ : state) {
        EngineLogFields fields;
        std::string_view text, percent;
        // && short-circuits, so the progress matcher runs only on the message of a line that
        // matched the log format.
        benchmark::DoNotOptimize(MatchEngineLogLine(line, fields) && MatchUploadProgress(fields.message, text, percent));
    }
}

void MatchProgressLineWithStdRegex(benchmark::State& state)
{
    // Both expressions are compiled outside the loop so only matching is timed, as with the
    // hand-made matcher.
    const std::regex logLine(
        "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] ([0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]+) ([A-Z]+) ([A-Z_]+) (.+)",
        std::regex::extended);
    const std::regex progress("chunk [0-9]+ size [0-9]+, ([0-9.]+[KM]B/s .+) ([0-9.]+)%", std::regex::extended);
    const std::string line = kProgressLine;
    for (auto _ : state) {
        std::smatch m, p;
        bool found = std::regex_search(line, m, logLine);
        // Group 4 is the message, copied out so the second search sees the same text
        // MatchUploadProgress gets.
        const std::string message = m[4].str();
        found = found && std::regex_search(message, p, progress);
        benchmark::DoNotOptimize(found);
    }
}

}  // namespace

// Real time is used because the work happens in child processes and the reader thread, which this
// thread's CPU time would miss. Three iterations fix the number of full runs.
BENCHMARK(CatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(PipeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(ReadAndParse)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// The single-line matchers are short, so the library picks their iteration counts.
BENCHMARK(MatchProgressLine);
BENCHMARK(MatchProgressLineWithStdRegex);

BENCHMARK_MAIN();
