#include "run/scheduler.h"

#include "desktop/wakeup_scheduler.h"
#include "run/job_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

constexpr int kT0 = 1700000000;  // an ordinary tick time

struct JobSetup {
    RunState state;
    int nextRunTime;
    std::string repository;
};

JobList MakeJobs(const std::vector<JobSetup>& setups)
{
    JobList jobs;
    int key = 1;
    for (const auto& setup : setups) {
        auto job = std::make_unique<Job>();
        job->key = std::to_string(key++);
        job->runState = setup.state;
        job->nextRunTime = setup.nextRunTime;
        job->Repository = setup.repository;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Decides one tick with the observer reporting `wake` and the default delay.
SchedulerDecision Decide(const JobList& jobs, int tick, SchedulerState& state,
                         TrayIconState icon = TrayIconState::Idle, int wake = 1)
{
    return DecideSchedulerTick(jobs, tick, icon, 60, state, [wake] { return wake; });
}

// The main window's side, recorded: launches mark the job Running as LaunchBackup does.
struct FakeWindow {
    std::vector<std::string> launched;  // repositories in launch order
    std::vector<std::string> log;
    std::vector<std::string> messages;
    std::vector<int> wakeTimes;
    std::vector<std::string> stopped;
    TrayIconState icon = TrayIconState::Idle;
    bool launchSucceeds = true;

    SchedulerHooks Hooks(std::function<int()> lastWake)
    {
        SchedulerHooks hooks;
        hooks.launchBackup = [this](Job& job) {
            launched.push_back(job.Repository);
            job.runState = RunState::Running;
            return launchSucceeds;
        };
        hooks.stopJob = [this](Job& job) {
            job.runState = RunState::Stopped;
            stopped.push_back(job.Repository);
        };
        hooks.setStatusMessage = [this](const std::string& text) { messages.push_back(text); };
        hooks.getIconState = [this] { return icon; };
        hooks.setIconState = [this](TrayIconState state) { icon = state; };
        hooks.appendLog = [this](const std::string& text) { log.push_back(text); };
        hooks.setNextWakeTime = [this](int t) { wakeTimes.push_back(t); };
        hooks.getLastWakeTime = std::move(lastWake);
        hooks.wakeUpDelay = [] { return 60; };
        return hooks;
    }
};

TEST(SchedulerDecision, EqualTimesRunInListOrderOneAfterTheOther)
{
    JobList jobs = MakeJobs({{RunState::Waiting, kT0 + 5, "/a"}, {RunState::Waiting, kT0 + 5, "/b"}});
    FakeWindow window;
    BackupScheduler scheduler(window.Hooks([] { return 1; }), 1);

    for (int t = kT0; t <= kT0 + 5; ++t)
        scheduler.Tick(jobs, t);
    ASSERT_EQ(window.launched, std::vector<std::string>{"/a"});

    // While /a runs, the overdue /b waits, for however long the backup takes.
    for (int t = kT0 + 6; t < kT0 + 3600; ++t)
        scheduler.Tick(jobs, t);
    EXPECT_EQ(window.launched.size(), 1u);
    EXPECT_EQ(window.icon, TrayIconState::Busy);

    // /a ends and waits for tomorrow: /b goes at the very next tick.
    jobs[0]->runState = RunState::Waiting;
    jobs[0]->nextRunTime = kT0 + 86400;
    scheduler.Tick(jobs, kT0 + 3600);
    EXPECT_EQ(window.launched, (std::vector<std::string>{"/a", "/b"}));
}

TEST(SchedulerDecision, RetryingJobThirdInListGoesFirst)
{
    JobList jobs = MakeJobs({{RunState::Waiting, kT0 + 100, "/first"},
                             {RunState::Waiting, kT0 - 50, "/overdue"},
                             {RunState::RetryWaiting, kT0 + 20, "/retry"},
                             {RunState::Waiting, kT0 - 500, "/after"}});
    SchedulerState state;
    SchedulerDecision d = Decide(jobs, kT0, state);
    ASSERT_EQ(d.candidate, jobs[2].get());
    EXPECT_EQ(d.action, SchedulerAction::None);
    EXPECT_EQ(d.nextWakeTime, kT0 + 20);
    EXPECT_EQ(d.statusMessage, "Next backup of /retry in 00:20");

    d = Decide(jobs, kT0 + 20, state);
    EXPECT_EQ(d.action, SchedulerAction::Launch);
    EXPECT_EQ(d.candidate, jobs[2].get());
}

TEST(SchedulerDecision, EarliestWaitingJobIsTheCandidate)
{
    JobList jobs = MakeJobs({{RunState::Stopped, kT0 + 1, "/stopped"},
                             {RunState::Waiting, kT0 + 300, "/later"},
                             {RunState::Waiting, kT0 + 200, "/sooner"}});
    SchedulerState state;
    const SchedulerDecision d = Decide(jobs, kT0, state);
    EXPECT_EQ(d.candidate, jobs[2].get());
    EXPECT_EQ(d.nextWakeTime, kT0 + 200);
    EXPECT_EQ(d.iconState, TrayIconState::Scheduled);
}

TEST(SchedulerDecision, CountdownTexts)
{
    const struct {
        long long toGo;
        const char* text;
    } cases[] = {
        {90000, "Next backup of /Users/me/Documents in 25 hours"},
        {3725, "Next backup of /Users/me/Documents in 01:02:05"},
        {65, "Next backup of /Users/me/Documents in 01:05"},
        {172800, "Next backup of /Users/me/Documents in 2 days"},
        {172799, "Next backup of /Users/me/Documents in 47 hours"},
        {43200, "Next backup of /Users/me/Documents in 12 hours"},
        {43199, "Next backup of /Users/me/Documents in 11:59:59"},
        {3600, "Next backup of /Users/me/Documents in 01:00:00"},
        {3599, "Next backup of /Users/me/Documents in 59:59"},
        {1, "Next backup of /Users/me/Documents in 00:01"},
    };
    for (const auto& c : cases) {
        JobList jobs = MakeJobs({{RunState::Waiting, static_cast<int>(kT0 + c.toGo), "/Users/me/Documents"}});
        SchedulerState state;
        const SchedulerDecision d = Decide(jobs, kT0, state);
        EXPECT_EQ(d.statusMessage, std::string(c.text)) << c.toGo;
        EXPECT_EQ(d.action, SchedulerAction::None) << c.toGo;
    }
}

TEST(SchedulerDecision, RepositoryWithPercentSignsIsShownAsItIs)
{
    JobList jobs = MakeJobs({{RunState::Waiting, kT0 + 65, "/home/u/100%s %d"}});
    SchedulerState state;
    EXPECT_EQ(Decide(jobs, kT0, state).statusMessage, "Next backup of /home/u/100%s %d in 01:05");
}

TEST(SchedulerDecision, JobStartedWithoutScheduleLaunchesOnTheNextTick)
{
    // Start puts an unscheduled job into Waiting with the current time.
    const int startedAt = kT0;
    JobList jobs = MakeJobs({{RunState::Waiting, startedAt, "/docs"}});
    FakeWindow window;
    BackupScheduler scheduler(window.Hooks([] { return 1; }), 1);
    scheduler.Tick(jobs, startedAt + 1);
    EXPECT_EQ(window.launched, std::vector<std::string>{"/docs"});
    EXPECT_TRUE(window.log.empty());
}

TEST(SchedulerDecision, NothingLaunchesWhileAJobRuns)
{
    JobList jobs = MakeJobs({{RunState::Waiting, kT0 - 100, "/due"},
                             {RunState::Running, 0, "/running"},
                             {RunState::RetryWaiting, kT0 - 5, "/retry"}});
    SchedulerState state;
    state.hadCandidate = true;
    const SchedulerDecision d = Decide(jobs, kT0, state);
    EXPECT_EQ(d.action, SchedulerAction::None);
    EXPECT_EQ(d.candidate, nullptr);
    EXPECT_EQ(d.running, jobs[1].get());
    EXPECT_EQ(d.iconState, TrayIconState::Busy);
    // The jobs before the running one still give the wake time; no countdown is shown.
    EXPECT_EQ(d.nextWakeTime, kT0 - 100);
    EXPECT_FALSE(d.statusMessage.has_value());
    EXPECT_FALSE(state.hadCandidate);
}

TEST(SchedulerDecision, ErrorIconIsKeptWhileCountdownsAndLaunchesGoOn)
{
    JobList jobs = MakeJobs({{RunState::Waiting, kT0 + 65, "/docs"}});
    FakeWindow window;
    window.icon = TrayIconState::Error;
    BackupScheduler scheduler(window.Hooks([] { return 1; }), 1);

    scheduler.Tick(jobs, kT0);
    EXPECT_EQ(window.messages.back(), "Next backup of /docs in 01:05");
    for (int t = kT0 + 1; t <= kT0 + 65; ++t)
        scheduler.Tick(jobs, t);
    EXPECT_EQ(window.launched, std::vector<std::string>{"/docs"});
    scheduler.Tick(jobs, kT0 + 66);  // running now
    jobs[0]->runState = RunState::Stopped;
    scheduler.Tick(jobs, kT0 + 67);  // nothing started
    EXPECT_EQ(window.icon, TrayIconState::Error);
}

TEST(SchedulerDecision, IconFollowsTheJobs)
{
    SchedulerState state;
    JobList idle = MakeJobs({{RunState::Stopped, 0, "/a"}});
    EXPECT_EQ(Decide(idle, kT0, state).iconState, TrayIconState::Idle);
    JobList scheduled = MakeJobs({{RunState::Waiting, kT0 + 10, "/a"}});
    EXPECT_EQ(Decide(scheduled, kT0, state).iconState, TrayIconState::Scheduled);
    JobList running = MakeJobs({{RunState::Running, 0, "/a"}});
    EXPECT_EQ(Decide(running, kT0, state).iconState, TrayIconState::Busy);
}

TEST(SchedulerDecision, MessageIsEmptiedOnceWhenTheLastCandidateGoes)
{
    JobList jobs = MakeJobs({{RunState::Waiting, kT0 + 100, "/a"}});
    SchedulerState state;
    EXPECT_TRUE(Decide(jobs, kT0, state).statusMessage.has_value());
    jobs[0]->runState = RunState::Stopped;
    EXPECT_EQ(Decide(jobs, kT0 + 1, state).statusMessage, std::string());
    // Later ticks leave the field to whatever else sets it.
    EXPECT_FALSE(Decide(jobs, kT0 + 2, state).statusMessage.has_value());
    EXPECT_FALSE(Decide(jobs, kT0 + 2, state).nextWakeTime.has_value());
}

TEST(SchedulerDecision, JobWithoutRunTimeNeverRuns)
{
    // 0: no weekday qualifies; -1: beyond 32 bits. Either would otherwise be due at once
    // and, with the same time after each run, run back to back.
    for (int noTime : {0, -1}) {
        JobList jobs = MakeJobs({{RunState::Waiting, noTime, "/never"}});
        FakeWindow window;
        BackupScheduler scheduler(window.Hooks([] { return 1; }), 1);
        for (int t = kT0; t < kT0 + 600; ++t)
            scheduler.Tick(jobs, t);
        EXPECT_TRUE(window.launched.empty()) << noTime;
        EXPECT_TRUE(window.wakeTimes.empty()) << noTime;
        EXPECT_EQ(window.icon, TrayIconState::Idle) << noTime;

        // It does not hide a real job either, before or after it in the list.
        JobList mixed = MakeJobs({{RunState::Waiting, kT0 + 90, "/real"}, {RunState::Waiting, noTime, "/never"}});
        SchedulerState state;
        SchedulerDecision d = Decide(mixed, kT0, state);
        EXPECT_EQ(d.candidate, mixed[0].get()) << noTime;
        EXPECT_EQ(d.nextWakeTime, kT0 + 90) << noTime;
        std::swap(mixed[0], mixed[1]);
        d = Decide(mixed, kT0, state);
        EXPECT_EQ(d.candidate, mixed[1].get()) << noTime;
    }
}

TEST(SchedulerDecision, FailedLaunchStopsTheJobWithoutRetry)
{
    JobList jobs = MakeJobs({{RunState::Waiting, kT0, "/bad"}});
    FakeWindow window;
    window.launchSucceeds = false;
    BackupScheduler scheduler(window.Hooks([] { return 1; }), 1);
    for (int t = kT0; t < kT0 + 30; ++t)
        scheduler.Tick(jobs, t);
    EXPECT_EQ(window.launched, std::vector<std::string>{"/bad"});
    EXPECT_EQ(window.stopped, std::vector<std::string>{"/bad"});
    EXPECT_EQ(jobs[0]->runState, RunState::Stopped);
}

TEST(SchedulerDecision, DueJobWaitsWhileTheObserverSaysAsleep)
{
    JobList jobs = MakeJobs({{RunState::Waiting, kT0 - 10, "/a"}});
    SchedulerState state;
    const SchedulerDecision d = Decide(jobs, kT0, state, TrayIconState::Idle, 0);
    EXPECT_EQ(d.action, SchedulerAction::Wait);
    EXPECT_FALSE(d.logLine.has_value());
    EXPECT_EQ(state.lastWakeTime, 0);
    EXPECT_EQ(Decide(jobs, kT0 + 1, state, TrayIconState::Idle, 0).action, SchedulerAction::Wait);
}

TEST(SchedulerDecision, ObserverIsAskedOnlyWhileAJobIsDue)
{
    JobList jobs = MakeJobs({{RunState::Waiting, kT0 + 10, "/a"}});
    SchedulerState state;
    int queries = 0;
    auto query = [&queries] { return ++queries, 1; };
    for (int t = kT0; t < kT0 + 10; ++t)
        DecideSchedulerTick(jobs, t, TrayIconState::Idle, 60, state, query);
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(DecideSchedulerTick(jobs, kT0 + 10, TrayIconState::Idle, 60, state, query).action,
              SchedulerAction::Launch);
    EXPECT_GT(queries, 0);
}

TEST(SchedulerDecision, WhatHoldsARunBack)
{
    // Job settings (mains only, unmetered only), the machine, a run asked for now ->
    // what holds it back.
    const struct {
        bool mainsOnly, unmeteredOnly, onBattery, metered;
        Job::ManualRun manual;
        bool anyway;
        RunHold hold;
    } cases[] = {
        {true, true, false, false, Job::ManualRun::None, false, RunHold::None},
        {true, true, true, false, Job::ManualRun::None, false, RunHold::OnBattery},
        {true, true, false, true, Job::ManualRun::None, false, RunHold::MeteredNetwork},
        {true, true, true, true, Job::ManualRun::None, false, RunHold::OnBattery},
        {false, true, true, true, Job::ManualRun::None, false, RunHold::MeteredNetwork},
        {true, false, false, true, Job::ManualRun::None, false, RunHold::None},
        {false, false, true, true, Job::ManualRun::None, false, RunHold::None},
        {true, true, true, true, Job::ManualRun::ThenSchedule, false, RunHold::None},
        {true, true, true, true, Job::ManualRun::ThenStop, false, RunHold::None},
        {true, true, true, true, Job::ManualRun::None, true, RunHold::None},
    };
    for (const auto& c : cases) {
        Job job;
        job.OnlyOnMainsPower = c.mainsOnly;
        job.AvoidMeteredNetworks = c.unmeteredOnly;
        job.manualRun = c.manual;
        job.backUpAnyway = c.anyway;
        EXPECT_EQ(RunHoldFor(job, {c.onBattery, c.metered}), c.hold)
            << c.mainsOnly << c.unmeteredOnly << c.onBattery << c.metered << static_cast<int>(c.manual) << c.anyway;
    }
    Job job;
    job.Repository = "/home/u/Documents";
    EXPECT_EQ(PostponedMessage(job, RunHold::OnBattery), "Backup of /home/u/Documents postponed: on battery power");
    EXPECT_EQ(PostponedMessage(job, RunHold::MeteredNetwork), "Backup of /home/u/Documents postponed: metered network");
}

TEST(SchedulerDecision, HeldRunWaitsSaysWhyOnceAndStartsWhenTheConditionClears)
{
    JobList jobs = MakeJobs({{RunState::Waiting, kT0 + 5, "/docs"}});
    FakeWindow window;
    MachineConditions machine{true, false};
    std::vector<RunHold> told;
    SchedulerHooks hooks = window.Hooks([] { return 1; });
    hooks.machineConditions = [&machine] { return machine; };
    hooks.holdChanged = [&told](Job& job) { told.push_back(job.heldBy); };
    BackupScheduler scheduler(std::move(hooks), 1);

    // Not held before it is due: the countdown as always.
    scheduler.Tick(jobs, kT0);
    EXPECT_EQ(window.messages.back(), "Next backup of /docs in 00:05");
    for (int t = kT0 + 1; t < kT0 + 3600; ++t)
        scheduler.Tick(jobs, t);
    EXPECT_TRUE(window.launched.empty());
    EXPECT_EQ(jobs[0]->heldBy, RunHold::OnBattery);
    EXPECT_EQ(window.log, std::vector<std::string>{"Backup of /docs postponed: on battery power"});
    EXPECT_EQ(window.messages.back(), "Backup of /docs postponed: on battery power");
    EXPECT_EQ(window.icon, TrayIconState::Scheduled);
    // The machine is not woken for a run that would wait anyway.
    EXPECT_EQ(window.wakeTimes.back(), kT0 + 5);

    // Mains power, then a metered network: the reason changes and is logged again.
    machine = {false, true};
    scheduler.Tick(jobs, kT0 + 3600);
    EXPECT_EQ(window.log.back(), "Backup of /docs postponed: metered network");
    EXPECT_TRUE(window.launched.empty());

    // Clear: it runs at once, as one run however many of its times passed.
    machine = {false, false};
    scheduler.Tick(jobs, kT0 + 3601);
    EXPECT_EQ(window.launched, std::vector<std::string>{"/docs"});
    EXPECT_EQ(jobs[0]->heldBy, RunHold::None);
    EXPECT_EQ(told, (std::vector<RunHold>{RunHold::OnBattery, RunHold::MeteredNetwork, RunHold::None}));
    EXPECT_EQ(window.log.size(), 2u);
}

TEST(SchedulerDecision, AHeldRunLetsOtherJobsGo)
{
    // /held is due first and waits for mains power; /free asks for nothing and goes at its
    // time; a retry that is held is passed over too.
    JobList jobs = MakeJobs({{RunState::Waiting, kT0 - 60, "/held"},
                             {RunState::RetryWaiting, kT0 - 5, "/retry"},
                             {RunState::Waiting, kT0 + 30, "/free"}});
    jobs[2]->OnlyOnMainsPower = jobs[2]->AvoidMeteredNetworks = false;
    SchedulerState state;
    SchedulerDecision d = DecideSchedulerTick(jobs, kT0, TrayIconState::Idle, 60, state, [] { return 1; }, {true, false});
    EXPECT_EQ(d.candidate, jobs[2].get());
    EXPECT_EQ(d.statusMessage, "Next backup of /free in 00:30");
    EXPECT_EQ(d.nextWakeTime, kT0 + 30);
    ASSERT_EQ(d.holdChanges.size(), 2u);
    EXPECT_EQ(d.holdChanges[0], std::make_pair(jobs[0].get(), RunHold::OnBattery));
    EXPECT_EQ(d.holdChanges[1], std::make_pair(jobs[1].get(), RunHold::OnBattery));

    d = DecideSchedulerTick(jobs, kT0 + 30, TrayIconState::Idle, 60, state, [] { return 1; }, {true, false});
    EXPECT_EQ(d.action, SchedulerAction::Launch);
    EXPECT_EQ(d.candidate, jobs[2].get());
}

TEST(SchedulerDecision, AHeldJobStillBecomesOverdue)
{
    // Scheduled daily; last backed up at kT0 - 1 day. Held on battery for three days, the
    // page says it is not backed up: the rule for missed backups knows no excuse.
    JobList jobs = MakeJobs({{RunState::Waiting, kT0, "/docs"}});
    Job& job = *jobs[0];
    job.IsScheduled = 1;
    job.ScheduleInterval = 86400;
    job.LastSuccessTime = kT0 - 86400;
    FakeWindow window;
    SchedulerHooks hooks = window.Hooks([] { return 1; });
    hooks.machineConditions = [] { return MachineConditions{true, false}; };
    BackupScheduler scheduler(std::move(hooks), 1);
    const int later = kT0 + 3 * 86400;
    for (int t = kT0; t <= later; t += 60)
        scheduler.Tick(jobs, t);
    EXPECT_TRUE(window.launched.empty());
    EXPECT_EQ(job.heldBy, RunHold::OnBattery);
    EXPECT_TRUE(Overdue(job, later).overdue);
    EXPECT_NE(LastBackupLine(job, later).find("not backed up for 4 days"), std::string::npos) << LastBackupLine(job, later);
}

// The scheduler and the real observer together, on a clock the test moves.
class SchedulerAndObserver : public ::testing::Test {
protected:
    SchedulerAndObserver()
        : m_observer([this] {
              TSWakeupScheduler::Options options;
              options.listen = false;
              options.clock = [this] { return static_cast<std::time_t>(m_now); };
              options.requestWake = [this](int when) { return m_wakeRequests.push_back(when), 0; };
              options.systemLog = [](const std::string&) {};
              return options;
          }()),
          m_scheduler(ObserverHooks(), m_observer.GetLastWakeTime())
    {
    }

    SchedulerHooks ObserverHooks()
    {
        SchedulerHooks hooks = m_window.Hooks([this] { return m_observer.GetLastWakeTime(); });
        hooks.setNextWakeTime = [this](int t) { m_observer.SetNextWakeTime(t); };
        return hooks;
    }

    // One tick a second from now until `until` (exclusive) or the first launch.
    void TickUntil(int until)
    {
        for (; m_now < until && m_window.launched.empty(); ++m_now)
            m_scheduler.Tick(m_jobs, m_now);
    }

    int m_now = kT0;
    std::vector<int> m_wakeRequests;
    FakeWindow m_window;
    TSWakeupScheduler m_observer;
    BackupScheduler m_scheduler;
    JobList m_jobs;
};

TEST_F(SchedulerAndObserver, AfterAWakeUpTheDueJobWaitsTheDelay)
{
    // The job fell due while the machine slept; missed runs count once.
    m_jobs = MakeJobs({{RunState::Waiting, kT0 + 600, "/docs"}});
    TickUntil(kT0 + 10);
    m_observer.onSleep();
    m_now = kT0 + 7200;
    const int woke = m_now;
    m_observer.onWakeup();

    TickUntil(woke + 1000);
    ASSERT_EQ(m_window.launched, std::vector<std::string>{"/docs"});
    EXPECT_EQ(m_now - 1, woke + 60);  // the tick that launched
    EXPECT_EQ(m_window.log, std::vector<std::string>{"Backup will be delayed 60 seconds after wakeup"});
    EXPECT_EQ(m_window.messages[m_window.messages.size() - 1], "Backup will be delayed 60 seconds after wakeup");
}

TEST_F(SchedulerAndObserver, BackupDueLongAfterTheWakeUpIsNotDelayedButTheWakeUpIsLoggedOnce)
{
    m_jobs = MakeJobs({{RunState::Waiting, kT0 + 7200, "/docs"}});
    m_observer.onSleep();
    m_now = kT0 + 100;
    m_observer.onWakeup();
    TickUntil(kT0 + 8000);
    ASSERT_EQ(m_window.launched, std::vector<std::string>{"/docs"});
    EXPECT_EQ(m_now - 1, kT0 + 7200);
    // The new wake-up time is logged on the due tick that saw it, though nothing waits.
    EXPECT_EQ(m_window.log, std::vector<std::string>{"Backup will be delayed 60 seconds after wakeup"});
    EXPECT_EQ(std::count(m_window.messages.begin(), m_window.messages.end(),
                         "Backup will be delayed 60 seconds after wakeup"),
              0);

    // The same wake-up time seen again at the next due run is not logged again.
    m_window.launched.clear();
    m_jobs[0]->runState = RunState::Waiting;
    m_jobs[0]->nextRunTime = m_now + 5;
    TickUntil(m_now + 100);
    ASSERT_EQ(m_window.launched, std::vector<std::string>{"/docs"});
    EXPECT_EQ(m_window.log.size(), 1u);
}

TEST_F(SchedulerAndObserver, JobDueRightAfterStartRunsAtOnce)
{
    m_jobs = MakeJobs({{RunState::Waiting, kT0, "/docs"}});
    TickUntil(kT0 + 100);
    ASSERT_EQ(m_window.launched, std::vector<std::string>{"/docs"});
    EXPECT_EQ(m_now - 1, kT0);
}

TEST_F(SchedulerAndObserver, WokenByTheAlarmWithoutNoticeTheJobRunsAfterAboutAnHour)
{
    // The machine goes to sleep, is woken by the alarm for the job, and the wake notice
    // never comes: the scheduler holds back until 3600 counted queries, then waits the delay.
    m_jobs = MakeJobs({{RunState::Waiting, kT0 + 1800, "/docs"}});
    TickUntil(kT0 + 10);
    m_observer.onSleep();
    EXPECT_EQ(m_wakeRequests, std::vector<int>{kT0 + 1800});
    m_now = kT0 + 1800;

    TickUntil(kT0 + 1800 + 2 * 3600);
    ASSERT_EQ(m_window.launched, std::vector<std::string>{"/docs"});
    // The first due tick finds 0 where it last saw 1 and asks twice; every later tick asks
    // once. So the 3601st counting query comes with the tick at +3599, then the delay.
    EXPECT_EQ(m_now - 1, kT0 + 1800 + 3599 + 60);
    EXPECT_EQ(m_window.log, std::vector<std::string>{"Backup will be delayed 60 seconds after wakeup"});
}

}  // namespace
