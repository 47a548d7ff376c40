/*
 * Drives a job's backup chain from launch to report on the GUI thread, handing slow work to worker
 * threads. LaunchBackup marks the job Running and runs the Preparation steps on a background task.
 * FinishLaunch then opens the run log and starts the engine child, whose output reaches the
 * observer in two stages: hooks fill the mutex-guarded m_pending buffer, and DeliverOutput hands
 * it on. OnOperationEnded decides the outcome and may chain a check and then a prune through
 * StartFollowUp. FinishRun releases the sleep lock, closes the log, sets the next state and sends
 * the report on a task of its own, while Tick, NextTickIn and CheckOverdue tie all this to the
 * scheduler, the clock and the tray warning.
 */
#include "run/backup_run.h"

#include "core/job_store.h"
#include "core/schedule.h"
#include "core/service_account.h"
#include "core/settings.h"
#include "engine/engine_child.h"
#include "engine/engine_failures.h"
#include "platform/password_store.h"
#include "platform/power.h"
#include "run/backup_launch_rules.h"
#include "run/command_output.h"
#include "run/engine_output.h"
#include "run/run_log.h"
#include "run/run_report.h"

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

// logind's idle lock, the default way to keep the machine awake during a run.
class LogindSleepLock : public SleepLock {
public:
    bool Take() override { return m_inhibitor.Take(); }
    void Release() override { m_inhibitor.Release(); }

private:
    platform::IdleSleepInhibitor m_inhibitor;
};

// Seconds; the scheduler's wake-up delay when no wakeUpDelay service is given and the WakeUpDelay
// setting is absent.
constexpr int kDefaultWakeUpDelay = 60;

}  // namespace

BackupRun::BackupRun(JobList& jobs, BackupRunObserver& observer, BackupRunServices services)
    : m_jobs(jobs), m_observer(observer), m_services(std::move(services))
{
    // Each service left empty gets its default here, so later code calls them without a check.
    // refreshAccount, lastWakeTime, setNextWakeTime, wakeUpDelay and machineConditions get no
    // default and are tested where they are used.
    if (!m_services.clock)
        m_services.clock = SystemWallClock();
    if (!m_services.runCommand)
        m_services.runCommand = [](const EngineCommand& command) {
            return platform::RunAndCapture(command.Argv(), command.Folder());
        };
    if (!m_services.sendReport)
        m_services.sendReport = [](const Job& job, const RunReportFacts& facts) { return SendRunReport(job, facts); };
    if (!m_services.storeSecret)
        // Straight to the Secret Service: this runs on the launch's own thread, where
        // nothing may reach the windows. A failure shows when the engine finds no secret.
        m_services.storeSecret = [](const std::string& prefix, const std::string& name, const std::string& secret) {
            platform::PasswordStore::Store(PasswordAccountName(prefix, name), secret);
        };
    if (!m_services.hostName)
        m_services.hostName = MachineHostName;
    if (!m_services.sleepLock)
        m_services.sleepLock = std::make_unique<LogindSleepLock>();

    // The run log and the output reader use the same injected clock as Now(), so their times agree
    // with the scheduler's.
    m_runLog = std::make_unique<RunLog>(m_services.clock);
    // Called on the engine's reader thread: what the window is to be told waits here
    // until the GUI thread picks it up.
    EngineOutputHooks hooks;
    hooks.addRow = [this](const std::string& time, const std::string& message) {
        std::lock_guard<std::mutex> lock(m_pending.lock);
        // Example: with 20000 rows waiting, the oldest 10000 are dropped before the new one goes
        // in, leaving 10001.
        if (m_pending.rows.size() >= kMaxPendingRows) {
            // The log view would let them go at once: they are not held for it.
            m_pending.rows.erase(m_pending.rows.begin(), m_pending.rows.begin() + kMaxPendingRows / 2);
        }
        m_pending.rows.push_back({time, message});
    };
    hooks.setStatusMessage = [this](const std::string& text) {
        std::lock_guard<std::mutex> lock(m_pending.lock);
        // Only the latest status and progress are kept: a newer one replaces one the GUI thread
        // has not yet picked up.
        m_pending.status = text;
    };
    hooks.setTransferProgress = [this](const std::string& text, double fraction) {
        std::lock_guard<std::mutex> lock(m_pending.lock);
        m_pending.progress = std::make_pair(text, fraction);
    };
    hooks.filePacked = [this] {
        std::lock_guard<std::mutex> lock(m_pending.lock);
        // Counted, not replaced: DeliverOutput reads the total without resetting it, and
        // FinishLaunch zeroes it at each backup start.
        ++m_pending.filesPacked;
    };
    m_engineOutput = std::make_unique<EngineOutput>(std::move(hooks), m_services.clock);
    // EngineOutput writes the engine's lines into the run log through this pointer; m_runLog keeps
    // owning the log.
    m_engineOutput->SetRunLog(m_runLog.get());

    SchedulerHooks scheduling;
    // The scheduler acts only through these hooks, so a launch, a stop, status, icon and log
    // changes all pass through BackupRun and the observer hears of each.
    scheduling.launchBackup = [this](Job& job) { return LaunchBackup(job); };
    scheduling.stopJob = [this](Job& job) { SetJobState(job, RunState::Stopped); };
    scheduling.setStatusMessage = [this](const std::string& text) { m_observer.OnStatusMessage(text); };
    scheduling.getIconState = [this] { return m_iconState; };
    scheduling.setIconState = [this](TrayIconState state) { SetIconState(state); };
    scheduling.appendLog = [this](const std::string& text) { Log(text); };
    scheduling.setNextWakeTime = [this](int when) {
        if (m_services.setNextWakeTime)
            m_services.setNextWakeTime(when);
    };
    scheduling.getLastWakeTime = [this] { return m_services.lastWakeTime ? m_services.lastWakeTime() : 1; };
    scheduling.wakeUpDelay = [this] {
        return m_services.wakeUpDelay ? m_services.wakeUpDelay() : GetIntSetting("WakeUpDelay", kDefaultWakeUpDelay);
    };
    scheduling.machineConditions = [this] {
        return m_services.machineConditions ? m_services.machineConditions() : MachineConditions{};
    };
    scheduling.holdChanged = [this](Job& job) { m_observer.OnJobHeld(job); };
    // Read before the hooks are moved into the scheduler, which takes the start value as a
    // separate argument.
    const int lastWakeTime = scheduling.getLastWakeTime();
    m_scheduler = std::make_unique<BackupScheduler>(std::move(scheduling), lastWakeTime);
}

