#pragma once

#include "core/engine_command.h"
#include "core/job.h"
#include "core/local_time.h"
#include "core/tray_icon_state.h"
#include "platform/background_task.h"
#include "platform/child_process.h"
#include "run/backup_conditions.h"
#include "run/operation_end_rules.h"
#include "run/job_status.h"
#include "run/repository_secrets.h"
#include "run/run_report.h"
#include "run/scheduler.h"

#include <chrono>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class EngineChild;
class EngineOutput;
class RunLog;

// A row of the log view: its time ("HH:MM:SS.mmm") and its message.
struct LogLine {
    std::string time;
    std::string message;
};

// What the window shows of the backup runs. Every call comes on the GUI thread, texts are
// UTF-8. The window only shows what it is told: the run decides.
class BackupRunObserver {
public:
    virtual ~BackupRunObserver() = default;

    // A row of the log view.
    virtual void OnLogRow(const std::string& time, const std::string& message) = 0;
    // The rows an engine printed since the last batch, in order, at most about 30 times
    // a second; the window may take the texts.
    virtual void OnLogRows(std::vector<LogLine>& rows) = 0;
    // The status bar's message field.
    virtual void OnStatusMessage(const std::string& text) = 0;
    // Rate and remaining time of a backup with the fraction done (0..1); any other
    // fraction clears the transfer display.
    virtual void OnTransferProgress(const std::string& text, double fraction) = 0;
    // The tray icon's state.
    virtual void OnIconState(TrayIconState state) = 0;
    // `job.runState` has changed: its tab follows, and a Stopped job's page gets its
    // stopped look.
    virtual void OnJobState(Job& job) = 0;
    // An engine operation ended with errors: its report for the error window, which then
    // shows.
    virtual void OnOperationFailed(const std::string& report) = 0;
    // A step failed in front of the user: the error box.
    virtual void OnError(const std::string& text) = 0;
    // How far the running backup has come, at most as often as output batches arrive.
    virtual void OnRunProgress(const Job& /*job*/, const RunProgress& /*progress*/) {}
    // Something the user must hear of while not looking at the window: a scheduled run
    // that failed for good, a job whose backups stopped happening, a job that works
    // again after a failure. `summary` names the job.
    virtual void OnNotice(const Job& /*job*/, const std::string& /*summary*/, const std::string& /*body*/) {}
    // `job.heldBy` has changed: its due run waits for the machine's power or network, or
    // no longer does.
    virtual void OnJobHeld(Job& /*job*/) {}
};

// A way to keep the machine from idle sleep while a run lasts.
class SleepLock {
public:
    virtual ~SleepLock() = default;
    // False when the lock could not be taken; the run goes on regardless.
    virtual bool Take() = 0;
    virtual void Release() = 0;
};

// What a run needs from the world around it. Empty functions get the plain default
// noted with each; the window passes versions that show a busy notice while they wait.
struct BackupRunServices {
    // The one clock of the runs and the scheduler; default the system clock.
    WallClock clock;
    // Runs a short engine command (the repository's init) in its folder to its end;
    // default platform::RunAndCapture.
    std::function<platform::CapturedRun(const EngineCommand&)> runCommand;
    // Signs in again with the account's own name and password, for an up-to-date storage
    // space; false with the reason in `error`. Required.
    std::function<bool(std::string& error)> refreshAccount;
    // Sends the report e-mail of a run and returns the rows for the log view; default
    // SendRunReport (run_report.h).
    std::function<std::vector<std::string>(const Job&, const RunReportFacts&)> sendReport;
    // Where the repository's storage secrets go; default StorePassword.
    SecretWriter storeSecret;
    // The host name for snapshot identifiers; default MachineHostName.
    std::function<std::string()> hostName;
    // The sleep and wake observer: the last wake-up time (default 1, awake since long
    // ago) and the time the machine must be awake again (default: nowhere to tell).
    std::function<int()> lastWakeTime;
    std::function<void(int)> setNextWakeTime;
    // "WakeUpDelay" in seconds; default the setting (60 when absent).
    std::function<int()> wakeUpDelay;
    // Default: logind's idle lock (platform::IdleSleepInhibitor).
    std::unique_ptr<SleepLock> sleepLock;
    // What the machine runs on now (battery, a metered network), which may hold a due
    // scheduled run back; default: nothing does. Whoever follows the conditions calls
    // Tick soon after they change, so a held run starts within seconds.
    std::function<MachineConditions()> machineConditions;
};

