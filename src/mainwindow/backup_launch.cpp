// Launching a job's backup: the repository is made ready for the account's storage (a
// fresh init when its configuration names another one), the storage space is checked
// with the service, the run log file is opened and the engine's backup starts as the
// main window's child process. The engine's output is read on the timer ticks
// (engine_output_reader.cpp) and its end handled in operation_end.cpp.
#include "mainwindow/main_window.h"

#include "account/fetch_account_details.h"
#include "app/service_account.h"
#include "app/settings.h"
#include "desktop/status_bar.h"
#include "engine/async_engine_process.h"
#include "engine/error_box.h"
#include "engine/run_engine_command.h"
#include "mainwindow/backup_launch_rules.h"
#include "mainwindow/engine_output.h"
#include "mainwindow/log_view.h"
#include "mainwindow/repository_secrets.h"
#include "mainwindow/run_log.h"
#include "platform/power.h"

#include <wx/arrstr.h>

#include <climits>

namespace {

wxString Utf8(const std::string& text)
{
    return wxString::FromUTF8(text);
}

}  // namespace

void TSMainWindow::SetUpBackupRuns()
{
    m_runClock = [] { return std::time(nullptr); };
    m_runLog = std::make_unique<RunLog>();
    m_sleepPrevention = std::make_unique<platform::IdleSleepInhibitor>();
    EngineOutputHooks hooks;
    hooks.addRow = [this](const std::string& time, const std::string& message) {
        m_logView->AddRow(time, message);
    };
    hooks.setStatusMessage = [this](const std::string& text) { m_statusBar->SetStatusMessage(Utf8(text)); };
    hooks.setTransferProgress = [this](const std::string& text, double fraction) {
        m_statusBar->SetTransferProgress(Utf8(text), fraction);
    };
    m_engineOutput = std::make_unique<EngineOutput>(std::move(hooks));
    m_engineOutput->SetRunLog(m_runLog.get());
    SetUpScheduler();
}

int TSMainWindow::LastRevision() const
{
    return m_engineOutput->LastRevision();
}

void TSMainWindow::SetRunClock(std::function<std::time_t()> clock)
{
    m_runClock = std::move(clock);
}

int TSMainWindow::RunNow() const
{
    const std::time_t now = m_runClock();
    return now < 0 || now > INT_MAX - 1 ? -1 : static_cast<int>(now);
}

bool TSMainWindow::LaunchBackup(Job& job)
{
    // Running from here on: the ticks that arrive while the steps below wait for the
    // engine or the service start nothing else.
    SetJobState(job, RunState::Running);
    const wxString repository = Utf8(job.Repository);
    if (!ChangeToDirectoryOrShowError(repository))
        return false;

    const RepositoryConfigCheck config = CheckRepositoryConfig(job.Repository, CurrentAccount::StorageURL());
    if (config.status == RepositoryConfigStatus::Failed) {
        ShowErrorBox(Utf8(config.message));
        return false;
    }
    if (config.status == RepositoryConfigStatus::NeedsInit && !InitializeRepository(job))
        return false;

    std::string error;
    if (!FetchAccountDetails(CurrentAccount::Username(), CurrentAccount::Password(), error)) {
        ShowErrorBox("Failed to verify the available storage space: " + Utf8(error));
        return false;
    }
    if (CurrentAccount::AvailableQuota() < 1) {
        ShowErrorBox("There isn't enough storage space to start a new backup");
        return false;
    }

    m_engineOutput->SetLastRevision(0);
    m_backupStartTime = RunNow();

    if (!ChangeToDirectoryOrShowError(repository))
        return false;

    m_engineOutput->ClearErrorText();
    m_engineOutput->ClearOutputBuffer();
    m_engineOutput->ClearErrorBuffer();

    std::string message;
    if (!m_runLog->Open(job.Repository, &message))
        AppendLog(Utf8(message));

    const EngineCommand command = BackupCommand(job);
    AppendLog(Utf8(CommandLogText(command)));
    if (!StartEngineOperation(OperationKind::Backup, command)) {
        // No run follows, so the file just opened is not left open until the next one.
        m_runLog->Close();
        ShowErrorBox("Failed to start the backup operation");
        return false;
    }

    SetStatusMessage("Backup starting...");
    if (!m_sleepPrevention->Take())
        AppendLog("Failed to prevent sleep; will procceed anyway");
    return true;
}

bool TSMainWindow::InitializeRepository(Job& job)
{
    const std::string snapshotId =
        SnapshotIdentifier(CurrentAccount::Username(), MachineHostName(), job.key, job.Repository);
    std::string error;
    const SecretWriter store = [](const std::string& prefix, const std::string& name, const std::string& secret) {
        StorePassword(prefix, name, secret);
    };
    if (!StoreRepositorySecrets(StorageName(job.key), CurrentAccount::EncryptPassword(), CurrentAccount::Credentials(),
                                job.Repository, error, store)) {
        ShowErrorBox(Utf8(error));
        return false;
    }

    const EngineCommand command = InitCommand(job.key, snapshotId, CurrentAccount::StorageURL());
    AppendLog(Utf8(CommandLogText(command)));
    wxArrayString outputLines, errorLines;
    if (!RunEngineCommand(this, command, outputLines, errorLines)) {
        ShowErrorBox("Failed to initialize the repository " + Utf8(job.Repository));
        return false;
    }
    return LogCommandOutput(outputLines, errorLines);
}

bool TSMainWindow::StartEngineOperation(OperationKind kind, const EngineCommand& command)
{
    m_engineProcess = std::make_unique<AsyncEngineProcess>(
        [this, kind](int exitCode) { OnOperationEnded(kind, exitCode); });
    if (!m_engineProcess->Start(command.Argv()) || m_engineProcess->Pid() <= 0) {
        m_engineProcess.reset();
        return false;
    }
    return true;
}
