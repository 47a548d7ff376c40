#include "mainwindow/main_window.h"

#include "account/about_dialog.h"
#include "account/account_service.h"
#include "core/job_store.h"
#include "core/local_time.h"
#include "core/schedule_limit.h"
#include "core/service_account.h"
#include "core/settings.h"
#include "desktop/status_bar.h"
#include "desktop/task_bar_icon.h"
#include "desktop/wakeup_scheduler.h"
#include "engine/error_box.h"
#include "engine/message_dialog.h"
#include "engine/run_engine_command.h"
#include "jobpage/backup_window.h"
#include "jobpage/page_rules.h"
#include "mainwindow/log_view.h"
#include "mainwindow/logs_tab_art.h"
#include "mainwindow/rename_dialog.h"
#include "platform/desktop_notifier.h"
#include "platform/machine_conditions.h"
#include "resources/picture_bitmap.h"
#include "run/command_output.h"
#include "run/run_report.h"
#include "widgets/accessible_name.h"
#include "widgets/modal_dialogs.h"
#include "widgets/scalable_layout.h"

#include <wx/arrstr.h>
#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/wrapsizer.h>
#include <wx/app.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

std::vector<std::string> ToUTF8Lines(const wxArrayString& lines)
{
    std::vector<std::string> result;
    result.reserve(lines.size());
    for (const wxString& line : lines)
        result.push_back(line.utf8_string());
    return result;
}

// Quitting waits for open dialogs to close; a dialog that will not close (an engine
// that ignores its interrupt) is not waited for longer than this.
constexpr auto kQuitPatience = std::chrono::seconds(30);

}  // namespace

// Building a job's page takes long: a tab holds only this panel until it is first shown.
class TSMainWindow::JobTab : public wxPanel {
public:
    JobTab(wxWindow* parent, Job& job) : wxPanel(parent, wxID_ANY), job(job) { SetSizer(new wxBoxSizer(wxVERTICAL)); }

    Job& job;
    // Null until built.
    TSBackupWindow* page = nullptr;
};

