// How long the scheduler's decision takes per timer tick, and a whole day of ticks.
#include "run/scheduler.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int kT0 = 1700000000;

JobList Jobs(int count)
{
    JobList jobs;
    for (int i = 0; i < count; ++i) {
        auto job = std::make_unique<Job>();
        job->Repository = "/home/user/folder" + std::to_string(i);
        job->runState = RunState::Waiting;
        job->nextRunTime = kT0 + 3600 + 7 * i;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

void DecideOneTick(benchmark::State& state)
{
    const JobList jobs = Jobs(static_cast<int>(state.range(0)));
    SchedulerState memory;
    int tick = kT0;
    for (auto _ : state) {
        SchedulerDecision d = DecideSchedulerTick(jobs, tick++ % 3000 + kT0, TrayIconState::Idle, 60, memory,
                                                  [] { return 1; });
        benchmark::DoNotOptimize(d);
    }
}
BENCHMARK(DecideOneTick)->Arg(1)->Arg(10)->Arg(100);

// A day of one-second ticks over ten hourly jobs, each run ending at once.
void WalkOneDay(benchmark::State& state)
{
    for (auto _ : state) {
        JobList jobs = Jobs(10);
        int launches = 0;
        SchedulerHooks hooks;
        hooks.launchBackup = [&launches](Job& job) {
            ++launches;
            job.nextRunTime += 3600;  // back to waiting for its next hour
            return true;
        };
        hooks.getLastWakeTime = [] { return 1; };
        hooks.wakeUpDelay = [] { return 60; };
        BackupScheduler scheduler(hooks, 1);
        for (int t = kT0; t < kT0 + 86400; ++t)
            scheduler.Tick(jobs, t);
        benchmark::DoNotOptimize(launches);
    }
}
BENCHMARK(WalkOneDay)->Unit(benchmark::kMillisecond);

}  // namespace