// The backup runs of the jobs, free of widgets. A run is a chain of engine children in
// the job's repository: the backup, then maybe a check of the revision it made, then
// maybe a prune. The run opens the run log, keeps the machine awake, reads the engine's
// output into rows, status and progress, decides each operation's outcome, starts the
// follow-ups, retries failed scheduled backups, closes the run log and sends the report.
// The scheduler decides on every Tick which started job runs next.
//
// The jobs belong to the caller (the main window); the run changes their run-time fields
// (state, retries, next run) and tells the observer. At most one engine child runs.
class BackupRun {
public:
    BackupRun(JobList& jobs, BackupRunObserver& observer, BackupRunServices services);
    ~BackupRun();
    BackupRun(const BackupRun&) = delete;
    BackupRun& operator=(const BackupRun&) = delete;

    // One tick of the scheduler (once a second): reads what the running engine printed,
    // then decides what runs next and launches it when it is due.
    void Tick();

    // Starts the job: retries reset, the next run by its schedule, or now without one;
    // Waiting.
    void StartJob(Job& job);
    // The job's schedule changed while it waits for its next run: the run comes by the
    // schedule as it now is. A job that runs, waits for a retry or has no schedule keeps
    // its time (a run's end computes the next one anyway).
    void RescheduleJob(Job& job);
    // "Back Up Now": runs the job once at the next tick, whether it is scheduled or not.
    // A scheduled, started job keeps its schedule (afterwards it waits for its next
    // regular time); a stopped job stops again after the run. Nothing happens while the
    // job runs. A failure is shown to the user, as for any run the user started.
    void BackUpNow(Job& job);
    // Stops the job: a running engine gets SIGINT (the job stays Running until the
    // engine has ended); a waiting job is Stopped at once, and no longer held.
    void StopJob(Job& job);

    // Starts the job's backup: Running at once, the folder checked (it must exist and
    // hold something), the repository set up for the account's storage, the storage
    // space checked, the run log opened, the engine started. When a step fails, a backup
    // the user started gets the reason in OnError and LaunchBackup returns false (the
    // scheduler then stops the job); a scheduled one counts as a failed run: the reason
    // goes to the log view, the error window and the report, and the job retries or
    // waits for its next time, so its schedule goes on. True when the engine started or
    // the failure was taken care of that way.
    bool LaunchBackup(Job& job);

    // Quitting: the running engine, if any, is interrupted and its run ends with a note in
    // the run log; nothing follows it and no report goes out. EngineRunning() tells when
    // it has ended; an engine that has not ended after `patience` is killed.
    void StopForQuit(std::chrono::seconds patience = std::chrono::seconds(20));
    // The job whose backup chain runs now, if any.
    const Job* RunningJob() const;

    // When Tick is next needed; none when nothing is started (nothing to wake up for) or
    // an engine runs (its end is a change of its own). With the countdown on screen, at
    // the next whole second; otherwise at the due time, looked at again at least every
    // five minutes, as the clock may be changed or the machine may have slept. A run held
    // back by the machine's conditions is not due: a change of them calls for a tick, and
    // the five minutes cover a change that went unheard.
    std::optional<std::chrono::milliseconds> NextTickIn(bool countdownShown) const;

    // The user acknowledged the errors in the error window: the icon may leave its error
    // state.
    void ClearErrorState();

    bool EngineRunning() const { return m_engine != nullptr; }
    // A launch's steps before the engine are still running.
    bool Preparing() const { return m_preparation != nullptr; }
    int LastRevision() const;
    const RunLog& RunLogFile() const { return *m_runLog; }
    TrayIconState IconState() const { return m_iconState; }
    // The state the tray shows: IconState(), or Warning in place of Idle and Scheduled
    // while a started job is overdue.
    TrayIconState ShownIconState() const;
    // The running backup's progress; meaningful while a job runs.
    const RunProgress& Progress() const { return m_progress; }
    const SchedulerState& Scheduling() const { return m_scheduler->State(); }