TSMainWindow::TSMainWindow(const wxString& title, BackupRunServices services)
    : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(680, 740), wxDEFAULT_FRAME_STYLE)
{
    m_timer.SetOwner(this, ID_TIMER);
    m_quitTimer.SetOwner(this, ID_QUIT_TIMER);

    m_runningIcon = std::make_unique<wxBitmap>(PictureBitmap("tab_running"));
    m_waitingIcon = std::make_unique<wxBitmap>(PictureBitmap("tab_waiting"));
    SetIcons(ApplicationIcons());

    m_notebook = new wxAuiNotebook(this, ID_NOTEBOOK, wxDefaultPosition, wxDefaultSize,
                                   wxAUI_NB_TOP | wxAUI_NB_SCROLL_BUTTONS);
    m_notebook->SetArtProvider(new TSLogsTabArt);

    LoadJobs(m_jobs);
    for (auto& job : m_jobs)
        AddJobTab(*job, m_jobTabs.size());

    BuildLogPanel();
    BuildJobMenu();

    m_statusBar = new TSStatusBar(this, this);
    SetStatusBar(m_statusBar);
    SetStatusMessage("Ready");

    Bind(wxEVT_CLOSE_WINDOW, &TSMainWindow::OnClose, this);
    Bind(wxEVT_CHAR_HOOK, &TSMainWindow::OnCharHook, this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        m_run->Tick();
        RefreshRunStatus();
        ArmScheduler();
    }, ID_TIMER);
    // The countdown is refreshed every second only while it can be seen.
    Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
        ArmScheduler();
        event.Skip();
    });
    Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& event) {
        ArmScheduler();
        event.Skip();
    });
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ContinueQuit(); }, ID_QUIT_TIMER);
    Bind(wxEVT_CHECKBOX, &TSMainWindow::OnVerbose, this, ID_VERBOSE);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { CopyLogToClipboard(); }, ID_COPY);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ClearLog(); }, ID_CLEAR);
    m_notebook->Bind(wxEVT_AUINOTEBOOK_TAB_RIGHT_UP, &TSMainWindow::OnTabRightUp, this);
    // The tab strip is drawn by the toolkit itself: it is named for screen readers, and
    // opens the tab menu by keyboard too (the Menu key, Shift+F10).
    if (wxAuiTabCtrl* strip = m_notebook->GetActiveTabCtrl()) {
        SetAccessibleName(strip, "Jobs");
        strip->Bind(wxEVT_CONTEXT_MENU, &TSMainWindow::OnTabStripMenuKey, this);
    }
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { NewJob(); }, ID_NEW_JOB);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { DeleteJob(); }, ID_DELETE_JOB);
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { RenameJob(); }, ID_RENAME_JOB);
    // The same rules for the menu bar's entries as for the tab menu's.
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(CanDeleteJob()); }, ID_DELETE_JOB);
    Bind(wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& event) { event.Enable(IsJobTab(m_notebook->GetSelection())); },
         ID_RENAME_JOB);

    // The run reports to the window from here on; the sleep and wake observer's last
    // wake-up time is taken now.
    m_notifier = std::make_unique<platform::DesktopNotifier>([this](const std::string& key) { ShowJobPage(key); });
    BackupRunObserver& observer = *this;
    m_run = std::make_unique<BackupRun>(m_jobs, observer, WindowServices(std::move(services)));

    // After a sleep the due times are looked at again at once.
    GetSleepWakeObserver().SetWakeHandler([this] { ArmScheduler(std::chrono::milliseconds(0)); });
    // A machine that cannot be woken for backups is no secret: the log and the tray say so.
    GetSleepWakeObserver().SetWakeAlarmHandler([this](const TSWakeupScheduler::WakeAlarmNotice& notice) {
        AppendLog(wxString::FromUTF8(notice.logRow));
        m_statusBar->SetTrayNotice(wxString::FromUTF8(notice.statusText));
    });
    m_errorWindow = new TSMessageDialog(this, [this] { m_run->ClearErrorState(); });

    for (auto& job : m_jobs)
        SetJobState(*job, job->runState);

    for (auto& job : m_jobs) {
        if (job->IsScheduled != 0)
            m_run->StartJob(*job);
    }
    // Only the tab shown first gets its page now, before the window is sized to it.
    if (const int shown = m_notebook->GetSelection(); IsJobTab(shown))
        BuildJobPage(*m_jobTabs[static_cast<size_t>(shown)]);

    SetMinSize(wxSize(480, 560));
    OpenLargeEnough();

    m_statusBar->SetIconState(m_run->ShownIconState());
    RefreshRunStatus();
    ArmScheduler(std::chrono::milliseconds(0));
}

TSMainWindow::~TSMainWindow()
{
    SavePendingEdits();
    GetSleepWakeObserver().SetWakeHandler({});
    GetSleepWakeObserver().SetWakeAlarmHandler({});
    m_timer.Stop();
    m_quitTimer.Stop();
    m_run.reset();
    m_conditionsWatcher.reset();
    // The pages refer to the jobs: let them go first.
    if (m_notebook)
        m_notebook->DeleteAllPages();
    m_jobTabs.clear();
}

BackupRunServices TSMainWindow::WindowServices(BackupRunServices services)
{
    // The launch's steps and the report run on threads of their own: what they are given
    // must not touch a window.
    if (!services.refreshAccount)
        services.refreshAccount = [](std::string& error) {
            return RequestAccountDetails(CurrentAccount::Username(), CurrentAccount::Password(), error);
        };
    if (!services.lastWakeTime)
        services.lastWakeTime = [] { return GetSleepWakeObserver().GetLastWakeTime(); };
    if (!services.setNextWakeTime)
        services.setNextWakeTime = [](int when) { GetSleepWakeObserver().SetNextWakeTime(when); };
    if (!services.machineConditions) {
        m_conditionsWatcher =
            std::make_unique<platform::MachineConditionsWatcher>([this] { MachineConditionsChanged(); });
        services.machineConditions = [this] { return m_conditionsWatcher->Current(); };
    }
    m_machineConditions = services.machineConditions;
    return services;
}

