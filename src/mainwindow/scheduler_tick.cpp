// The main window's one-second timer: it first reads what the running engine printed,
// then lets the scheduler decide what runs next (scheduler.h holds the decision; here it
// is only carried out).
#include "mainwindow/main_window.h"

#include "desktop/status_bar.h"
#include "desktop/wakeup_scheduler.h"
#include "jobpage/backup_window.h"
#include "mainwindow/scheduler.h"

void TSMainWindow::SetUpScheduler()
{
    SchedulerHooks hooks;
    hooks.launchBackup = [this](Job& job) { return LaunchBackup(job); };
    hooks.stopJob = [this](Job& job) {
        SetJobState(job, RunState::Stopped);
        if (TSBackupWindow* page = FindJobPage(job))
            page->SetPageStopped(true);
    };
    hooks.setStatusMessage = [this](const std::string& text) { SetStatusMessage(wxString::FromUTF8(text)); };
    hooks.getIconState = [this] { return m_statusBar->GetIconState(); };
    hooks.setIconState = [this](TrayIconState state) { m_statusBar->SetIconState(state); };
    hooks.appendLog = [this](const std::string& text) { AppendLog(wxString::FromUTF8(text)); };
    hooks.setNextWakeTime = [](int when) { GetSleepWakeObserver().SetNextWakeTime(when); };
    hooks.getLastWakeTime = [this] {
        m_lastWakeTime = GetSleepWakeObserver().GetLastWakeTime();
        return m_lastWakeTime;
    };
    m_scheduler = std::make_unique<BackupScheduler>(std::move(hooks), m_lastWakeTime);
}

void TSMainWindow::OnSchedulerTick(wxTimerEvent&)
{
    // The tick's time is taken before the engine's output is read, which may take a while.
    const std::time_t now = m_runClock();
    ReadEngineOutput();
    m_scheduler->Tick(m_jobs, now);
}

int TSMainWindow::InitialWakeTime()
{
    return GetSleepWakeObserver().GetLastWakeTime();
}