BackupRun::~BackupRun()
{
    // The pending kill timer carries this object as its data, so it is removed before the object
    // goes away.
    if (m_killTimer != 0)
        g_source_remove(m_killTimer);
    // An engine still running is neither waited for nor killed here; its end is no longer
    // handled (EngineChild reaps it).
    m_engine.reset();
    // Released unconditionally, whether or not a run had taken the lock.
    m_services.sleepLock->Release();
}

std::time_t BackupRun::Now() const
{
    // Seconds since the epoch from the injected clock; every stored run time (next run, last
    // success, scheduled since) uses this scale.
    return std::chrono::system_clock::to_time_t(m_services.clock());
}

int BackupRun::LastRevision() const
{
    return m_engineOutput->LastRevision();
}

void BackupRun::Log(const std::string& text)
{
    // Rows the run writes itself carry the time of day with milliseconds, the same form as the
    // engine's rows.
    m_observer.OnLogRow(LocalTimeOfDayMillis(m_services.clock()), text);
}

void BackupRun::SetJobState(Job& job, RunState state)
{
    job.runState = state;
    m_observer.OnJobState(job);
}

void BackupRun::ReleaseHold(Job& job)
{
    // backUpAnyway is cleared even when no hold was set; the observer hears only of a real change
    // of heldBy.
    job.backUpAnyway = false;
    if (job.heldBy == RunHold::None)
        return;
    job.heldBy = RunHold::None;
    m_observer.OnJobHeld(job);
}

void BackupRun::SetIconState(TrayIconState state)
{
    // The raw state is stored and the shown one computed, so the overdue warning never overwrites
    // the stored state and goes away once no job is overdue.
    m_iconState = state;
    m_observer.OnIconState(ShownIconState());
}

TrayIconState BackupRun::ShownIconState() const
{
    // Only Idle and Scheduled give way to Warning; any other state, such as Error, shows as it is.
    if (m_anyOverdue && (m_iconState == TrayIconState::Idle || m_iconState == TrayIconState::Scheduled))
        return TrayIconState::Warning;
    return m_iconState;
}

