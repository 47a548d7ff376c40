#pragma once

#include <wx/panel.h>
#include <wx/timer.h>

#include <array>

struct Job;
struct RunProgress;
class JobPageHost;
class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxGauge;
class wxScrolledWindow;
class wxSizer;
class wxStaticBox;
class wxStaticText;
class wxTextCtrl;
class wxTimePickerCtrl;

// The settings page of one backup job, one per tab of the main window: the repository,
// upload options, the schedule and the (fixed) pruning rule, with the job's "Restore"
// and "Start"/"Stop" buttons. Storage and e-mail come from the service account, so the
// page has no controls for them. It starts and stops its job through its JobPageHost
// (the main window).
//
// Edits are stored as they are made, within kSaveDelayMs, not only at Start: a user who
// quits without starting the job keeps them. Edits reach the job only while it is
// stopped; a started job keeps the settings it was started with (its controls are
// disabled then anyway).
class TSBackupWindow : public wxPanel {
public:
    TSBackupWindow(wxWindow* parent, JobPageHost* host, Job* job);
    ~TSBackupWindow() override;

    // Job -> controls.
    void LoadJobIntoPage();
    // Controls -> job, then stores the job's settings.
    void SaveJobFromPage();
    // Stores edits that wait for kSaveDelayMs to pass, at once (before quitting).
    void SavePendingEdits();
    bool HasPendingEdits() const { return m_editPending; }
    // After a change of user: the account's pruning rule, and the frequencies it allows
    // with the job's interval selected.
    void ShowAccountSettings();

    // The longest an edit waits before it is stored: typing a number is one write, not
    // one per digit.
    static constexpr int kSaveDelayMs = 500;
    // Refills the frequency choice with the intervals the service allows and selects
    // `interval` (or a default for 0 or less).
    void FillFrequencyChoices(int interval);
    // The same for the job's own interval (after a change of user).
    void FillFrequencyChoices();
    // Stopped look (the job is Stopped) or started look (Waiting, RetryWaiting, Running).
    void SetPageStopped(bool stopped = true);
    // Start on when there is a repository; Restore as RefreshRestoreButton says.
    void RefreshPageButtons();
    // Restore on whenever the folder holds a repository and no backup of it runs, by
    // this job or another.
    void RefreshRestoreButton();

    // How the job's backups stand: the "Last backup: …" line, shown as a warning when the
    // job is overdue. Nothing is redrawn when nothing changed.
    void ShowRunStatus(const wxString& line, bool warning);
    // The job's run state changed: the progress display, "Back Up Now" and Restore follow.
    void ShowJobState();
    // The progress of the job's running backup.
    void ShowProgress(const RunProgress& progress);

    // For tests and the accessibility tree.
    wxStaticText* LastBackupText() const { return m_lastBackup; }
    wxGauge* ProgressGauge() const { return m_progressGauge; }
    wxStaticText* ProgressText() const { return m_progressText; }
    wxButton* BackUpNowButton() const { return m_backUpNow; }
    wxButton* RestoreButton() const { return m_restore; }
    wxStaticText* HoldLine() const { return m_holdLine; }
    // The status line under the machine's conditions: why the job's due run waits, if
    // it does (the job's heldBy).
    void ShowRunHold();

    Job* GetJob() const { return m_job; }
    JobPageHost* GetHost() const { return m_host; }
    // The repository text with blanks trimmed: the folder the page's operations work in.
    wxString GetRepositoryText() const;

    // What the repository button does once the repository dialog ended with "Save".
    void ApplyChosenRepository(const wxString& folder);