    // Now, by the runs' clock.
    std::time_t Now() const;

private:
    void Log(const std::string& text);
    void SetJobState(Job& job, RunState state);
    // The job's run no longer waits for the machine (it runs or was stopped).
    void ReleaseHold(Job& job);
    void SetIconState(TrayIconState state);
    // The steps before the engine starts, on a thread of their own: the folder, the
    // repository's configuration and its init, the storage space. Inputs are copies made
    // on the GUI thread; rows and status texts go back through the given functions.
    struct Preparation {
        std::string repository;
        std::string storageName;
        std::string storageURL;
        std::string encryptPassword;
        std::map<std::string, std::string> credentials;
        EngineCommand init = EngineCommand::Bare();
        std::function<platform::CapturedRun(const EngineCommand&)> runCommand;
        std::function<bool(std::string& error)> refreshAccount;
        SecretWriter storeSecret;
        WallClock clock;
        std::string problem;  // the reason of the first step that failed; empty when all passed

        void Run(const std::function<void(LogLine)>& log, const std::function<void(std::string)>& status);
    };
    // On the GUI thread once the steps are done: the engine starts, or the launch failed.
    void FinishLaunch(Job* launched, const Preparation& preparation);
    bool LaunchFailed(Job& job, const std::string& reason);
    void SendReport(const Job& job, const RunReportFacts& facts);
    // Starts the engine; the reason when it could not start, else empty.
    std::string StartEngineOperation(Job& job, OperationKind kind, const EngineCommand& command,
                                     const std::string& startFailure);
    void OnKillTimer();
    void OnOperationEnded(OperationKind kind, int exitCode);
    bool StartFollowUp(Job& job, OperationKind kind, const EngineCommand& command, const std::string& startFailure);
    // The end of a run's chain: sleep allowed again, run log closed, next run or retry,
    // the report.
    void FinishRun(Job& job, OperationKind kind, OperationOutcome outcome);
    // Notes how a run ended in the job's stored times and tells the user what they must
    // hear of. `scheduledRun`: the schedule started it (no user waits for it); `final`:
    // no retry follows.
    void NoteRunEnd(Job& job, bool succeeded, bool scheduledRun, bool final, const std::string& failure);
    // Looks for started jobs that are overdue: the tray's warning, and a notice when the
    // job became overdue (or at start) and then at most once a day.
    void CheckOverdue();

    JobList& m_jobs;
    BackupRunObserver& m_observer;
    BackupRunServices m_services;

    // What the engine's output produced since the GUI thread last picked it up.
    struct PendingOutput {
        std::mutex lock;
        std::vector<LogLine> rows;
        std::optional<std::string> status;
        std::optional<std::pair<std::string, double>> progress;
        long long filesPacked = 0;  // since the backup started
    };
    // A flood of lines is not held beyond what the log view would keep of it.
    static constexpr std::size_t kMaxPendingRows = 20000;
    void DeliverOutput();

    std::unique_ptr<EngineChild> m_engine;
    std::unique_ptr<platform::BackgroundTask> m_preparation;
    std::list<std::unique_ptr<platform::BackgroundTask>> m_reports;
    bool m_stopRequested = false;  // Stop while a launch was on its way
    PendingOutput m_pending;
    std::unique_ptr<EngineOutput> m_engineOutput;
    std::unique_ptr<RunLog> m_runLog;
    std::unique_ptr<BackupScheduler> m_scheduler;
    TrayIconState m_iconState = TrayIconState::Idle;
    bool m_anyOverdue = false;
    // When each overdue job (by key) was last the subject of a notice.
    std::map<std::string, std::time_t> m_overdueNoticed;
    RunProgress m_progress;
    // A check or prune that should have followed the backup could not start.
    bool m_followUpFailed = false;
    std::time_t m_backupStartTime = 0;
    int m_lastPruneDay = 0;  // day of the year of the last successful prune; 0 none yet
    bool m_quitting = false;
    unsigned m_killTimer = 0;  // GLib source that kills an engine ignoring the interrupt
};