void BackupRun::CheckOverdue()
{
    const std::time_t now = Now();
    bool anyOverdue = false;
    for (const auto& job : m_jobs) {
        const OverdueState overdue = Overdue(*job, now);
        if (!overdue.overdue) {
            // A job no longer overdue loses its notice time, so becoming overdue again sends a
            // notice at once.
            m_overdueNoticed.erase(job->key);
            continue;
        }
        anyOverdue = true;
        const auto noticed = m_overdueNoticed.find(job->key);
        // Within a day of the last notice the job stays silent. Example: noticed at 1000, a check
        // at 50000 is skipped and one at 87400 notifies again; a clock set back before the notice
        // time also notifies again.
        if (noticed != m_overdueNoticed.end() && now >= noticed->second && now - noticed->second < 86400)
            continue;
        m_overdueNoticed[job->key] = now;
        m_observer.OnNotice(*job, JobDisplayName(*job),
                            job->Repository + " has not been backed up for " + SpanText(overdue.seconds) + ".");
    }
    // The observer hears of the icon only when the overdue flag flips, not on every check.
    if (anyOverdue != m_anyOverdue) {
        m_anyOverdue = anyOverdue;
        m_observer.OnIconState(ShownIconState());
    }
}

void BackupRun::NoteRunEnd(Job& job, bool succeeded, bool scheduledRun, bool final, const std::string& failure)
{
    const std::time_t now = Now();
    if (succeeded) {
        // Read before LastSuccessTime changes: the job was failing when its last failure is newer
        // than its last success.
        const bool wasFailing = job.LastFailureTime > job.LastSuccessTime;
        job.LastSuccessTime = now;
        // A success clears the first-slot mark StartJob kept for a job that had never succeeded.
        job.ScheduledSince = 0;
        WriteJobRunTimes(job);
        if (scheduledRun && wasFailing)
            m_observer.OnNotice(job, JobDisplayName(job), "The backup of " + job.Repository + " works again.");
    } else if (final) {
        job.LastFailureTime = now;
        WriteJobRunTimes(job);
        if (scheduledRun)
            m_observer.OnNotice(job, JobDisplayName(job), failure);
    }
    // Re-checked after every end, so the tray warning and notices follow the new stored times.
    CheckOverdue();
}

void BackupRun::ClearErrorState()
{
    // Only the stored state goes to Idle; an overdue job still shows Warning through
    // ShownIconState.
    SetIconState(TrayIconState::Idle);
}

void BackupRun::Tick()
{
    // The tick's time is taken before the engine's output is read, which may take a while.
    m_scheduler->Tick(m_jobs, Now());
    // Every tick also re-checks overdue jobs, so the warning and daily notices follow the clock
    // even when no run ends.
    CheckOverdue();
}

std::optional<std::chrono::milliseconds> BackupRun::NextTickIn(bool countdownShown) const
{
    // While an engine runs, its own end handler drives the next step, so no timed tick is asked
    // for.
    if (m_engine)
        return std::nullopt;
    int earliest = 0;
    bool held = false;
    for (const auto& job : m_jobs) {
        if (job->runState == RunState::Running)
            return std::nullopt;  // a launch is on its way; its end looks again
        // A held job gives no due time but keeps the five-minute look-again going, since the
        // change that releases it may go unheard.
        if (job->heldBy != RunHold::None) {
            held = true;
            continue;
        }
        // The first job waiting for a retry sets the time and ends the search; later jobs are not
        // looked at.
        if (job->runState == RunState::RetryWaiting) {
            earliest = job->nextRunTime;
            break;
        }
        if (job->runState == RunState::Waiting && job->nextRunTime > 0 &&
            (earliest == 0 || job->nextRunTime < earliest))
            earliest = job->nextRunTime;
    }
    constexpr std::chrono::seconds kLookAgain(300);
    if (earliest == 0 && !held)
        return std::nullopt;
    const auto now = m_services.clock();
    // What waits for the machine is on screen too, and the status bar keeps only what is
    // set again.
    if (countdownShown) {
        // Example: 12.300 s into the epoch second count, the next tick comes in 700 ms, on the
        // next whole second.
        const auto sinceSecond = now.time_since_epoch() % std::chrono::seconds(1);
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(1) - sinceSecond);
    }
    if (earliest == 0)
        return kLookAgain;
    // Example: due 500 s from now gives 300 s, the look-again cap; due in 40 s gives 40 s.
    const long long toGo = static_cast<long long>(earliest) - static_cast<long long>(Now());
    if (toGo <= 0)
        return std::chrono::seconds(1);  // due: the scheduler decides (a wake-up delay may hold it)
    return std::chrono::seconds(std::min<long long>(toGo, kLookAgain.count()));
}

