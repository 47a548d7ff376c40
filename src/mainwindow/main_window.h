#pragma once

#include "app/job.h"
#include "desktop/tray_icon_state.h"
#include "mainwindow/operation_end_rules.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AsyncEngineProcess;
class BackupScheduler;
class EngineCommand;
class EngineOutput;
class RunLog;
class TSBackupWindow;
class TSLogView;
class TSMessageDialog;
class TSStatusBar;
class wxArrayString;
class wxAuiNotebook;
class wxAuiNotebookEvent;
class wxBitmap;
class wxCheckBox;
class wxMenu;

namespace platform {
class IdleSleepInhibitor;
}

// The application's main window: one tab per job with its settings page, then the "Logs"
// tab with the log view; the status bar (which owns the tray icon), the error window and
// the one-second timer. It owns the jobs, their pages and the engine child of the job
// that runs. Closing it only hides it; the tray menu's "&Quit" destroys it.
class TSMainWindow : public wxFrame {
public:
    explicit TSMainWindow(const wxString& title);
    ~TSMainWindow() override;

    // --- Log view ---
    // Adds a row with the current local time ("%H:%M:%S.%l") and the text, unchanged
    // (newlines included), and fits "Message" to its widest entry.
    void AppendLog(const wxString& text);
    // Adds a row with a time of its own (an engine line's, already padded to three
    // decimals); the caller applies the size limit after a batch.
    void AppendLogRow(const wxString& time, const wxString& message);
    // At 10001 rows or more the oldest rows go until 9000 remain.
    void ApplyLogLimit();
    // Shows the captured output of one synchronous engine run and reports its first
    // error in the error box; true when there was none. `closeBusy`, when given, closes
    // the caller's busy indicator before any box is shown and at the end.
    bool LogCommandOutput(const wxArrayString& outputLines, const wxArrayString& errorLines,
                          const std::function<void()>& closeBusy = {});

    // --- Jobs ---
    // Captions the job's tab with JobDisplayName and gives it the icon of the state
    // (none when stopped, pale dot waiting, bright dot running or retry-waiting), then
    // stores the state in the job.
    void SetJobState(Job& job, RunState state);
    // Starts the page's job: the next run by its schedule, or now without one (Waiting).
    void StartJob(TSBackupWindow* page);
    // Stops the page's job: a running engine gets SIGINT (the job stays Running until the
    // engine has ended); a waiting job is stopped at once.
    void StopJob(TSBackupWindow* page);
    TSBackupWindow* FindJobPage(const Job& job) const;

    // The tab menu's commands. NewJob is also in the tray menu.
    void NewJob();
    void DeleteJob();
    void RenameJob();

    // The tab menu for the tab at `tab`; null for "Logs" (no menu there).
    std::unique_ptr<wxMenu> CreateTabMenu(int tab);

    // --- Status ---
    void SetStatusMessage(const wxString& text);

    // Shows the window (restoring it when minimised) and brings it to the front.
    void ShowAndRaise();

    // Selects the next (+1) or previous (-1) tab, round the end: Ctrl+PageDown and
    // Ctrl+PageUp, from anywhere in the window.
    void SelectAdjacentTab(int step);

    // --- Backup runs (backup_launch.cpp, engine_output_reader.cpp, operation_end.cpp,
    // scheduler_tick.cpp) ---
    // Starts the job's backup: Running at once, the repository set up for the account's
    // storage, the storage space checked, the run log opened, the engine started. False
    // after the reason was shown; the caller then stops the job.
    bool LaunchBackup(Job& job);
    // The end of the running job's backup, check or prune (the engine's exit code).
    void OnOperationEnded(OperationKind kind, int exitCode);
    // The follow-ups of a backup: true when the engine was started.
    bool RunCheck(Job& job);
    bool RunPrune(Job& job);
    // The report e-mail of the run that just ended, with the busy cursor meanwhile.
    void SendRunReport(Job& job, bool failed);
    // Where runs and the scheduler take the time from (tests step through retries).
    void SetRunClock(std::function<std::time_t()> clock);
    bool HasEngineProcess() const { return m_engineProcess != nullptr; }
    int LastRevision() const;
    const RunLog& RunLogFile() const { return *m_runLog; }