void TSMainWindow::BuildLogPanel()
{
    auto* panel = new wxPanel(m_notebook, wxID_ANY);
    m_logView = new TSLogView(panel, wxID_ANY);

    LoadVerboseLogging();
    m_verboseBox = new wxCheckBox(panel, ID_VERBOSE, "Verbose logging");
    m_verboseBox->SetValue(IsVerboseLogging());
    auto* copy = new wxButton(panel, ID_COPY, "Copy to clipboard");
    auto* clear = new wxButton(panel, ID_CLEAR, "Clear");
    for (wxButton* button : {copy, clear})
        SetMinimumSize(button, wxSize(160, 35));

    // Spread evenly; in a window too narrow for large text the row wraps instead of
    // squeezing the buttons.
    auto* row = new wxWrapSizer(wxHORIZONTAL, wxREMOVE_LEADING_SPACES);
    row->AddStretchSpacer(1);
    row->Add(m_verboseBox, 0, wxALIGN_CENTER_VERTICAL);
    row->AddStretchSpacer(1);
    row->Add(copy, 0, wxALIGN_CENTER_VERTICAL);
    row->AddStretchSpacer(1);
    row->Add(clear, 0, wxALIGN_CENTER_VERTICAL);
    row->AddStretchSpacer(1);

    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_logView, 1, wxEXPAND | wxALL, 10);
    sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
    panel->SetSizer(sizer);

    m_notebook->AddPage(panel, "Logs", false);
    SetAccessibleName(panel, "Logs");
    SetAccessibleName(m_logView, "Log");
}

void TSMainWindow::BuildJobMenu()
{
    // The tab menu's commands, also for those who do not use the mouse.
    auto* jobMenu = new wxMenu;
    jobMenu->Append(ID_NEW_JOB, "&New Job");
    jobMenu->Append(ID_DELETE_JOB, "&Delete Job");
    jobMenu->Append(ID_RENAME_JOB, "&Rename Job");
    auto* bar = new wxMenuBar;
    bar->Append(jobMenu, "&Job");
    SetMenuBar(bar);
}

void TSMainWindow::OpenLargeEnough()
{
    // Larger text makes the job page larger: the window opens showing all of it, as far
    // as the screen allows (smaller, the page scrolls).
    wxSize needed = ClientToWindowSize(m_notebook->GetBestSize());
    if (m_statusBar)
        needed.y += m_statusBar->GetSize().y;
    needed.IncTo(GetSize());
    const int display = wxDisplay::GetFromWindow(this);
    needed.DecTo(wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea().GetSize());
    SetSize(needed);
}

void TSMainWindow::AddJobTab(Job& job, size_t position)
{
    auto* tab = new JobTab(m_notebook, job);
    tab->Bind(wxEVT_SHOW, [this, tab](wxShowEvent& event) {
        event.Skip();
        // Start-up builds the page shown first itself, once the run is there to show.
        if (event.IsShown() && m_run)
            BuildJobPage(*tab);
    });
    m_jobTabs.insert(m_jobTabs.begin() + static_cast<std::ptrdiff_t>(position), tab);
    m_notebook->InsertPage(position, tab, wxString::FromUTF8(job.Name), false);
}

TSBackupWindow* TSMainWindow::BuildJobPage(JobTab& tab)
{
    if (tab.page)
        return tab.page;
    tab.page = new TSBackupWindow(&tab, static_cast<JobPageHost*>(this), &tab.job);
    tab.GetSizer()->Add(tab.page, 1, wxEXPAND);
    tab.Layout();
    // What the run told the window while there was no page: pulled from the job and the run.
    TSBackupWindow& page = *tab.page;
    if (PageLooksStarted(tab.job))
        page.SetPageStopped(false);
    page.ShowJobState();
    if (m_run->RunningJob() == &tab.job)
        page.ShowProgress(m_run->Progress());
    page.ShowRunHold();
    ShowLastBackup(page, m_run->Now());
    return tab.page;
}