void BackupRun::StartJob(Job& job)
{
    // A fresh start forgets retries and any Back Up Now request.
    job.retryCount = 0;
    job.manualRun = Job::ManualRun::None;
    const std::time_t now = Now();
    if (job.IsScheduled != 0)
        ComputeNextRun(job, false, now);
    else
        job.nextRunTime = now < 0 || now > INT_MAX - 1 ? -1 : static_cast<int>(now);
    // A job that never succeeded is overdue a day after its first slot: that slot is
    // kept, across restarts, until a backup succeeds or the user stops the job.
    if (job.IsScheduled != 0 && job.LastSuccessTime <= 0 && job.ScheduledSince <= 0 && job.nextRunTime > 0) {
        job.ScheduledSince = job.nextRunTime;
        WriteJobRunTimes(job);
    }
    SetJobState(job, RunState::Waiting);
    CheckOverdue();
}

void BackupRun::RescheduleJob(Job& job)
{
    if (job.runState == RunState::Waiting && job.IsScheduled != 0)
        ComputeNextRun(job, false, Now());
}

void BackupRun::BackUpNow(Job& job)
{
    if (job.runState == RunState::Running)
        return;
    // Example: a Stopped job gets ThenStop and is Stopped again after its run; a Waiting or
    // RetryWaiting job gets ThenSchedule.
    job.manualRun = job.runState == RunState::Stopped ? Job::ManualRun::ThenStop : Job::ManualRun::ThenSchedule;
    const std::time_t now = Now();
    // Due now, with the same clamp to -1 as StartJob.
    job.nextRunTime = now < 0 || now > INT_MAX - 1 ? -1 : static_cast<int>(now);
    SetJobState(job, RunState::Waiting);
}

void BackupRun::StopJob(Job& job)
{
    if (job.runState == RunState::Running) {
        // The job stays Running until the end of the engine has been handled; a launch
        // still on its way starts no engine.
        if (m_engine)
            m_engine->Interrupt();
        else
            m_stopRequested = true;
        return;
    }
    job.manualRun = Job::ManualRun::None;
    // Stopping drops the kept first slot, so a later start begins a new one.
    if (job.ScheduledSince > 0) {
        job.ScheduledSince = 0;
        WriteJobRunTimes(job);
    }
    ReleaseHold(job);
    SetJobState(job, RunState::Stopped);
    CheckOverdue();
}

const Job* BackupRun::RunningJob() const
{
    // Found by state each time; the run keeps no pointer to its job between callbacks.
    for (const auto& job : m_jobs)
        if (job->runState == RunState::Running)
            return job.get();
    return nullptr;
}

bool BackupRun::LaunchBackup(Job& job)
{
    // Running from here on: the ticks that arrive while the steps below wait for the
    // service or the engine start nothing else.
    SetJobState(job, RunState::Running);
    ReleaseHold(job);
    // A stop left over from an earlier launch must not cancel this one.
    m_stopRequested = false;
    m_observer.OnStatusMessage("Preparing the backup of " + job.Repository + "...");

    // The steps before the engine wait on the disk, the network and the engine's init:
    // they run on a thread of their own with copies of what they need, and the window
    // keeps answering meanwhile.
    auto preparation = std::make_shared<Preparation>();
    // The account is copied on the GUI thread; on the worker only AvailableQuota is read live,
    // after the refresh.
    const ServiceAccount account = CurrentAccount::Snapshot();
    preparation->repository = job.Repository;
    preparation->storageName = StorageName(job.key);
    preparation->storageURL = account.storageURL;
    preparation->encryptPassword = account.encryptPassword;
    preparation->credentials = account.credentials;
    // The init command names the snapshot by user, host, job and folder, and runs inside the
    // repository folder.
    preparation->init = InitCommand(job.key, SnapshotIdentifier(account.username, m_services.hostName(), job.key,
                                                                job.Repository),
                                    account.storageURL)
                            .InFolder(job.Repository);
    preparation->runCommand = m_services.runCommand;
    preparation->refreshAccount = m_services.refreshAccount;
    preparation->storeSecret = m_services.storeSecret;
    preparation->clock = m_services.clock;

    // A raw pointer rather than the reference, so FinishLaunch can check that it is still in the
    // job list before using it.
    Job* launched = &job;
    m_preparation = std::make_unique<platform::BackgroundTask>(
        [this, preparation](const platform::BackgroundTask::Post& post) {
            preparation->Run([this, &post](LogLine row) {
                // Each row and status is copied into a posted callback and reaches the observer on
                // the GUI thread.
                post([this, row] { m_observer.OnLogRow(row.time, row.message); });
            },
                             [this, &post](std::string status) { post([this, status] { m_observer.OnStatusMessage(status); }); });
        },
        [this, preparation, launched] { FinishLaunch(launched, *preparation); });
    // Always true here: a failed launch is settled later in FinishLaunch through LaunchFailed.
    return true;
}

