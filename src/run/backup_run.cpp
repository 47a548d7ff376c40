#include "run/backup_run.h"

#include "core/schedule.h"
#include "core/service_account.h"
#include "core/settings.h"
#include "engine/async_engine_process.h"
#include "engine/engine_failures.h"
#include "platform/power.h"
#include "run/backup_launch_rules.h"
#include "run/command_output.h"
#include "run/engine_output.h"
#include "run/run_log.h"
#include "run/run_report.h"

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

constexpr int kDefaultWakeUpDelay = 60;

}  // namespace

BackupRun::BackupRun(JobList& jobs, BackupRunObserver& observer, BackupRunServices services)
    : m_jobs(jobs), m_observer(observer), m_services(std::move(services))
{
    if (!m_services.clock)
        m_services.clock = SystemWallClock();
    if (!m_services.runCommand)
        m_services.runCommand = [](const EngineCommand& command) {
            return platform::RunAndCapture(command.Argv(), command.Folder());
        };
    if (!m_services.sendReport)
        m_services.sendReport = [](const Job& job, bool failed, const std::string& logPath) {
            return SendRunReport(job, failed, logPath);
        };
    if (!m_services.storeSecret)
        m_services.storeSecret = [](const std::string& prefix, const std::string& name, const std::string& secret) {
            StorePassword(prefix, name, secret);
        };
    if (!m_services.hostName)
        m_services.hostName = MachineHostName;
    if (!m_services.sleepLock)
        m_services.sleepLock = std::make_unique<LogindSleepLock>();

    m_runLog = std::make_unique<RunLog>(m_services.clock);
    EngineOutputHooks hooks;
    hooks.addRow = [this](const std::string& time, const std::string& message) { m_observer.OnLogRow(time, message); };
    hooks.setStatusMessage = [this](const std::string& text) { m_observer.OnStatusMessage(text); };
    hooks.setTransferProgress = [this](const std::string& text, double fraction) {
        m_observer.OnTransferProgress(text, fraction);
    };
    m_engineOutput = std::make_unique<EngineOutput>(std::move(hooks), m_services.clock);
    m_engineOutput->SetRunLog(m_runLog.get());

    SchedulerHooks scheduling;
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
    const int lastWakeTime = scheduling.getLastWakeTime();
    m_scheduler = std::make_unique<BackupScheduler>(std::move(scheduling), lastWakeTime);
}

BackupRun::~BackupRun()
{
    // An engine still running is neither waited for nor killed here; its end is no longer
    // handled (AsyncEngineProcess reaps it).
    m_engineProcess.reset();
    m_services.sleepLock->Release();
}

std::time_t BackupRun::Now() const
{
    return std::chrono::system_clock::to_time_t(m_services.clock());
}

int BackupRun::LastRevision() const
{
    return m_engineOutput->LastRevision();
}

void BackupRun::Log(const std::string& text)
{
    m_observer.OnLogRow(LocalTimeOfDayMillis(m_services.clock()), text);
}

void BackupRun::SetJobState(Job& job, RunState state)
{
    job.runState = state;
    m_observer.OnJobState(job);
}

void BackupRun::SetIconState(TrayIconState state)
{
    m_iconState = state;
    m_observer.OnIconState(state);
}

void BackupRun::ClearErrorState()
{
    SetIconState(TrayIconState::Idle);
}

void BackupRun::Tick()
{
    // The tick's time is taken before the engine's output is read, which may take a while.
    const std::time_t now = Now();
    if (m_engineProcess)
        m_engineOutput->Read(m_engineProcess->Child());
    m_scheduler->Tick(m_jobs, now);
}

void BackupRun::StartJob(Job& job)
{
    job.retryCount = 0;
    const std::time_t now = Now();
    if (job.IsScheduled != 0)
        ComputeNextRun(job, false, now);
    else
        job.nextRunTime = now < 0 || now > INT_MAX - 1 ? -1 : static_cast<int>(now);
    SetJobState(job, RunState::Waiting);
}

void BackupRun::RescheduleJob(Job& job)
{
    if (job.runState == RunState::Waiting && job.IsScheduled != 0)
        ComputeNextRun(job, false, Now());
}

void BackupRun::StopJob(Job& job)
{
    if (job.runState == RunState::Running) {
        // The job stays Running until the end of the engine has been handled.
        if (m_engineProcess)
            m_engineProcess->Interrupt();
        return;
    }
    SetJobState(job, RunState::Stopped);
}