std::vector<TSBackupWindow*> TSMainWindow::JobPages()
{
    std::vector<TSBackupWindow*> pages;
    for (JobTab* tab : m_jobTabs)
        pages.push_back(BuildJobPage(*tab));
    return pages;
}

// --- Log view ---------------------------------------------------------------------

void TSMainWindow::AppendLog(const wxString& text)
{
    // Rows of the window itself count towards the limit too, so the view stays bounded
    // even when no engine runs.
    m_logView->AddRow(CurrentLogTime(), text.utf8_string());
}

bool TSMainWindow::LogCommandOutput(const wxArrayString& outputLines, const wxArrayString& errorLines,
                                    const std::function<void()>& closeBusy)
{
    const CommandOutputPlan plan = PlanCommandOutput(ToUTF8Lines(outputLines), ToUTF8Lines(errorLines), CurrentLogTime);
    for (const auto& [time, message] : plan.rows)
        m_logView->AddRow(time, message);
    if (closeBusy)
        closeBusy();
    if (!plan.ok)
        ShowErrorBox(wxString::FromUTF8(plan.errorText));
    return plan.ok;
}

void TSMainWindow::CopyLogToClipboard()
{
    const wxString text = wxString::FromUTF8(m_logView->CopyText());
    if (!wxTheClipboard->Open())
        return;
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
}

void TSMainWindow::ClearLog()
{
    m_logView->ClearRows();
}

void TSMainWindow::OnVerbose(wxCommandEvent& event)
{
    SetVerboseLogging(event.IsChecked());
}

// --- Jobs -------------------------------------------------------------------------

int TSMainWindow::JobIndex(const Job& job) const
{
    for (size_t i = 0; i < m_jobs.size(); ++i)
        if (m_jobs[i].get() == &job)
            return static_cast<int>(i);
    return -1;
}

int TSMainWindow::LogsTabIndex() const
{
    return static_cast<int>(m_notebook->GetPageCount()) - 1;
}

bool TSMainWindow::IsJobTab(int tab) const
{
    return tab >= 0 && static_cast<size_t>(tab) < m_jobTabs.size();
}

void TSMainWindow::ApplyTabIcon(size_t tab, RunState state)
{
    switch (state) {
    case RunState::Stopped:
        m_notebook->SetPageBitmap(tab, wxNullBitmap);
        break;
    case RunState::Waiting:
        m_notebook->SetPageBitmap(tab, *m_waitingIcon);
        break;
    case RunState::Running:
    case RunState::RetryWaiting:
        m_notebook->SetPageBitmap(tab, *m_runningIcon);
        break;
    }
}

void TSMainWindow::SetJobState(Job& job, RunState state)
{
    const int index = JobIndex(job);
    if (index >= 0 && IsJobTab(index)) {
        const wxString caption = wxString::FromUTF8(JobDisplayName(job));
        m_notebook->SetPageText(static_cast<size_t>(index), caption);
        ApplyTabIcon(static_cast<size_t>(index), state);
        // The tab strip is drawn, not read out: the page carries the tab's caption, so a
        // screen reader names the page that Ctrl+PageDown brought forward.
        SetAccessibleName(m_jobTabs[static_cast<size_t>(index)], caption);
    }
    job.runState = state;
}

void TSMainWindow::StartJob(TSBackupWindow* page)
{
    if (page)
        m_run->StartJob(*page->GetJob());
    ArmScheduler();
}

void TSMainWindow::StopJob(TSBackupWindow* page)
{
    if (page)
        m_run->StopJob(*page->GetJob());
    ArmScheduler();
}

void TSMainWindow::BackUpNow(TSBackupWindow* page)
{
    if (page)
        m_run->BackUpNow(*page->GetJob());
    ArmScheduler(std::chrono::milliseconds(0));
}