void BackupRun::Preparation::Run(const std::function<void(LogLine)>& log,
                                 const std::function<void(std::string)>& status)
{
    const auto row = [&](const std::string& text) { log({LocalTimeOfDayMillis(clock()), text}); };
    // A folder that is gone, or the empty mount point of a drive that is not there, would
    // be backed up as an empty revision and reported as a success.
    problem = SourceFolderProblem(repository);
    if (!problem.empty())
        return;

    // Order matters: the config check decides whether init is needed, and the secrets are stored
    // before the init command runs.
    const RepositoryConfigCheck config = CheckRepositoryConfig(repository, storageURL);
    if (config.status == RepositoryConfigStatus::Failed) {
        problem = config.message;
        return;
    }
    if (config.status == RepositoryConfigStatus::NeedsInit) {
        status("Setting up " + repository + " for the account's storage...");
        std::string error;
        if (!StoreRepositorySecrets(storageName, encryptPassword, credentials, repository, error, storeSecret)) {
            problem = error;
            return;
        }
        row(CommandLogText(init));
        const platform::CapturedRun run = runCommand(init);
        if (!EngineExitSucceeded(run.exitCode)) {
            // A folder that could not be entered gets the folder text; any other failure names the
            // exit code and the repository.
            problem = run.startFailure == platform::ChildProcess::StartFailure::Folder
                          ? FolderFailureText(repository)
                          : EngineFailureText(init, run.exitCode) + "\nFailed to initialize the repository " + repository;
            return;
        }
        // Even an exit counted as success can carry errors in the output; its rows go to the log
        // first, then the plan decides.
        const CommandOutputPlan plan =
            PlanCommandOutput(platform::SplitLines(run.output, true), platform::SplitLines(run.error),
                              [this] { return LocalTimeOfDayMillis(clock()); });
        for (const auto& [time, text] : plan.rows)
            log({time, text});
        if (!plan.ok) {
            problem = plan.errorText;
            return;
        }
    }

    status("Checking the storage space of the account...");
    std::string error;
    // A missing refreshAccount counts as a failed check, with an empty reason after the colon.
    if (!refreshAccount || !refreshAccount(error)) {
        problem = "Failed to verify the available storage space: " + error;
        return;
    }
    // Example: a quota of 0 stops the launch; any value of 1 or more lets it go on.
    if (CurrentAccount::AvailableQuota() < 1)
        problem = "There isn't enough storage space to start a new backup";
}

void BackupRun::FinishLaunch(Job* launched, const Preparation& preparation)
{
    // Dropped first, so Preparing() is false on every return below.
    m_preparation.reset();
    // The job may have been removed while the steps ran; then nothing is touched through the
    // pointer.
    const bool listed =
        std::any_of(m_jobs.begin(), m_jobs.end(), [launched](const std::unique_ptr<Job>& j) { return j.get() == launched; });
    if (!listed)
        return;
    Job& job = *launched;
    // Told to quit, or stopped, while the steps above waited: no engine starts.
    if (m_quitting || m_stopRequested) {
        SetJobState(job, RunState::Stopped);
        return;
    }
    if (!preparation.problem.empty()) {
        LaunchFailed(job, preparation.problem);
        return;
    }

    // Per-run state is reset before the engine starts, so its errors, revision and progress count
    // from zero.
    m_engineOutput->SetLastRevision(0);
    m_backupStartTime = Now();
    m_engineOutput->ClearErrorText();
    m_followUpFailed = false;
    m_progress = RunProgress();
    {
        // Under the lock, like every other access to m_pending.
        std::lock_guard<std::mutex> lock(m_pending.lock);
        m_pending.filesPacked = 0;
        m_pending.progress.reset();
    }

    std::string message;
    // A run log that cannot open does not stop the backup; the reason goes to the log view.
    if (!m_runLog->Open(job.Repository, &message))
        Log(message);

    const EngineCommand command = BackupCommand(job);
    Log(CommandLogText(command));
    const std::string startFailure =
        StartEngineOperation(job, OperationKind::Backup, command, "Failed to start the backup operation");
    if (!startFailure.empty()) {
        // No run follows, so the file just opened is not left open until the next one.
        m_runLog->Close();
        LaunchFailed(job, startFailure);
        return;
    }

    m_observer.OnStatusMessage("Backup starting...");
    // Taken only once the engine has started; FinishRun or the quit path in OnOperationEnded
    // releases it.
    if (!m_services.sleepLock->Take())
        Log("Failed to prevent sleep; will procceed anyway");
}