bool BackupRun::LaunchBackup(Job& job)
{
    // Running from here on: the ticks that arrive while the steps below wait for the
    // engine or the service start nothing else.
    SetJobState(job, RunState::Running);
    if (!platform::IsUsableWorkingFolder(job.Repository)) {
        m_observer.OnError(FolderFailureText(job.Repository));
        return false;
    }

    const RepositoryConfigCheck config = CheckRepositoryConfig(job.Repository, CurrentAccount::StorageURL());
    if (config.status == RepositoryConfigStatus::Failed) {
        m_observer.OnError(config.message);
        return false;
    }
    if (config.status == RepositoryConfigStatus::NeedsInit && !InitializeRepository(job))
        return false;

    std::string error;
    if (!m_services.refreshAccount || !m_services.refreshAccount(error)) {
        m_observer.OnError("Failed to verify the available storage space: " + error);
        return false;
    }
    if (CurrentAccount::AvailableQuota() < 1) {
        m_observer.OnError("There isn't enough storage space to start a new backup");
        return false;
    }

    m_engineOutput->SetLastRevision(0);
    m_backupStartTime = Now();
    m_engineOutput->ClearErrorText();
    m_engineOutput->ClearOutputBuffer();
    m_engineOutput->ClearErrorBuffer();

    std::string message;
    if (!m_runLog->Open(job.Repository, &message))
        Log(message);

    const EngineCommand command = BackupCommand(job);
    Log(CommandLogText(command));
    if (!StartEngineOperation(job, OperationKind::Backup, command, "Failed to start the backup operation")) {
        // No run follows, so the file just opened is not left open until the next one.
        m_runLog->Close();
        return false;
    }

    m_observer.OnStatusMessage("Backup starting...");
    if (!m_services.sleepLock->Take())
        Log("Failed to prevent sleep; will procceed anyway");
    return true;
}

bool BackupRun::InitializeRepository(Job& job)
{
    const std::string snapshotId =
        SnapshotIdentifier(CurrentAccount::Username(), m_services.hostName(), job.key, job.Repository);
    std::string error;
    if (!StoreRepositorySecrets(StorageName(job.key), CurrentAccount::EncryptPassword(), CurrentAccount::Credentials(),
                                job.Repository, error, m_services.storeSecret)) {
        m_observer.OnError(error);
        return false;
    }

    const EngineCommand command = InitCommand(job.key, snapshotId, CurrentAccount::StorageURL()).InFolder(job.Repository);
    Log(CommandLogText(command));
    const platform::CapturedRun run = m_services.runCommand(command);
    if (!EngineExitSucceeded(run.exitCode)) {
        if (run.startFailure == platform::ChildProcess::StartFailure::Folder) {
            m_observer.OnError(FolderFailureText(job.Repository));
            return false;
        }
        m_observer.OnError(EngineFailureText(command, run.exitCode));
        m_observer.OnError("Failed to initialize the repository " + job.Repository);
        return false;
    }
    const CommandOutputPlan plan =
        PlanCommandOutput(platform::SplitLines(run.output), platform::SplitLines(run.error),
                          [this] { return LocalTimeOfDayMillis(m_services.clock()); });
    for (const auto& [time, text] : plan.rows)
        m_observer.OnLogRow(time, text);
    if (!plan.ok)
        m_observer.OnError(plan.errorText);
    return plan.ok;
}

bool BackupRun::StartEngineOperation(Job& job, OperationKind kind, const EngineCommand& command,
                                     const std::string& startFailure)
{
    m_engineProcess = std::make_unique<AsyncEngineProcess>(
        [this, kind](int exitCode) { OnOperationEnded(kind, exitCode); });
    if (m_engineProcess->Start(command.Argv(), command.Folder())) {
        return true;
    }
    const bool folderFailed = m_engineProcess->Child().StartFailed() == platform::ChildProcess::StartFailure::Folder;
    m_engineProcess.reset();
    m_observer.OnError(folderFailed ? FolderFailureText(job.Repository) : startFailure);
    return false;
}

void BackupRun::OnOperationEnded(OperationKind kind, int exitCode)
{
    Job* job = nullptr;
    for (auto& candidate : m_jobs) {
        if (candidate->runState == RunState::Running) {
            job = candidate.get();
            break;
        }
    }

    // What the engine printed before it ended is still in the pipes.
    if (m_engineProcess)
        m_engineOutput->ReadRemaining(m_engineProcess->Child());
    m_observer.OnTransferProgress(std::string(), -1);
    // We are inside the process object's own end handler, which allows destroying it.
    m_engineProcess.reset();

    if (!job) {
        Log("No running job found when an operation is completed");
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

    if (decision.checkDue) {
        if (!decision.checkLogLine.empty())
            Log(decision.checkLogLine);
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
    if (!platform::IsUsableWorkingFolder(job.Repository)) {
        m_observer.OnError(FolderFailureText(job.Repository));
        return false;
    }
    m_engineOutput->ClearErrorText();
    // Both unfinished lines go: a fragment the previous engine left behind must not be
    // glued to the first line of the next one.
    m_engineOutput->ClearOutputBuffer();
    m_engineOutput->ClearErrorBuffer();
    EngineCommand inRepository = command;
    inRepository.InFolder(job.Repository);
    Log(CommandLogText(inRepository));
    return StartEngineOperation(job, kind, inRepository, startFailure);
}

void BackupRun::FinishRun(Job& job, OperationKind kind, OperationOutcome outcome)
{
    m_services.sleepLock->Release();
    m_runLog->Close();

    const ChainEndDecision end = FinishRunChain(job, kind, outcome, Now(), m_lastPruneDay);
    m_lastPruneDay = end.lastPruneDay;
    if (end.state == RunState::Stopped) {
        SetJobState(job, RunState::Stopped);
        return;
    }
    if (end.state == RunState::RetryWaiting) {
        SetJobState(job, RunState::RetryWaiting);
        return;
    }
    if (end.report != RunReport::None) {
        for (const std::string& line : m_services.sendReport(job, end.report == RunReport::Failure, m_runLog->Path()))
            Log(line);
    }
    SetJobState(job, RunState::Waiting);
}