void TSMainWindow::ArmScheduler(std::optional<std::chrono::milliseconds> soon)
{
    if (m_quitting || !m_run)
        return;
    // Nothing polls while nothing is due: the timer is armed for the next moment the
    // scheduler has something to decide or show.
    const bool countdownShown = IsShown() && !IsIconized();
    std::optional<std::chrono::milliseconds> wait = m_run->NextTickIn(countdownShown);
    if (soon && (!wait || *soon < *wait))
        wait = soon;
    if (!wait) {
        m_timer.Stop();
        return;
    }
    m_timer.StartOnce(static_cast<int>(std::max<long long>(1, wait->count())));
}

bool TSMainWindow::FolderBeingBackedUp(const wxString& folder) const
{
    return ::FolderBeingBackedUp(m_jobs, folder.utf8_string());
}

MachineConditions TSMainWindow::CurrentMachineConditions() const
{
    return m_machineConditions ? m_machineConditions() : MachineConditions{};
}

void TSMainWindow::MachineConditionsChanged()
{
    // The timer may be set for minutes ahead while a run waits for the machine: look now.
    ArmScheduler(std::chrono::milliseconds(0));
}

TSBackupWindow* TSMainWindow::FindJobPage(const Job& job) const
{
    const int index = JobIndex(job);
    return IsJobTab(index) ? m_jobTabs[static_cast<size_t>(index)]->page : nullptr;
}

void TSMainWindow::NewJob()
{
    Job& job = SaveNewJob(m_jobs);
    const size_t position = m_jobTabs.size();
    AddJobTab(job, position);
    m_notebook->SetSelection(position);
    SetJobState(job, job.runState);
}

void TSMainWindow::DeleteJob()
{
    const int tab = m_notebook->GetSelection();
    if (!IsJobTab(tab) || m_jobs.size() < 2)
        return;
    const size_t index = static_cast<size_t>(tab);
    if (m_jobs[index]->runState != RunState::Stopped) {
        wxMessageBox("The job to be deleted must be stopped first", "Deletion denied", wxOK, this);
        return;
    }
    // The page refers to the job: the page goes first.
    m_notebook->DeletePage(index);
    m_jobTabs.erase(m_jobTabs.begin() + static_cast<std::ptrdiff_t>(index));
    m_jobs.erase(m_jobs.begin() + static_cast<std::ptrdiff_t>(index));
    SaveJobList(m_jobs);
    m_notebook->SetSelection(index < m_jobs.size() ? index : m_jobs.size() - 1);
}

void TSMainWindow::RenameJob()
{
    const int tab = m_notebook->GetSelection();
    if (!IsJobTab(tab))
        return;
    Job& job = *m_jobs[static_cast<size_t>(tab)];
    RenameDialog dialog(this, "Rename Job", "Enter a new name for the current job:", wxString::FromUTF8(job.Name));
    if (dialog.ShowModal() == wxID_OK)
        ApplyJobRename(job, dialog.GetText());
}

void TSMainWindow::ApplyJobRename(Job& job, const wxString& entered)
{
    wxString name = entered;
    while (!name.empty() && (name.Last() == ' ' || name.Last() == '\t'))
        name.RemoveLast();
    const std::string newName = name.utf8_string();
    if (newName == job.Name)
        return;
    job.Name = newName;
    WriteJobSettings(job, "Job" + job.key);
    SetJobState(job, job.runState);
}

std::unique_ptr<wxMenu> TSMainWindow::CreateTabMenu(int tab)
{
    if (!IsJobTab(tab))
        return nullptr;
    auto menu = std::make_unique<wxMenu>();
    menu->Append(ID_NEW_JOB, "&New Job");
    menu->Append(ID_DELETE_JOB, "&Delete Job");
    menu->Append(ID_RENAME_JOB, "&Rename Job");
    menu->Enable(ID_DELETE_JOB, CanDeleteJob());
    return menu;
}

bool TSMainWindow::CanDeleteJob() const
{
    return m_jobs.size() >= 2 && IsJobTab(m_notebook->GetSelection());
}

