// "Find in all revisions" over a real repository (bench/restore/find_versions.sh makes
// one with the stand-in engine): the first search, which lists every revision with the
// engine; a second one in the same dialog (the listings in memory); and one of a dialog
// opened later (the listings from the cache file). For each: wall time, rows, the GUI
// loop's longest stall (a 10 ms timer's worst lateness) and, at the end, the cache file's
// size and the process's peak memory.
// Usage: bench_find_versions REPOSITORY PATTERN   (MERIDOX_RESOURCE_DIR names the engine's folder)
#include "restore/version_finder.h"

#include "core/engine_command.h"
#include "platform/child_process.h"

#include <glib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The revision descriptions, as the revision list takes them from "list".
std::vector<RevisionRef> Revisions(const std::string& repository)
{
    const platform::CapturedRun run = platform::RunAndCapture(EngineCommand({"list"}).Argv(), repository);
    std::vector<std::string> descriptions;
    for (const std::string& line : platform::SplitLines(run.output)) {
        const size_t at = line.find("SNAPSHOT_INFO");
        const size_t revision = line.rfind(" revision ");
        if (at != std::string::npos && revision != std::string::npos && revision > at)
            descriptions.push_back(line.substr(revision + 1));
    }
    return RevisionRefs(descriptions);
}

struct Stall {
    Clock::time_point last = Clock::now();
    double worstMs = 0;
};

gboolean Tick(gpointer data)
{
    auto* stall = static_cast<Stall*>(data);
    const auto now = Clock::now();
    const double late = std::chrono::duration<double, std::milli>(now - stall->last).count() - 10.0;
    if (late > stall->worstMs)
        stall->worstMs = late;
    stall->last = now;
    return G_SOURCE_CONTINUE;
}

void Search(const char* name, VersionFinder& finder, const std::vector<RevisionRef>& revisions,
            const std::string& pattern)
{
    Stall stall;
    const guint timer = g_timeout_add(10, Tick, &stall);
    bool ended = false;
    VersionFinder::Outcome outcome;
    const auto start = Clock::now();
    finder.Start(revisions, pattern, {{}, [&](const VersionFinder::Outcome& o) { outcome = o, ended = true; }, {}});
    while (!ended)
        g_main_context_iteration(nullptr, TRUE);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // The cache file is written after the rows are shown.
    while (finder.Busy())
        g_main_context_iteration(nullptr, TRUE);
    const double written = std::chrono::duration<double>(Clock::now() - start).count();
    g_source_remove(timer);
    std::printf("%-34s %8.3f s  %zu rows  listed %d, cached %d, failed %zu  worst GUI stall %.1f ms  (idle after %.3f s)\n",
                name, seconds, outcome.result.total, outcome.listed, outcome.fromCache, outcome.failures.size(),
                stall.worstMs, written);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s REPOSITORY PATTERN\n", argv[0]);
        return 2;
    }
    const std::string repository = argv[1];
    const std::string pattern = argv[2];
    const std::vector<RevisionRef> revisions = Revisions(repository);
    std::printf("%zu revisions, pattern %s\n", revisions.size(), pattern.c_str());
    std::remove(VersionCachePath(repository).c_str());
    {
        VersionFinder finder(repository);
        Search("first search (engine lists all)", finder, revisions, pattern);
        Search("second search, same dialog", finder, revisions, pattern);
    }
    VersionFinder later(repository);
    Search("second search, new dialog (file)", later, revisions, pattern);
    Search("third search, \"*\"", later, revisions, "*");
    struct stat info {};
    ::stat(VersionCachePath(repository).c_str(), &info);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("cache file: %.1f MB; peak resident memory: %.0f MB\n", info.st_size / 1048576.0,
                usage.ru_maxrss / 1024.0);
    return 0;
}
