#pragma once

#include "core/job.h"
#include "desktop/tray_actions.h"
#include "jobpage/job_page_host.h"
#include "run/backup_run.h"

#include <wx/frame.h>
#include <wx/timer.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct SettingsMessage;
class TSBackupWindow;
class TSLogView;
class TSMessageDialog;
class TSStatusBar;
class wxArrayString;
class wxAuiNotebook;
class wxAuiNotebookEvent;
class wxBitmap;
class wxCheckBox;
class wxContextMenuEvent;
class wxMenu;
namespace platform {
class DesktopNotifier;
class MachineConditionsWatcher;
}

// The application's main window: one tab per job with its settings page, then the "Logs"
// tab with the log view; the status bar (which owns the tray icon) and the error window.
// It owns the jobs and their pages, and the BackupRun that runs them: the window shows
// what the run tells it, passes the pages' Start and Stop to it, and ticks it once a
// second. Closing it only hides it where a tray can bring it back; the tray menu's
// "&Quit" ends the application.
class TSMainWindow : public wxFrame, private BackupRunObserver, public TrayActions, public JobPageHost {
public:
    // `services` reach the backup run; the window adds the busy notices and the
    // sleep and wake observer where they are left empty.
    explicit TSMainWindow(const wxString& title, BackupRunServices services = {});
    ~TSMainWindow() override;

    // --- Log view ---
    // Adds a row with the current local time ("%H:%M:%S.%l") and the text, unchanged
    // (newlines included), and fits "Message" to its widest entry.
    void AppendLog(const wxString& text) override;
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
    // The page's Start and Stop, carried out by the backup run.
    void StartJob(TSBackupWindow* page) override;
    void StopJob(TSBackupWindow* page) override;
    void BackUpNow(TSBackupWindow* page) override;
    // The job's page; null while its tab was never shown (the page is built then).
    TSBackupWindow* FindJobPage(const Job& job) const;
    // What the machine runs on now (battery, a metered network).
    MachineConditions CurrentMachineConditions() const override;
    bool FolderBeingBackedUp(const wxString& folder) const override;
    // The machine's power or network changed: a run held back for it may go now.
    void MachineConditionsChanged();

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

    // --- The tray menu's commands ---
    void OpenMainWindow() override { ShowAndRaise(); }
    // Ends the application: while a backup runs the user is asked first ("Quit
    // MERIDOX": "Stop and Quit" or "Cancel"). Then StopAndQuit.
    void QuitApplication() override;
    // Interrupts a running engine (killed when it does not end in time), asks open
    // dialogs to close, and destroys the window only once the engine has ended and no
    // dialog is still on the stack. The session's end quits this way, without asking.
    void StopAndQuit();
    void AddJob() override { NewJob(); }
    // Shows the window, then the About dialog; after a change of user the jobs follow
    // the new account.
    void ShowAbout() override { RunAbout(); }
    void BackUpNow() override;
    // The same; true when the user signed in as another user.
    bool RunAbout();

    // What a change of user does to the jobs, at once: every job takes the new account's
    // report and pruning settings and no interval longer than its frequency (a waiting
    // job's next run follows its shortened schedule), the jobs are stored, and every page
    // shows the account's rule and offers only the intervals that account allows.
    void ApplyAccountToJobs();

    // A settings problem: a row of the log view, and for a file kept aside or a failed
    // write the error box too, shown once the current event is over.
    void ShowSettingsMessage(const SettingsMessage& message);

    // Stores what the job pages have not stored yet (before the window goes).
    void SavePendingEdits();

    // --- Parts for tests ---
    // Milliseconds until the scheduler's next tick; none when its timer is not armed.
    std::optional<int> SchedulerTimerInterval() const
    {
        return m_timer.IsRunning() ? std::optional<int>(m_timer.GetInterval()) : std::nullopt;
    }
    BackupRun& Run() { return *m_run; }
    JobList& Jobs() { return m_jobs; }
    // Every job's page, built now where its tab was never shown.
    std::vector<TSBackupWindow*> JobPages();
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
        ID_QUIT_TIMER,
    };

private:
    // What the backup run tells the window.
    void OnLogRow(const std::string& time, const std::string& message) override;
    void OnLogRows(std::vector<LogLine>& rows) override;
    void OnStatusMessage(const std::string& text) override;
    void OnTransferProgress(const std::string& text, double fraction) override;
    void OnIconState(TrayIconState state) override;
    void OnJobState(Job& job) override;
    void OnOperationFailed(const std::string& report) override;
    void OnError(const std::string& text) override;
    void OnRunProgress(const Job& job, const RunProgress& progress) override;
    void OnNotice(const Job& job, const std::string& summary, const std::string& body) override;
    // The pages' "Last backup:" lines and the tray's summary, as of now.
    void RefreshRunStatus();
    // A notice's "Show": the window, on the job's page.
    void ShowJobPage(const std::string& key);
    void OnJobHeld(Job& job) override;

    BackupRunServices WindowServices(BackupRunServices services);
    // Arms the scheduler's timer for when the run needs its next tick (or `soon`, when
    // that is earlier); stops it when nothing is due.
    void ArmScheduler(std::optional<std::chrono::milliseconds> soon = std::nullopt);
    void BuildLogPanel();
    // The menu bar's "&Job" menu: the tab menu's commands.
    void BuildJobMenu();
    // Sizes the window to show the job pages whole, within the screen.
    void OpenLargeEnough();
    bool CanDeleteJob() const;
    // A job's tab: empty until it is first shown, then it holds the job's page.
    class JobTab;
    void AddJobTab(Job& job, size_t position);
    // The tab's page, built where it was not yet: it then shows the job and its run as
    // they stand, as a page built at start-up would after all it was told since.
    TSBackupWindow* BuildJobPage(JobTab& tab);
    // The page's "Last backup:" line as of `now`.
    void ShowLastBackup(TSBackupWindow& page, std::time_t now);
    void ApplyTabIcon(size_t tab, RunState state);
    int JobIndex(const Job& job) const;
    // Renames the job to `entered` with its trailing blanks removed; nothing is written
    // when that is its name already.
    void ApplyJobRename(Job& job, const wxString& entered);
    // One step of quitting: once no dialog is open any more, the window goes.
    void ContinueQuit();

    void OnClose(wxCloseEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnTabRightUp(wxAuiNotebookEvent& event);
    void OnTabStripMenuKey(wxContextMenuEvent& event);
    void OnVerbose(wxCommandEvent& event);

    TSStatusBar* m_statusBar = nullptr;
    TSLogView* m_logView = nullptr;
    wxCheckBox* m_verboseBox = nullptr;
    TSMessageDialog* m_errorWindow = nullptr;
    JobList m_jobs;
    std::unique_ptr<wxBitmap> m_runningIcon;
    std::unique_ptr<wxBitmap> m_waitingIcon;
    wxAuiNotebook* m_notebook = nullptr;
    // Parallel to m_jobs.
    std::vector<JobTab*> m_jobTabs;
    std::unique_ptr<platform::DesktopNotifier> m_notifier;
    // Follows UPower and NetworkManager, unless the window was given the conditions.
    std::unique_ptr<platform::MachineConditionsWatcher> m_conditionsWatcher;
    std::function<MachineConditions()> m_machineConditions;
    std::unique_ptr<BackupRun> m_run;
    wxTimer m_timer;
    wxTimer m_quitTimer;
    bool m_quitting = false;
    // Without a tray: the answer to "keep running in the background?", asked once.
    std::optional<bool> m_keepRunning;
    std::chrono::steady_clock::time_point m_quitStarted;
};