void TSMainWindow::OnTabStripMenuKey(wxContextMenuEvent& event)
{
    // A click comes with the pointer's place and is handled on the button's release
    // (OnTabRightUp); the keys come without one: the menu opens below the selected tab.
    if (event.GetPosition() != wxDefaultPosition)
        return;
    auto* strip = dynamic_cast<wxAuiTabCtrl*>(event.GetEventObject());
    const int tab = m_notebook->GetSelection();
    std::unique_ptr<wxMenu> menu = CreateTabMenu(tab);
    if (!strip || !menu)
        return;
    wxPoint below(0, strip->GetClientSize().y);
    const wxAuiNotebookPageArray& pages = strip->GetPages();
    for (size_t i = 0; i < pages.GetCount(); ++i) {
        if (pages.Item(i).window == m_notebook->GetPage(static_cast<size_t>(tab)))
            below = pages.Item(i).rect.GetBottomLeft();
    }
    PopupMenu(menu.get(), ScreenToClient(strip->ClientToScreen(below)));
}

void TSMainWindow::OnTabRightUp(wxAuiNotebookEvent& event)
{
    const int tab = event.GetSelection();
    if (!IsJobTab(tab))
        return;
    m_notebook->SetSelection(static_cast<size_t>(tab));
    if (std::unique_ptr<wxMenu> menu = CreateTabMenu(tab))
        PopupMenu(menu.get());
}

// --- What the backup run tells ------------------------------------------------------

void TSMainWindow::OnLogRow(const std::string& time, const std::string& message)
{
    m_logView->AddRow(time, message);
}

void TSMainWindow::OnLogRows(std::vector<LogLine>& rows)
{
    m_logView->AddRows(rows);
}

void TSMainWindow::OnStatusMessage(const std::string& text)
{
    SetStatusMessage(wxString::FromUTF8(text));
}

void TSMainWindow::OnTransferProgress(const std::string& text, double fraction)
{
    m_statusBar->SetTransferProgress(wxString::FromUTF8(text), fraction);
}

void TSMainWindow::OnIconState(TrayIconState state)
{
    m_statusBar->SetIconState(state);
}

void TSMainWindow::OnJobState(Job& job)
{
    SetJobState(job, job.runState);
    if (TSBackupWindow* page = FindJobPage(job)) {
        if (job.runState == RunState::Stopped)
            page->SetPageStopped(true);
        page->ShowJobState();
    }
    // Other jobs may back up the same folder: their Restore follows this run too.
    for (JobTab* tab : m_jobTabs) {
        if (tab->page)
            tab->page->RefreshRestoreButton();
    }
    RefreshRunStatus();
    // A run that ended, a retry or a stop changes what is due next.
    if (job.runState != RunState::Running)
        ArmScheduler();
}

void TSMainWindow::OnOperationFailed(const std::string& report)
{
    m_errorWindow->AppendMessage(wxString::FromUTF8(report));
    m_errorWindow->Show();
}

void TSMainWindow::OnError(const std::string& text)
{
    ShowErrorBox(wxString::FromUTF8(text));
}

void TSMainWindow::OnRunProgress(const Job& job, const RunProgress& progress)
{
    if (TSBackupWindow* page = FindJobPage(job))
        page->ShowProgress(progress);
    m_statusBar->SetTrayStatus(wxString::FromUTF8(TrayStatusLine(m_jobs, m_run->Now(), &progress)));
}

void TSMainWindow::OnNotice(const Job& job, const std::string& summary, const std::string& body)
{
    if (m_notifier)
        m_notifier->Notify(job.key, summary, body);
}

void TSMainWindow::RefreshRunStatus()
{
    if (!m_run || !m_statusBar)
        return;
    const std::time_t now = m_run->Now();
    for (JobTab* tab : m_jobTabs) {
        if (tab->page)
            ShowLastBackup(*tab->page, now);
    }
    const bool running = m_run->RunningJob() != nullptr;
    m_statusBar->SetTrayStatus(wxString::FromUTF8(TrayStatusLine(m_jobs, now, running ? &m_run->Progress() : nullptr)));
}

