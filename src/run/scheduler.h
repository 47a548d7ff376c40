#pragma once

#include "core/job.h"
#include "core/tray_icon_state.h"
#include "run/backup_conditions.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The backup scheduler, free of widgets: one call per tick of the main window's
// one-second timer decides which started job runs next, what the status bar and the tray
// icon show, when the machine must be awake again, and whether the due job launches now
// or waits after a wake-up. The main window only carries the decision out, so hours of
// schedule can be walked through in tests without a display or a clock.
//
// Jobs that take part: `Waiting` and `RetryWaiting`. The scan goes in list order: the
// first `RetryWaiting` job wins at once; otherwise the `Waiting` job with the smallest
// nextRunTime wins, the earlier one in the list on equal times; a `Running` job met by
// the scan means no candidate at all (one backup at a time).
//
// A `Waiting` job whose nextRunTime is 0 or less has no run time (0: no weekday of its
// schedule qualifies; -1: the time does not fit 32 bits). Such a job is left out of the
// scan like a stopped one: it is never launched, never shown in the countdown and never
// asked for as a wake time. Comparing 0 or -1 like any other time would make it due at
// once, and since its next time after the run is again 0 or -1, it would run back to back
// for ever. It takes part again as soon as a start or a run's end gives it a real time.

// Tick time as the scheduler counts it: whole seconds, -1 when beyond 32 bits.
int SchedulerTickTime(std::time_t now);

// "Next backup of <repository> in ..." for S seconds to go (S >= 1).
std::string CountdownMessage(const std::string& repository, long long secondsToGo);

// "Backup will be delayed <delay> seconds after wakeup".
std::string WakeUpDelayMessage(int delaySeconds);

// What the scheduler remembers from one tick to the next.
struct SchedulerState {
    bool hadCandidate = false;  // the previous tick found a job to run next
    int lastWakeTime = 1;       // the observer's wake-up time last seen; 1 = awake since long ago
};

enum class SchedulerAction {
    None,    // no job due this tick (countdown, idle or a backup running)
    Wait,    // a job is due but the machine is asleep or woke too recently
    Launch,  // launch `candidate` now
};

struct SchedulerDecision {
    SchedulerAction action = SchedulerAction::None;
    Job* candidate = nullptr;               // the job to run next, if any
    Job* running = nullptr;                 // the job whose backup runs, if the scan met one
    std::optional<int> nextWakeTime;        // for SetNextWakeTime; unset keeps the previous
    std::optional<std::string> statusMessage;  // set the message field; "" empties it
    std::optional<TrayIconState> iconState;    // unset leaves the icon alone (error state)
    std::optional<std::string> logLine;        // a line for the log view
    // Jobs whose hold (Job::heldBy) changes this tick, with the new one.
    std::vector<std::pair<Job*, RunHold>> holdChanges;
};

// One tick. `iconState` is the status bar's requested state; `wakeUpDelay` the
// "WakeUpDelay" setting in seconds. `queryLastWakeTime` is the observer's
// GetLastWakeTime; it is asked only while a job is due, as every query while the machine
// seems asleep counts towards taking it as awake. `state` is read and updated.
//
// The wake-up delay line is logged once per new wake-up time, on the first due tick
// after it, also when the delay has already passed and the backup starts at once.
// `conditions`: what the machine runs on now.
SchedulerDecision DecideSchedulerTick(const JobList& jobs, int tickTime, TrayIconState iconState,
                                      int wakeUpDelay, SchedulerState& state,
                                      const std::function<int()>& queryLastWakeTime,
                                      const MachineConditions& conditions = {});

// What the scheduler needs from the main window, the status bar and the observer.
struct SchedulerHooks {
    // LaunchBackup: true when the engine backup process was started (the job is then
    // Running); false after it has shown its own error.
    std::function<bool(Job&)> launchBackup;
    // After a failed launch: SetJobState(job, Stopped) and SetPageStopped(true) on its page.
    std::function<void(Job&)> stopJob;
    std::function<void(const std::string&)> setStatusMessage;  // UTF-8
    std::function<TrayIconState()> getIconState;
    std::function<void(TrayIconState)> setIconState;
    std::function<void(const std::string&)> appendLog;  // UTF-8
    std::function<void(int)> setNextWakeTime;            // observer's SetNextWakeTime
    std::function<int()> getLastWakeTime;                // observer's GetLastWakeTime
    // "WakeUpDelay" in seconds; when unset the setting is read (default 60).
    std::function<int()> wakeUpDelay;
    // What the machine runs on; when unset, nothing holds a run back.
    std::function<MachineConditions()> machineConditions;
    // A job's run is held back, for the reason in its heldBy (logged already), or goes
    // on (RunHold::None).
    std::function<void(Job&)> holdChanged;
};

// The glue that carries a decision out. Wiring in the main window:
//
//   // constructor, after the status bar exists:
//   m_scheduler = std::make_unique<BackupScheduler>(SchedulerHooks{
//       [this](Job& j) { return LaunchBackup(j); },
//       [this](Job& j) { SetJobState(j, RunState::Stopped);
//                        if (auto* page = FindJobPage(j)) page->SetPageStopped(true); },
//       [this](const std::string& t) { m_statusBar->SetStatusMessage(wxString::FromUTF8(t)); },
//       [this] { return m_statusBar->GetIconState(); },
//       [this](TrayIconState s) { m_statusBar->SetIconState(s); },
//       [this](const std::string& t) { AppendLog(wxString::FromUTF8(t)); },
//       [](int t) { GetSleepWakeObserver().SetNextWakeTime(t); },
//       [] { return GetSleepWakeObserver().GetLastWakeTime(); },
//       {}},
//     GetSleepWakeObserver().GetLastWakeTime());
//
//   void TSMainWindow::OnSchedulerTick(wxTimerEvent&) {
//       const std::time_t now = std::time(nullptr);  // the tick time comes first
//       ReadEngineOutput();
//       m_scheduler->Tick(m_jobs, now);
//   }
//
// LaunchBackup runs short engine commands synchronously while the toolkit keeps
// delivering timer events, so Tick may be entered again from inside launchBackup; the
// job is Running by then and the nested tick launches nothing.
class BackupScheduler {
public:
    // `lastWakeTime`: GetLastWakeTime when the main window is built.
    BackupScheduler(SchedulerHooks hooks, int lastWakeTime);

    // Runs one tick at `now` over the jobs and returns what was decided.
    SchedulerDecision Tick(JobList& jobs, std::time_t now);

    const SchedulerState& State() const { return m_state; }

private:
    SchedulerHooks m_hooks;
    SchedulerState m_state;
};