bool BackupRun::LaunchFailed(Job& job, const std::string& reason)
{
    // User-started means unscheduled, or a Back Up Now request.
    if (job.IsScheduled == 0 || job.manualRun != Job::ManualRun::None) {
        // The user started it and is there to read why. A scheduled job keeps its
        // schedule.
        if (job.manualRun == Job::ManualRun::ThenSchedule) {
            job.manualRun = Job::ManualRun::None;
            ComputeNextRun(job, false, Now());
            SetJobState(job, RunState::Waiting);
        } else {
            job.manualRun = Job::ManualRun::None;
            SetJobState(job, RunState::Stopped);
        }
        m_observer.OnError(reason);
        // False only for user-started launches, whose reason was shown in the error box.
        return false;
    }
    // A scheduled backup that cannot start is a failed run: the schedule goes on, with
    // its retries, and the failure is where the user looks for it.
    Log("The backup of " + job.Repository + " could not start: " + reason);
    SetIconState(TrayIconState::Error);
    m_observer.OnStatusMessage("Backup operation failed");
    m_observer.OnOperationFailed("[" + LocalTimeOfDay(m_services.clock()) + "] " + job.Repository +
                                 " Backup operation could not start:\n" + reason + "\n\n");
    // FinishRunChain returns the job's next state, the kind of report due and the prune day to
    // keep.
    const ChainEndDecision end =
        FinishRunChain(job, OperationKind::Backup, OperationOutcome::Failed, Now(), m_lastPruneDay);
    m_lastPruneDay = end.lastPruneDay;
    if (end.report != RunReport::None) {
        RunReportFacts facts;
        facts.failed = true;
        facts.repository = job.Repository;
        facts.endTime = Now();
        facts.notStarted = "The backup of " + job.Repository + " could not start:\n" + reason;
        SendReport(job, facts);
    }
    // final is false while a retry follows, so the failure time and the notice wait for the last
    // attempt.
    NoteRunEnd(job, false, true, end.state != RunState::RetryWaiting,
               "The scheduled backup of " + job.Repository + " could not start: " + reason);
    SetJobState(job, end.state);
    return true;
}

void BackupRun::SendReport(const Job& job, const RunReportFacts& facts)
{
    // A slow or silent mail server must not hold the window: the report goes out from a
    // thread of its own, with copies of the job's mail settings, and its log rows come
    // back when it is done.
    RunReportFacts sending = facts;
    // Read on the GUI thread, default 120, and carried with the copied facts to the sending
    // thread.
    sending.mailTimeout = GetStringSetting("SendEmailTimeout", "120");
    auto lines = std::make_shared<std::vector<std::string>>();
    // A std::list keeps the slot's iterator valid while other reports are added or erased, so each
    // finish callback erases exactly its own entry.
    m_reports.push_back(nullptr);
    auto slot = std::prev(m_reports.end());
    *slot = std::make_unique<platform::BackgroundTask>(
        [send = m_services.sendReport, job = Job(job), sending, lines](const platform::BackgroundTask::Post&) {
            *lines = send(job, sending);
        },
        [this, lines, slot] {
            // On the GUI thread after the send; lines is shared with the work callback that filled
            // it.
            for (const std::string& line : *lines)
                Log(line);
            m_reports.erase(slot);
        });
}

std::string BackupRun::StartEngineOperation(Job& job, OperationKind kind, const EngineCommand& command,
                                            const std::string& startFailure)
{
    EngineChild::Handlers handlers;
    // outputLine and errorLine feed EngineOutput, whose hooks fill m_pending; deliver hands what
    // has gathered to the observer.
    handlers.outputLine = [this](const std::string& line) { m_engineOutput->HandleOutputLine(line); };
    handlers.errorLine = [this](const std::string& line) { m_engineOutput->HandleErrorLine(line); };
    handlers.idle = [this] { m_engineOutput->FlushRunLog(); };
    handlers.deliver = [this] { DeliverOutput(); };
    // kind is captured so the end handler knows which step of the chain ended.
    handlers.ended = [this, kind](int exitCode) { OnOperationEnded(kind, exitCode); };
    m_engine = std::make_unique<EngineChild>(std::move(handlers));
    if (m_engine->Start(command.Argv(), command.Folder()))
        return {};
    const bool folderFailed = m_engine->StartFailed() == platform::ChildProcess::StartFailure::Folder;
    // On a start failure the child is dropped at once, so EngineRunning() stays false.
    m_engine.reset();
    return folderFailed ? FolderFailureText(job.Repository) : startFailure;
}