void TSMainWindow::ShowLastBackup(TSBackupWindow& page, std::time_t now)
{
    const Job& job = *page.GetJob();
    page.ShowRunStatus(wxString::FromUTF8(LastBackupLine(job, now)), Overdue(job, now).overdue);
}

void TSMainWindow::ShowJobPage(const std::string& key)
{
    ShowAndRaise();
    for (JobTab* tab : m_jobTabs) {
        if (tab->job.key == key) {
            m_notebook->SetSelection(static_cast<size_t>(m_notebook->GetPageIndex(tab)));
            return;
        }
    }
}

void TSMainWindow::OnJobHeld(Job& job)
{
    if (TSBackupWindow* page = FindJobPage(job))
        page->ShowRunHold();
}

// --- The tray menu's commands ---------------------------------------------------------

void TSMainWindow::BackUpNow()
{
    for (auto& job : m_jobs) {
        if (!job->Repository.empty() && job->runState != RunState::Running)
            m_run->BackUpNow(*job);
    }
    ArmScheduler(std::chrono::milliseconds(0));
}

bool TSMainWindow::RunAbout()
{
    ShowAndRaise();
    // "&Quit" may end the dialogs meanwhile; the window is then on its way out and its
    // jobs are left alone.
    if (!RunAboutDialog())
        return false;
    if (!m_quitting)
        ApplyAccountToJobs();
    return true;
}

void TSMainWindow::ApplyAccountToJobs()
{
    // An edit not stored yet would be refilled away below.
    SavePendingEdits();
    for (Job* job : ::ApplyAccountToJobs(m_jobs, CurrentAccount::Defaults()))
        m_run->RescheduleJob(*job);
    // Stored now: a shortened interval and the new account's report address must not
    // wait for a page to be saved, and be lost on quitting before that.
    for (auto& job : m_jobs)
        WriteJobSettings(*job, "Job" + job->key);
    // Each page refills its choices for its own job's interval; a page built later reads
    // the account itself.
    for (JobTab* tab : m_jobTabs) {
        if (tab->page)
            tab->page->ShowAccountSettings();
    }
}

void TSMainWindow::SavePendingEdits()
{
    for (JobTab* tab : m_jobTabs) {
        if (tab->page)
            tab->page->SavePendingEdits();
    }
}

void TSMainWindow::ShowSettingsMessage(const SettingsMessage& message)
{
    const wxString text = wxString::FromUTF8(message.text);
    AppendLog(text);
    switch (message.kind) {
    case SettingsMessage::Kind::FileKeptAside:
    case SettingsMessage::Kind::WriteFailed:
        // Not in the middle of what wrote the setting (a page's handler, a run's end):
        // the box comes once that is over.
        CallAfter([text] { ShowErrorBox(text); });
        break;
    case SettingsMessage::Kind::WriteRecovered:
    case SettingsMessage::Kind::SecretFailed:
        break;
    }
}