    // --- Parts for the operations that run jobs and for tests ---
    JobList& Jobs() { return m_jobs; }
    const std::vector<TSBackupWindow*>& JobPages() const { return m_jobPages; }
    TSStatusBar* StatusBar() const { return m_statusBar; }
    TSMessageDialog* ErrorWindow() const { return m_errorWindow; }
    TSLogView* LogView() const { return m_logView; }
    wxAuiNotebook* Notebook() const { return m_notebook; }
    wxCheckBox* VerboseBox() const { return m_verboseBox; }
    int LogsTabIndex() const;
    bool IsJobTab(int tab) const;
    // Copies the selected log rows, or all of them, to the clipboard.
    void CopyLogToClipboard();
    void ClearLog();

    // Window identifiers.
    enum {
        ID_NOTEBOOK = 100,
        ID_VERBOSE,
        ID_COPY,
        ID_CLEAR,
        ID_TIMER,
        ID_NEW_JOB,
        ID_DELETE_JOB,
        ID_RENAME_JOB,
    };

private:
    void BuildLogPanel();
    TSBackupWindow* AddJobPage(Job& job, size_t position);
    void ApplyTabIcon(size_t tab, RunState state);
    int JobIndex(const Job& job) const;
    // Renames the job to `entered` with its trailing blanks removed; nothing is written
    // when that is its name already.
    void ApplyJobRename(Job& job, const wxString& entered);

    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnTabRightUp(wxAuiNotebookEvent& event);
    void OnVerbose(wxCommandEvent& event);

    // The one-second timer. The scheduler's tick first drains the running engine's
    // output, then decides what runs next.
    void OnSchedulerTick(wxTimerEvent& event);
    void ReadEngineOutput();
    // The sleep and wake observer's last wake-up time at construction.
    int InitialWakeTime();

    void SetUpBackupRuns();
    void SetUpScheduler();
    bool InitializeRepository(Job& job);
    bool StartEngineOperation(OperationKind kind, const EngineCommand& command);
    bool StartFollowUp(Job& job, OperationKind kind, const EngineCommand& command, const wxString& startFailure);
    // The end of a run's chain: sleep allowed again, run log closed, next run or retry.
    void FinishRun(Job& job, OperationKind kind, OperationOutcome outcome);
    int RunNow() const;

    // Run state of the engine operation (backup, check or prune) of the running job.
    std::unique_ptr<AsyncEngineProcess> m_engineProcess;
    // Reads the engine's pipes and keeps the unfinished line of each, the error text (level
    // and message per error line of the operation) and the revision the backup made.
    std::unique_ptr<EngineOutput> m_engineOutput;
    std::unique_ptr<RunLog> m_runLog;  // the run's log file in the repository
    std::unique_ptr<platform::IdleSleepInhibitor> m_sleepPrevention;
    std::function<std::time_t()> m_runClock;
    int m_backupStartTime = 0;
    int m_lastPruneDay = 0;  // day of the year of the last successful prune; 0 none yet
    int m_lastWakeTime = 0;
    std::unique_ptr<BackupScheduler> m_scheduler;

    TSStatusBar* m_statusBar = nullptr;
    TSLogView* m_logView = nullptr;
    wxCheckBox* m_verboseBox = nullptr;
    TSMessageDialog* m_errorWindow = nullptr;
    JobList m_jobs;
    std::unique_ptr<wxBitmap> m_runningIcon;
    std::unique_ptr<wxBitmap> m_waitingIcon;
    wxAuiNotebook* m_notebook = nullptr;
    std::vector<TSBackupWindow*> m_jobPages;
    wxTimer m_timer;
};
