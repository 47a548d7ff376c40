// The end of each engine operation of a job's run (backup, then maybe a check, then maybe
// a prune): its outcome goes to the status bar, the error window and the run log; the
// next operation of the chain starts from here; at the chain's end the machine may sleep
// again, the run log is closed, the job's next run or retry is set and the report
// e-mail goes out. The decisions themselves are in operation_end_rules.
#include "mainwindow/main_window.h"

#include "desktop/status_bar.h"
#include "engine/async_engine_process.h"
#include "engine/error_box.h"
#include "engine/message_dialog.h"
#include "engine/run_engine_command.h"
#include "jobpage/backup_window.h"
#include "mainwindow/backup_launch_rules.h"
#include "mainwindow/engine_output.h"
#include "mainwindow/log_view.h"
#include "mainwindow/run_log.h"
#include "mainwindow/run_report.h"
#include "platform/power.h"

#include <wx/utils.h>

namespace {

wxString Utf8(const std::string& text)
{
    return wxString::FromUTF8(text);
}

}  // namespace

void TSMainWindow::OnOperationEnded(OperationKind kind, int exitCode)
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
    m_logView->ApplyLimit();
    m_statusBar->SetTransferProgress(wxEmptyString, -1);
    // We may be inside the process object's own end handler: it allows being destroyed.
    m_engineProcess.reset();

    if (!job) {
        AppendLog("No running job found when an operation is completed");
        return;
    }

    OperationEnd end;
    end.kind = kind;
    end.exitCode = exitCode;
    end.errorText = m_engineOutput->ErrorText();
    end.now = m_runClock();
    end.backupStartTime = m_backupStartTime;
    end.lastRevision = m_engineOutput->LastRevision();
    end.lastPruneDay = m_lastPruneDay;
    const OperationEndDecision decision = DecideOperationEnd(*job, end);
    m_engineOutput->SetErrorText(decision.errorText);

    if (!decision.exitLogLine.empty())
        AppendLog(Utf8(decision.exitLogLine));
    if (decision.outcome == OperationOutcome::Failed) {
        m_runLog->WriteErrorBlock(job->Repository, OperationKindText(kind), decision.errorText);
        m_statusBar->SetIconState(TrayIconState::Error);
        SetStatusMessage(Utf8(decision.statusMessage));
        m_errorWindow->AppendMessage(Utf8(decision.errorHeader + decision.errorText + "\n"));
        m_errorWindow->Show();
    } else {
        SetStatusMessage(Utf8(decision.statusMessage));
    }

    if (decision.checkDue) {
        if (!decision.checkLogLine.empty())
            AppendLog(Utf8(decision.checkLogLine));
        if (RunCheck(*job)) {
            SetStatusMessage("Check starting...");
            return;
        }
    }
    if (decision.pruneDue && RunPrune(*job)) {
        SetStatusMessage("Prune starting...");
        return;
    }
    FinishRun(*job, kind, decision.outcome);
}

void TSMainWindow::FinishRun(Job& job, OperationKind kind, OperationOutcome outcome)
{
    m_sleepPrevention->Release();
    m_runLog->Close();

    const ChainEndDecision end = FinishRunChain(job, kind, outcome, m_runClock(), m_lastPruneDay);
    m_lastPruneDay = end.lastPruneDay;
    if (end.state == RunState::Stopped) {
        SetJobState(job, RunState::Stopped);
        if (TSBackupWindow* page = FindJobPage(job))
            page->SetPageStopped(true);
        return;
    }
    if (end.state == RunState::RetryWaiting) {
        SetJobState(job, RunState::RetryWaiting);
        return;
    }
    if (end.report != RunReport::None)
        SendRunReport(job, end.report == RunReport::Failure);
    SetJobState(job, RunState::Waiting);
}

bool TSMainWindow::RunCheck(Job& job)
{
    return StartFollowUp(job, OperationKind::Check, CheckCommand(m_engineOutput->LastRevision()),
                         "Failed to start the check operation");
}

bool TSMainWindow::RunPrune(Job& job)
{
    return StartFollowUp(job, OperationKind::Prune, PruneCommand(job), "Failed to start the prune operation");
}

bool TSMainWindow::StartFollowUp(Job& job, OperationKind kind, const EngineCommand& command,
                                 const wxString& startFailure)
{
    if (!ChangeToDirectoryOrShowError(Utf8(job.Repository)))
        return false;
    m_engineOutput->ClearErrorText();
    // Both unfinished lines go: a fragment the previous engine left behind must not be
    // glued to the first line of the next one.
    m_engineOutput->ClearOutputBuffer();
    m_engineOutput->ClearErrorBuffer();
    AppendLog(Utf8(CommandLogText(command)));
    if (!StartEngineOperation(kind, command)) {
        ShowErrorBox(startFailure);
        return false;
    }
    return true;
}

void TSMainWindow::SendRunReport(Job& job, bool failed)
{
    std::vector<std::string> lines;
    {
        // Sending waits for the mail server; the cursor says that the window is busy.
        wxBusyCursor busy;
        lines = ::SendRunReport(job, failed, m_runLog->Path());
    }
    for (const std::string& line : lines)
        AppendLog(Utf8(line));
}