void BackupRun::DeliverOutput()
{
    std::vector<LogLine> rows;
    std::optional<std::string> status;
    std::optional<std::pair<std::string, double>> progress;
    long long filesPacked = 0;
    {
        std::lock_guard<std::mutex> lock(m_pending.lock);
        // Swapped out under the lock and passed on after it, so the reader thread never waits for
        // the window.
        rows.swap(m_pending.rows);
        status.swap(m_pending.status);
        progress.swap(m_pending.progress);
        filesPacked = m_pending.filesPacked;
    }
    if (!rows.empty())
        m_observer.OnLogRows(rows);
    if (status)
        m_observer.OnStatusMessage(*status);
    if (progress)
        m_observer.OnTransferProgress(progress->first, progress->second);
    // Example: 40 files packed with no new transfer line updates only filesDone; a transfer line
    // rebuilds the whole progress from its text and fraction.
    if (progress || filesPacked != m_progress.filesDone) {
        if (progress)
            m_progress = ProgressFromTransfer(progress->first, progress->second, filesPacked);
        m_progress.filesDone = filesPacked;
        if (const Job* running = RunningJob())
            m_observer.OnRunProgress(*running, m_progress);
    }
}

void BackupRun::StopForQuit(std::chrono::seconds patience)
{
    m_quitting = true;
    // With no engine there is nothing to wait for; a launch still preparing sees m_quitting in
    // FinishLaunch and starts none.
    if (!m_engine)
        return;
    m_engine->Interrupt();
    // Only one kill timer: a second quit request keeps the first deadline.
    if (m_killTimer == 0)
        m_killTimer = g_timeout_add_seconds(static_cast<unsigned>(patience.count()), [](gpointer self) -> gboolean {
            static_cast<BackupRun*>(self)->OnKillTimer();
            // One-shot: the source ends after its first call.
            return G_SOURCE_REMOVE;
        }, this);
}

void BackupRun::OnKillTimer()
{
    // Cleared first, so the destructor does not remove a source GLib has already dropped.
    m_killTimer = 0;
    // The engine did not wind down on the interrupt; the application is going anyway.
    if (m_engine)
        m_engine->Kill();
}

void BackupRun::OnOperationEnded(OperationKind kind, int exitCode)
{
    Job* job = nullptr;
    // The ended operation belongs to the Running job, since no pointer to it was kept.
    for (auto& candidate : m_jobs) {
        if (candidate->runState == RunState::Running) {
            job = candidate.get();
            break;
        }
    }

    // Everything the engine printed has been delivered by now.
    m_engineOutput->FlushRunLog(true);
    // A fraction of -1 clears the transfer display.
    m_observer.OnTransferProgress(std::string(), -1);
    // We are inside the child's own end handler, which allows destroying it.
    m_engine.reset();

    if (!job) {
        Log("No running job found when an operation is completed");
        return;
    }

    if (m_quitting) {
        // Nothing follows and nothing is reported: the application is going. The log
        // says how the run ended.
        m_runLog->WriteNote(job->Repository, std::string(OperationKindText(kind)) +
                                                 " operation stopped because MERIDOX was quit");
        m_services.sleepLock->Release();
        m_runLog->Close();
        SetJobState(*job, RunState::Stopped);
        return;
    }

    OperationEnd end;
    end.kind = kind;
    end.exitCode = exitCode;
    end.errorText = m_engineOutput->ErrorText();
    end.now = Now();
    end.backupStartTime = m_backupStartTime;
    end.lastRevision = m_engineOutput->LastRevision();
    end.lastPruneDay = m_lastPruneDay;
    // DecideOperationEnd turns the exit code, error text, revision and times into the outcome, the
    // messages and whether a check or prune follows; its error text replaces the gathered one.
    const OperationEndDecision decision = DecideOperationEnd(*job, end);
    m_engineOutput->SetErrorText(decision.errorText);

    if (!decision.exitLogLine.empty())
        Log(decision.exitLogLine);
    if (decision.outcome == OperationOutcome::Failed) {
        m_runLog->WriteErrorBlock(job->Repository, OperationKindText(kind), decision.errorText);
        SetIconState(TrayIconState::Error);
        m_observer.OnStatusMessage(decision.statusMessage);
        m_observer.OnOperationFailed(decision.errorHeader + decision.errorText + "\n");
    } else {
        m_observer.OnStatusMessage(decision.statusMessage);
    }

    // A follow-up that starts returns at once, and its own end comes back here with its kind. A
    // check that cannot start falls through to the prune; a prune that cannot start ends the run
    // below.
    if (decision.checkDue) {
        if (!decision.checkLogLine.empty())
            Log(decision.checkLogLine);
        // The check names the revision the backup just made.
        if (StartFollowUp(*job, OperationKind::Check, CheckCommand(m_engineOutput->LastRevision()),
                          "Failed to start the check operation")) {
            m_observer.OnStatusMessage("Check starting...");
            return;
        }
    }
    if (decision.pruneDue &&
        StartFollowUp(*job, OperationKind::Prune, PruneCommand(*job), "Failed to start the prune operation")) {
        m_observer.OnStatusMessage("Prune starting...");
        return;
    }
    FinishRun(*job, kind, decision.outcome);
}