void TSMainWindow::QuitApplication()
{
    if (m_quitting)
        return;
    // A running backup is not left behind unread, nor cut off without the user knowing.
    if (const Job* running = m_run->RunningJob()) {
        wxMessageDialog ask(this,
                            wxString::Format("A backup of %s is running. Stop it and quit?",
                                             wxString::FromUTF8(running->Repository)),
                            "Quit MERIDOX", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
        ask.SetYesNoLabels("Stop and Quit", "Cancel");
        if (ask.ShowModal() != wxID_YES)
            return;
    }
    StopAndQuit();
}

void TSMainWindow::StopAndQuit()
{
    if (m_quitting)
        return;
    m_quitting = true;
    m_timer.Stop();
    m_run->StopForQuit();
    // The window must not go while a dialog opened over it is still on the stack of the
    // code that opened it: that code would go on with a window that is gone. The dialogs
    // are asked to close, and the window goes once none is left.
    m_quitTimer.Start(50);
    m_quitStarted = std::chrono::steady_clock::now();
    ContinueQuit();
}

void TSMainWindow::ContinueQuit()
{
    const bool patienceOver = std::chrono::steady_clock::now() - m_quitStarted > kQuitPatience;
    if (!CloseModalDialogs(patienceOver ? DialogClosing::End : DialogClosing::Ask))
        return;  // the next step looks again
    // The interrupted engine writes its last lines and ends (or is killed) first, and a
    // launch on its way comes back (it starts nothing any more).
    if ((m_run->EngineRunning() || m_run->Preparing()) && !patienceOver)
        return;
    m_quitTimer.Stop();
    SavePendingEdits();
    // Destroyed without a close request, which the window would refuse; with the last
    // window gone the application ends. The window goes when the loop is next idle, and
    // a quit that came from outside the toolkit (a signal) has to wake the loop for that.
    Destroy();
    wxWakeUpIdle();
}

// --- Window -----------------------------------------------------------------------

void TSMainWindow::SetStatusMessage(const wxString& text)
{
    m_statusBar->SetStatusMessage(text);
}

void TSMainWindow::ShowAndRaise()
{
    Show();
    Iconize(false);
    Raise();
}

void TSMainWindow::OnClose(wxCloseEvent& event)
{
    // Only a close that cannot be refused ends the window at once.
    if (!event.CanVeto()) {
        event.Skip();
        return;
    }
    event.Veto();
    // With a tray, closing only hides: scheduled backups go on and the tray brings the
    // window back. Without one, a hidden window is reached only by starting MERIDOX again.
    const TSTaskBarIcon* tray = m_statusBar->TrayIcon();
    const bool running = m_run->RunningJob() != nullptr || m_run->Preparing();
    const bool scheduled = std::any_of(m_jobs.begin(), m_jobs.end(),
                                       [](const auto& job) { return job->runState != RunState::Stopped; });
    switch (DecideWindowClose(tray && tray->HasTray(), running, scheduled, m_keepRunning)) {
    case WindowClose::Hide:
        Hide();
        break;
    case WindowClose::Quit:
        QuitApplication();
        break;
    case WindowClose::Ask: {
        wxMessageDialog ask(this,
                            "MERIDOX has backups to run. Keep it running in the background to run them? "
                            "Starting MERIDOX again brings this window back.",
                            "Close MERIDOX", wxYES_NO | wxCANCEL | wxYES_DEFAULT | wxICON_QUESTION);
        ask.SetYesNoCancelLabels("Keep Running", "Quit", "Cancel");
        const int answer = ask.ShowModal();
        if (answer == wxID_YES || answer == wxID_NO) {
            m_keepRunning = answer == wxID_YES;
            if (*m_keepRunning)
                Hide();
            else
                QuitApplication();
        }
        break;
    }
    }
}

void TSMainWindow::SelectAdjacentTab(int step)
{
    const int count = static_cast<int>(m_notebook->GetPageCount());
    if (count == 0)
        return;
    const int current = m_notebook->GetSelection();
    const int next = ((current < 0 ? 0 : current) + step % count + count) % count;
    m_notebook->SetSelection(static_cast<size_t>(next));
    // Keyboard users land inside the page they switched to.
    if (next == LogsTabIndex())
        m_logView->SetFocus();
    else if (wxWindow* page = m_notebook->GetPage(static_cast<size_t>(next)))
        page->SetFocus();
}

void TSMainWindow::OnCharHook(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (event.GetModifiers() == wxMOD_CONTROL && (key == WXK_PAGEDOWN || key == WXK_NUMPAD_PAGEDOWN)) {
        SelectAdjacentTab(1);
        return;
    }
    if (event.GetModifiers() == wxMOD_CONTROL && (key == WXK_PAGEUP || key == WXK_NUMPAD_PAGEUP)) {
        SelectAdjacentTab(-1);
        return;
    }
    event.Skip();
}