    enum {
        ID_REPOSITORY = 100,
        ID_RATE_LIMIT,
        ID_THREADS,
        ID_SHADOW_COPY,
        ID_SEND_EMAIL,
        ID_SCHEDULE,
        ID_TIME,
        ID_FREQUENCY,
        ID_DAY_FIRST,  // seven identifiers, Monday first
        ID_PRUNE = ID_DAY_FIRST + 7,
        ID_PRUNE_AGE1,
        ID_PRUNE_INTERVAL2,
        ID_PRUNE_AGE2,
        ID_PRUNE_INTERVAL3,
        ID_PRUNE_AGE3,
        ID_RESTORE,
        ID_START,
        ID_BACK_UP_NOW,
        ID_ONLY_ON_MAINS,
        ID_AVOID_METERED,
    };

private:
    void BuildForm();
    // The rows above the form: the last backup with "Back Up Now", and the progress.
    wxSizer* BuildRunStatus();
    void RefreshBackUpNowButton();
    // The two boxes of the machine's conditions and the status line below them.
    wxSizer* BuildConditionRows(wxWindow* form);
    // Start of a job that would run now while the machine's conditions hold it back: asks
    // whether to back up anyway. False when the user cancels the start.
    bool ConfirmStartDespiteConditions();
    // The form's parts, top to bottom; each returns the sizer that places it.
    wxSizer* BuildRepositoryRow(wxWindow* form);
    wxSizer* BuildOptionsFrame(wxWindow* form);
    wxSizer* BuildScheduleFrame(wxWindow* form);
    wxSizer* BuildPruneFrame(wxWindow* form);
    void ApplyFixedSettings();
    // After rows of the form were shown or hidden: the page scrolls over what is shown.
    void RefitForm();
    // Controls -> job and the job stored; `takeScheduleBox` false keeps a job that a new
    // folder unscheduled unscheduled.
    void StoreJobFromPage(bool takeScheduleBox);
    // An edit of a control: stored once kSaveDelayMs have passed.
    void NoteEdit();
    void OnSaveTimer(wxTimerEvent& event);
    void OnRateLimitText(wxCommandEvent& event);
    // After a change of repository it also unschedules the job in memory.
    void RefreshPageButtons(bool repositoryChanged);

    void OnSelectRepository(wxCommandEvent& event);
    void OnScheduleToggled(wxCommandEvent& event);
    void OnStartStop(wxCommandEvent& event);
    // The "Restore" button: lists the repository's revisions and opens the restore
    // dialog (show_revisions.cpp).
    void OnShowRevisions(wxCommandEvent& event);

    Job* m_job = nullptr;
    JobPageHost* m_host = nullptr;
    // Holds the form; scrolls when the page is smaller than the form.
    wxScrolledWindow* m_scroller = nullptr;
    wxTextCtrl* m_repository = nullptr;
    wxBitmapButton* m_repositoryButton = nullptr;
    wxStaticBox* m_optionsFrame = nullptr;
    wxTextCtrl* m_rateLimit = nullptr;
    wxChoice* m_threads = nullptr;
    wxCheckBox* m_shadowCopy = nullptr;
    wxCheckBox* m_sendEmail = nullptr;
    wxCheckBox* m_schedule = nullptr;
    wxStaticBox* m_scheduleFrame = nullptr;
    wxTimePickerCtrl* m_time = nullptr;
    wxChoice* m_frequency = nullptr;
    std::array<wxCheckBox*, 7> m_days{};
    wxCheckBox* m_prune = nullptr;
    wxStaticBox* m_pruneFrame = nullptr;
    wxTextCtrl* m_pruneAge1 = nullptr;
    wxTextCtrl* m_pruneInterval2 = nullptr;
    wxTextCtrl* m_pruneAge2 = nullptr;
    wxTextCtrl* m_pruneInterval3 = nullptr;
    wxTextCtrl* m_pruneAge3 = nullptr;
    std::array<wxStaticText*, 3> m_firstKeepLabels{};
    std::array<wxStaticText*, 3> m_secondKeepLabels{};
    wxCheckBox* m_onlyOnMains = nullptr;
    wxCheckBox* m_avoidMetered = nullptr;
    wxStaticText* m_holdLine = nullptr;
    wxButton* m_restore = nullptr;
    wxButton* m_start = nullptr;
    wxStaticText* m_lastBackup = nullptr;
    bool m_lastBackupWarning = false;
    wxButton* m_backUpNow = nullptr;
    wxGauge* m_progressGauge = nullptr;
    wxStaticText* m_progressText = nullptr;
    wxTimer m_saveTimer;
    bool m_editPending = false;
    // The rate limit as last accepted: what a refused edit returns to.
    wxString m_acceptedRateLimit;
    // A new folder unscheduled the job; edits keep it so until the schedule box is
    // toggled or the job started.
    bool m_repositoryUnscheduled = false;
};