bool BackupRun::StartFollowUp(Job& job, OperationKind kind, const EngineCommand& command,
                              const std::string& startFailure)
{
    std::string problem;
    // The folder is checked before starting; the error text is cleared either way, so a
    // follow-up's errors stand on their own.
    if (!platform::IsUsableWorkingFolder(job.Repository))
        problem = FolderFailureText(job.Repository);
    m_engineOutput->ClearErrorText();
    EngineCommand inRepository = command;
    inRepository.InFolder(job.Repository);
    if (problem.empty()) {
        Log(CommandLogText(inRepository));
        problem = StartEngineOperation(job, kind, inRepository, startFailure);
    }
    if (problem.empty())
        return true;
    // Makes FinishRun count the chain as failed even when the backup itself succeeded.
    m_followUpFailed = true;
    // Shown to the user who started the run; a scheduled run notes it for the morning.
    if (job.IsScheduled == 0 || job.manualRun != Job::ManualRun::None)
        m_observer.OnError(problem);
    else
        Log(problem);
    return false;
}

void BackupRun::FinishRun(Job& job, OperationKind kind, OperationOutcome outcome)
{
    // Sleep is allowed again and the log closed before anything else, on every end that reaches
    // here.
    m_services.sleepLock->Release();
    m_runLog->Close();
    if (!m_runLog->WriteFailure().empty())
        Log("The run log " + m_runLog->Path() + " is incomplete: " + m_runLog->WriteFailure());

    const bool scheduledRun = job.IsScheduled != 0 && job.manualRun == Job::ManualRun::None;
    // Read before FinishRunChain, so the text counts this chain's retries. Example: one retry then
    // a failed check gives "The scheduled backup of R failed in its check after 1 retry."
    const int retries = job.retryCount;
    const ChainEndDecision end = FinishRunChain(job, kind, outcome, Now(), m_lastPruneDay);
    m_lastPruneDay = end.lastPruneDay;
    // An aborted chain leaves the stored times and notices alone.
    if (outcome != OperationOutcome::Aborted) {
        std::string failure = "The scheduled backup of " + job.Repository + " failed";
        if (kind != OperationKind::Backup)
            failure += std::string(" in its ") + (kind == OperationKind::Check ? "check" : "prune");
        if (retries > 0)
            failure += " after " + std::to_string(retries) + (retries == 1 ? " retry" : " retries");
        NoteRunEnd(job, outcome == OperationOutcome::Succeeded && !m_followUpFailed, scheduledRun,
                   end.state != RunState::RetryWaiting, failure + ".");
    }
    if (end.state == RunState::Stopped) {
        SetJobState(job, RunState::Stopped);
        return;
    }
    if (end.state == RunState::RetryWaiting) {
        SetJobState(job, RunState::RetryWaiting);
        return;
    }
    // Any other end state leads to Waiting, after the report if one is due.
    if (end.report != RunReport::None) {
        RunReportFacts facts;
        facts.failed = end.report == RunReport::Failure;
        facts.repository = job.Repository;
        facts.endTime = Now();
        facts.logPath = m_runLog->Path();
        facts.logWriteError = m_runLog->WriteFailure();
        SendReport(job, facts);
    }
    SetJobState(job, RunState::Waiting);
}
