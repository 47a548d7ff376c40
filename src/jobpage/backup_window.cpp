#include "jobpage/backup_window.h"

#include "core/job.h"
#include "core/job_store.h"
#include "core/service_account.h"
#include "filters/repository_dialog.h"
#include "jobpage/folder_picture.h"
#include "jobpage/job_page_host.h"
#include "jobpage/page_rules.h"
#include "platform/file_util.h"
#include "run/job_status.h"
#include "run/backup_conditions.h"
#include "widgets/accessible_name.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dateevt.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>
#include <wx/utils.h>
#include <wx/valtext.h>

#include <algorithm>

namespace {

std::string ToUtf8(const wxString& text)
{
    return std::string(text.utf8_str());
}

// Wide enough for the longest row, short enough that the action buttons show in the
// main window at its smallest size.
const wxSize kFormSize(480, 480);

// Rate limits in KB/s up to nine digits: never beyond int.
constexpr unsigned long kRateLimitDigits = 9;

bool AllDigits(const wxString& text)
{
    for (wxUniChar c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

wxString Decimal(int value)
{
    return wxString::Format("%d", value);
}

// A right-aligned prune number; only the characters of a number can be typed.
wxTextCtrl* PruneText(wxWindow* parent, int id, const wxPoint& position)
{
    return new wxTextCtrl(parent, id, "", position, wxSize(50, 28), wxTE_RIGHT, wxTextValidator(wxFILTER_NUMERIC));
}

}  // namespace

TSBackupWindow::TSBackupWindow(wxWindow* parent, JobPageHost* host, Job* job)
    : wxPanel(parent, wxID_ANY), m_job(job), m_host(host)
{
    // The page's control identifiers are its own: keep its events away from the window
    // that holds the tabs.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    BuildForm();

    m_repositoryButton->Bind(wxEVT_BUTTON, &TSBackupWindow::OnSelectRepository, this);
    m_schedule->Bind(wxEVT_CHECKBOX, &TSBackupWindow::OnScheduleToggled, this);
    m_start->Bind(wxEVT_BUTTON, &TSBackupWindow::OnStartStop, this);
    m_restore->Bind(wxEVT_BUTTON, &TSBackupWindow::OnShowRevisions, this);
    m_backUpNow->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
        SavePendingEdits();
        m_host->BackUpNow(this);
    });

    // Every control the user edits is stored shortly after the edit.
    m_rateLimit->Bind(wxEVT_TEXT, &TSBackupWindow::OnRateLimitText, this);
    m_rateLimit->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        // A field left empty means 0, unlimited: shown and stored so.
        if (m_rateLimit->GetValue().empty()) {
            m_rateLimit->ChangeValue("0");
            m_acceptedRateLimit = "0";
            NoteEdit();
        }
        event.Skip();
    });
    m_threads->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { NoteEdit(); });
    m_frequency->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { NoteEdit(); });
    m_time->Bind(wxEVT_TIME_CHANGED, [this](wxDateEvent&) { NoteEdit(); });
    for (wxCheckBox* day : m_days)
        day->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { NoteEdit(); });
    for (wxCheckBox* condition : {m_onlyOnMains, m_avoidMetered})
        condition->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { NoteEdit(); });
    m_saveTimer.SetOwner(this);
    Bind(wxEVT_TIMER, &TSBackupWindow::OnSaveTimer, this, m_saveTimer.GetId());

    FillFrequencyChoices(0);
    LoadJobIntoPage();
    RefreshPageButtons(false);
    ApplyFixedSettings();
}

TSBackupWindow::~TSBackupWindow()
{
    // A page goes with its job (deleted) or with the main window, which stores pending
    // edits itself first.
    m_saveTimer.Stop();
}

void TSBackupWindow::BuildForm()
{
    // A fixed-size form centred in the page; when the window is made smaller than the
    // form, the page scrolls rather than hiding the action buttons.
    auto* scroller = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL);
    auto* form = new wxPanel(scroller, wxID_ANY, wxDefaultPosition, kFormSize);
    form->SetMinSize(kFormSize);
    auto* centred = new wxBoxSizer(wxVERTICAL);
    centred->AddStretchSpacer();
    centred->Add(form, 0, wxALIGN_CENTER_HORIZONTAL);
    centred->AddStretchSpacer();
    scroller->SetSizer(centred);
    scroller->SetScrollRate(10, 10);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(BuildRunStatus(), 0, wxEXPAND | wxALL, 8);
    sizer->Add(scroller, 1, wxEXPAND);
    SetSizer(sizer);

    // Row 1: the repository. (A frame's children are placed relative to its inside,
    // which begins below the frame's top line.)
    new wxStaticText(form, wxID_ANY, "Folder", wxPoint(10, 15), wxSize(60, 22));
    m_repository = new wxTextCtrl(form, wxID_ANY, "", wxPoint(75, 10), wxSize(335, 30), wxTE_READONLY);
    m_repositoryButton = new wxBitmapButton(form, ID_REPOSITORY, FolderPicture(), wxPoint(420, 6), wxSize(48, 38));
    m_repositoryButton->SetToolTip("Select the repository (the directory to be backed up)");
    // A picture alone says nothing to a screen reader.
    SetAccessibleName(m_repositoryButton, "Select the repository (the directory to be backed up)");

    // Row 2: upload options, with the two boxes that are never shown.
    m_optionsFrame = new wxStaticBox(form, wxID_ANY, "", wxPoint(10, 50), wxSize(460, 60));
    new wxStaticText(m_optionsFrame, wxID_ANY, "Rate Limit", wxPoint(12, 9), wxSize(80, 22));
    // Digits only (OnRateLimitText): a rate limit typed as a word would be stored as 0,
    // unlimited.
    m_rateLimit = new wxTextCtrl(m_optionsFrame, ID_RATE_LIMIT, "0", wxPoint(95, 4), wxSize(100, 30));
    m_rateLimit->SetMaxLength(kRateLimitDigits);
    m_acceptedRateLimit = "0";
    m_rateLimit->SetToolTip("Set the maximum upload speed in kilobytes/sec; 0 means unlimited");
    new wxStaticText(m_optionsFrame, wxID_ANY, "Threads", wxPoint(240, 9), wxSize(70, 22));
    wxArrayString threads;
    for (const auto& text : ThreadChoices())
        threads.Add(wxString::FromUTF8(text));
    m_threads = new wxChoice(m_optionsFrame, ID_THREADS, wxPoint(315, 2), wxSize(120, 34), threads);
    m_threads->SetSelection(0);
    m_threads->SetToolTip("Set the number of uploading threads");
    m_shadowCopy =
        new wxCheckBox(m_optionsFrame, ID_SHADOW_COPY, "Enable Volume Shadow Copy", wxPoint(12, 40), wxDefaultSize);
    m_shadowCopy->Hide();
    m_sendEmail = new wxCheckBox(m_optionsFrame, ID_SEND_EMAIL, "Send email after scheduled backup", wxPoint(240, 40),
                                 wxDefaultSize);
    m_sendEmail->Hide();

    // Rows 3 and 4: the schedule.
    m_schedule = new wxCheckBox(form, ID_SCHEDULE, "Schedule to run at specific times", wxPoint(10, 118), wxDefaultSize);
    m_schedule->SetValue(true);
    m_schedule->SetToolTip("Run the backup at specific times");
    m_scheduleFrame = new wxStaticBox(form, wxID_ANY, "", wxPoint(10, 142), wxSize(460, 146));
    new wxStaticText(m_scheduleFrame, wxID_ANY, "First backup at", wxPoint(12, 8), wxSize(120, 22));
    // The picker's own size: narrower, its spin buttons would cover the time.
    m_time = new wxTimePickerCtrl(m_scheduleFrame, ID_TIME, wxDefaultDateTime, wxPoint(140, 2));
    new wxStaticText(m_scheduleFrame, wxID_ANY, "Frequency", wxPoint(12, 48), wxSize(120, 22));
    m_frequency = new wxChoice(m_scheduleFrame, ID_FREQUENCY, wxPoint(140, 42), wxSize(200, 34));
    new wxStaticText(m_scheduleFrame, wxID_ANY, "Days", wxPoint(12, 88), wxSize(120, 22));
    static const char* const kDayLabels[] = {"M", "T", "W", "T", "F", "S", "S"};
    for (int i = 0; i < 7; ++i) {
        m_days[i] = new wxCheckBox(m_scheduleFrame, ID_DAY_FIRST + i, kDayLabels[i], wxPoint(140 + 44 * i, 86),
                                   wxSize(42, 26));
        m_days[i]->SetValue(true);
    }

    // Rows 5 and 6: pruning.
    m_prune = new wxCheckBox(form, ID_PRUNE, "Prune snapshots after first backup of the day", wxPoint(10, 296),
                             wxDefaultSize);
    m_prune->SetValue(true);
    m_prune->SetToolTip(
        "If checked, run the prune command after the backup (if the backup is a scheduled one, only run after the "
        "first backup of the day)\n\nNote that if multiple computers back up to the same storage, only one computer "
        "can have this option enabled");
    // The account's rule has no keep rule: the frame holds the delete rule's row; the
    // keep rules' rows below it are never shown.
    m_pruneFrame = new wxStaticBox(form, wxID_ANY, "", wxPoint(10, 320), wxSize(460, 54));
    new wxStaticText(m_pruneFrame, wxID_ANY, "Delete snapshots older than ", wxPoint(12, 7), wxSize(215, 22));
    m_pruneAge1 = PruneText(m_pruneFrame, ID_PRUNE_AGE1, wxPoint(230, 2));
    new wxStaticText(m_pruneFrame, wxID_ANY, " days", wxPoint(285, 7), wxSize(60, 22));
    m_firstKeepLabels[0] =
        new wxStaticText(m_pruneFrame, wxID_ANY, "Keep 1 snapshot every", wxPoint(12, 45), wxSize(170, 22));
    m_pruneInterval2 = PruneText(m_pruneFrame, ID_PRUNE_INTERVAL2, wxPoint(185, 40));
    m_firstKeepLabels[1] =
        new wxStaticText(m_pruneFrame, wxID_ANY, "days if older than", wxPoint(238, 45), wxSize(135, 22));
    m_pruneAge2 = PruneText(m_pruneFrame, ID_PRUNE_AGE2, wxPoint(370, 40));
    m_firstKeepLabels[2] = new wxStaticText(m_pruneFrame, wxID_ANY, "days", wxPoint(424, 45), wxSize(32, 22));
    m_secondKeepLabels[0] =
        new wxStaticText(m_pruneFrame, wxID_ANY, "Keep 1 snapshot every", wxPoint(12, 83), wxSize(170, 22));
    m_pruneInterval3 = PruneText(m_pruneFrame, ID_PRUNE_INTERVAL3, wxPoint(185, 78));
    m_secondKeepLabels[1] =
        new wxStaticText(m_pruneFrame, wxID_ANY, "days if older than", wxPoint(238, 83), wxSize(135, 22));
    m_pruneAge3 = PruneText(m_pruneFrame, ID_PRUNE_AGE3, wxPoint(370, 78));
    m_secondKeepLabels[2] = new wxStaticText(m_pruneFrame, wxID_ANY, "days", wxPoint(424, 83), wxSize(32, 22));

    const int buttonsTop = BuildConditionRows(form, 382);

    // Row 7: the action buttons.
    m_restore = new wxButton(form, ID_RESTORE, "Restore", wxPoint(10, buttonsTop), wxSize(150, 38));
    m_restore->SetToolTip("Restore the entire repository or a set of selected files to a previous version");
    m_start = new wxButton(form, ID_START, "Start", wxPoint(320, buttonsTop), wxSize(150, 38));
    m_start->SetToolTip(
        "Run backup immedidately if the schudule box is not checked; otherwise run backup at the specified time");
}

wxSizer* TSBackupWindow::BuildRunStatus()
{
    auto* rows = new wxBoxSizer(wxVERTICAL);
    auto* last = new wxBoxSizer(wxHORIZONTAL);
    m_lastBackup = new wxStaticText(this, wxID_ANY, "Last backup: never", wxDefaultPosition, wxDefaultSize,
                                    wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    last->Add(m_lastBackup, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    m_backUpNow = new wxButton(this, ID_BACK_UP_NOW, "Back Up Now");
    m_backUpNow->SetToolTip("Run the backup once now; the schedule stays as it is");
    last->Add(m_backUpNow, 0, wxALIGN_CENTER_VERTICAL);
    rows->Add(last, 0, wxEXPAND);

    auto* progress = new wxBoxSizer(wxHORIZONTAL);
    m_progressGauge = new wxGauge(this, wxID_ANY, 1000, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
    SetAccessibleName(m_progressGauge, "Backup progress");
    progress->Add(m_progressGauge, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    m_progressText = new wxStaticText(this, wxID_ANY, "");
    progress->Add(m_progressText, 0, wxALIGN_CENTER_VERTICAL);
    rows->Add(progress, 0, wxEXPAND | wxTOP, 6);
    m_progressGauge->Hide();
    m_progressText->Hide();
    return rows;
}

void TSBackupWindow::ShowRunStatus(const wxString& line, bool warning)
{
    if (line != m_lastBackup->GetLabel())
        m_lastBackup->SetLabel(line);
    if (warning == m_lastBackupWarning)
        return;
    m_lastBackupWarning = warning;
    // The theme's own colours, unless the job is overdue: then a dark amber that reads on
    // light and dark themes alike, in bold.
    m_lastBackup->SetForegroundColour(warning ? wxColour(0xb3, 0x5c, 0x00) : wxNullColour);
    wxFont font = GetFont();
    if (warning)
        font.MakeBold();
    m_lastBackup->SetFont(font);
    m_lastBackup->Refresh();
}

void TSBackupWindow::ShowJobState()
{
    const bool running = m_job->runState == RunState::Running;
    if (running != m_progressGauge->IsShown()) {
        if (running) {
            m_progressGauge->SetValue(0);
            m_progressText->SetLabel(wxString::FromUTF8(ProgressLine(RunProgress())));
        }
        m_progressGauge->Show(running);
        m_progressText->Show(running);
        Layout();
    }
    RefreshBackUpNowButton();
    RefreshRestoreButton();
}

void TSBackupWindow::ShowProgress(const RunProgress& progress)
{
    if (progress.fraction >= 0)
        m_progressGauge->SetValue(static_cast<int>(std::clamp(progress.fraction, 0.0, 1.0) * 1000));
    else
        m_progressGauge->Pulse();
    const wxString text = wxString::FromUTF8(ProgressLine(progress));
    if (text != m_progressText->GetLabel()) {
        m_progressText->SetLabel(text);
        m_progressText->GetContainingSizer()->Layout();
    }
}

void TSBackupWindow::RefreshBackUpNowButton()
{
    m_backUpNow->Show(m_schedule->GetValue());
    m_backUpNow->Enable(m_job->runState != RunState::Running && !GetRepositoryText().empty());
}

void TSBackupWindow::RefreshRestoreButton()
{
    const wxString folder = GetRepositoryText();
    m_restore->Enable(m_job->runState != RunState::Running && !folder.empty() &&
                      platform::IsFolder(ToUtf8(folder) + "/.tessellor"));
}

int TSBackupWindow::BuildConditionRows(wxWindow* form, int top)
{
    m_onlyOnMains = new wxCheckBox(form, ID_ONLY_ON_MAINS, "Only on mains power", wxPoint(10, top), wxDefaultSize);
    m_onlyOnMains->SetToolTip("Scheduled backups wait while the computer runs on battery");
    m_avoidMetered =
        new wxCheckBox(form, ID_AVOID_METERED, "Not on metered networks", wxPoint(240, top), wxDefaultSize);
    m_avoidMetered->SetToolTip(
        "Scheduled backups wait while the network connection is metered, such as a phone's mobile data");
    // Says why a due backup waits; empty otherwise.
    m_holdLine = new wxStaticText(form, wxID_ANY, "", wxPoint(10, top + 26), wxSize(460, 22), wxST_NO_AUTORESIZE);
    return top + 52;
}

// Pruning and the report e-mail come from the service: shown, but not editable. The page
// shows the rule that the prune applies, the account's "older than" alone, and saves it
// so: a keep rule shown here would thin out revisions that the account's rule keeps.
void TSBackupWindow::ApplyFixedSettings()
{
    m_prune->SetValue(true);
    m_prune->Disable();
    m_pruneAge1->ChangeValue(Decimal(CurrentAccount::PruneOlderThan()));
    m_pruneAge1->Disable();
    for (wxTextCtrl* keep : {m_pruneInterval2, m_pruneAge2, m_pruneInterval3, m_pruneAge3}) {
        keep->ChangeValue("0");
        keep->Disable();
        keep->Hide();
    }
    for (wxStaticText* label : m_firstKeepLabels)
        label->Hide();
    for (wxStaticText* label : m_secondKeepLabels)
        label->Hide();
    m_sendEmail->SetValue(true);
    m_sendEmail->Hide();
    m_shadowCopy->Hide();
}

wxString TSBackupWindow::GetRepositoryText() const
{
    return m_repository->GetValue().Strip(wxString::both);
}

void TSBackupWindow::LoadJobIntoPage()
{
    const Job& job = *m_job;
    m_repository->ChangeValue(wxString::FromUTF8(job.Repository));
    m_threads->SetSelection(ThreadChoiceIndex(job.Threads));
    m_rateLimit->ChangeValue(Decimal(job.RateLimit));
    m_acceptedRateLimit = m_rateLimit->GetValue();
    m_shadowCopy->SetValue(job.ShadowCopy);
    m_schedule->SetValue(job.IsScheduled != 0);
    m_scheduleFrame->Enable(job.IsScheduled != 0);

    const ClockTime time = ClockTimeFromSeconds(job.ScheduleTime);
    m_time->SetTime(time.hours, time.minutes, time.seconds);

    const int frequency = m_frequency->FindString(wxString::FromUTF8(FrequencyText(job.ScheduleInterval)), true);
    if (frequency != wxNOT_FOUND)
        m_frequency->SetSelection(frequency);
    else if (!m_frequency->IsEmpty())
        m_frequency->SetSelection(0);

    const DayBoxes days = DayBoxesFromMask(job.ScheduleDays);
    for (int i = 0; i < 7; ++i)
        m_days[i]->SetValue(days[i]);

    m_prune->SetValue(job.PruneEnabled);
    m_pruneFrame->Enable(job.PruneEnabled);
    m_pruneAge1->ChangeValue(Decimal(job.PruneAge1));
    m_pruneInterval2->ChangeValue(Decimal(job.PruneInterval2));
    m_pruneAge2->ChangeValue(Decimal(job.PruneAge2));
    m_pruneInterval3->ChangeValue(Decimal(job.PruneInterval3));
    m_pruneAge3->ChangeValue(Decimal(job.PruneAge3));
    m_sendEmail->SetValue(job.SendEmail);
    m_onlyOnMains->SetValue(job.OnlyOnMainsPower);
    m_avoidMetered->SetValue(job.AvoidMeteredNetworks);
}

void TSBackupWindow::SaveJobFromPage()
{
    m_editPending = false;
    m_saveTimer.Stop();
    m_repositoryUnscheduled = false;
    StoreJobFromPage(true);
}

void TSBackupWindow::StoreJobFromPage(bool takeScheduleBox)
{
    Job& job = *m_job;
    job.Repository = ToUtf8(GetRepositoryText());
    const int thread = m_threads->GetSelection();
    job.Threads = ThreadsFromChoice(thread == wxNOT_FOUND ? "" : ToUtf8(m_threads->GetString(thread)),
                                    thread != wxNOT_FOUND);
    job.RateLimit = PageNumber(ToUtf8(m_rateLimit->GetValue()));
    job.ShadowCopy = m_shadowCopy->GetValue();
    if (takeScheduleBox)
        job.IsScheduled = m_schedule->GetValue() ? 1 : 0;

    ClockTime time;
    m_time->GetTime(&time.hours, &time.minutes, &time.seconds);
    job.ScheduleTime = SecondsFromClockTime(time);
    job.ScheduleInterval = FrequencySeconds(ToUtf8(m_frequency->GetStringSelection()));

    DayBoxes days{};
    for (int i = 0; i < 7; ++i)
        days[i] = m_days[i]->GetValue();
    job.ScheduleDays = DayMaskFromBoxes(days);
    const DayBoxes shown = DayBoxesFromMask(job.ScheduleDays);  // no day ticked: all of them
    for (int i = 0; i < 7; ++i)
        m_days[i]->SetValue(shown[i]);

    job.PruneEnabled = m_prune->GetValue();
    job.PruneAge1 = PageNumber(ToUtf8(m_pruneAge1->GetValue()));
    job.PruneAge2 = PageNumber(ToUtf8(m_pruneAge2->GetValue()));
    job.PruneInterval2 = PageNumber(ToUtf8(m_pruneInterval2->GetValue()));
    job.PruneAge3 = PageNumber(ToUtf8(m_pruneAge3->GetValue()));
    job.PruneInterval3 = PageNumber(ToUtf8(m_pruneInterval3->GetValue()));
    job.SendEmail = m_sendEmail->GetValue();
    job.OnlyOnMainsPower = m_onlyOnMains->GetValue();
    job.AvoidMeteredNetworks = m_avoidMetered->GetValue();

    WriteJobSettings(job, "Job" + job.key);
}

void TSBackupWindow::NoteEdit()
{
    // Controls of a started job are disabled; an event that comes anyway changes nothing.
    if (m_job->runState != RunState::Stopped)
        return;
    // Not restarted by later edits: a stream of keystrokes is stored every kSaveDelayMs.
    m_editPending = true;
    if (!m_saveTimer.IsRunning())
        m_saveTimer.StartOnce(kSaveDelayMs);
}

void TSBackupWindow::OnSaveTimer(wxTimerEvent&)
{
    SavePendingEdits();
}

void TSBackupWindow::SavePendingEdits()
{
    if (!m_editPending)
        return;
    m_editPending = false;
    m_saveTimer.Stop();
    // Started meanwhile: Start stored the page already.
    if (m_job->runState != RunState::Stopped)
        return;
    StoreJobFromPage(!m_repositoryUnscheduled);
}

void TSBackupWindow::OnRateLimitText(wxCommandEvent&)
{
    // Whatever brought a character that is not a digit (a key, a paste, the accessibility
    // interface) is refused whole: the field goes back to the digits it had. (A key
    // filter would not do: GTK drops the selected text before the key is refused.)
    const wxString text = m_rateLimit->GetValue();
    if (!AllDigits(text) || text.length() > kRateLimitDigits) {
        const long grown = static_cast<long>(text.length()) - static_cast<long>(m_acceptedRateLimit.length());
        const long at = m_rateLimit->GetInsertionPoint() - std::max(grown, 0L);
        m_rateLimit->ChangeValue(m_acceptedRateLimit);
        m_rateLimit->SetInsertionPoint(std::clamp(at, 0L, m_rateLimit->GetLastPosition()));
        wxBell();
        return;
    }
    m_acceptedRateLimit = text;
    // An empty field is a number being typed; left empty, it becomes 0 (the focus
    // handler).
    if (!text.empty())
        NoteEdit();
}

void TSBackupWindow::ShowAccountSettings()
{
    ApplyFixedSettings();
    FillFrequencyChoices();
}

void TSBackupWindow::FillFrequencyChoices(int interval)
{
    m_frequency->Clear();
    const std::vector<std::string> offered = OfferedFrequencies(CurrentAccount::Frequency());
    for (const auto& text : offered)
        m_frequency->Append(wxString::FromUTF8(text));
    const int selection = FrequencySelection(offered, interval);
    if (selection >= 0)
        m_frequency->SetSelection(selection);
}

void TSBackupWindow::FillFrequencyChoices()
{
    FillFrequencyChoices(m_job->ScheduleInterval);
}

void TSBackupWindow::SetPageStopped(bool stopped)
{
    m_repositoryButton->Enable(stopped);
    m_schedule->Enable(stopped);
    RefreshRestoreButton();
    m_start->SetLabel(stopped ? "Start" : "Stop");
    m_start->Enable();
    m_optionsFrame->Enable(stopped);
    m_scheduleFrame->Enable(stopped && m_schedule->GetValue());
    m_pruneFrame->Enable(stopped && m_prune->GetValue());
    m_onlyOnMains->Enable(stopped);
    m_avoidMetered->Enable(stopped);
}

void TSBackupWindow::ShowRunHold()
{
    const std::string reason = RunHoldText(m_job->heldBy);
    m_holdLine->SetLabel(reason.empty() ? wxString() : wxString::FromUTF8("Backup postponed: " + reason));
}

void TSBackupWindow::RefreshPageButtons()
{
    RefreshPageButtons(false);
}

void TSBackupWindow::RefreshPageButtons(bool repositoryChanged)
{
    m_start->Disable();
    if (!GetRepositoryText().empty())
        m_start->Enable();
    // A new folder is not scheduled until the user toggles the schedule box or starts the
    // job: the box keeps its state, edits stored meanwhile keep the job unscheduled, and
    // the next full save copies the box back.
    if (repositoryChanged) {
        m_job->IsScheduled = 0;
        m_repositoryUnscheduled = true;
    }
    RefreshRestoreButton();
    RefreshBackUpNowButton();
}

void TSBackupWindow::OnSelectRepository(wxCommandEvent&)
{
    TSRepositoryDialog dialog(this, GetRepositoryText());
    if (dialog.ShowModal() == wxID_OK)
        ApplyChosenRepository(dialog.GetRepository());
}

void TSBackupWindow::ApplyChosenRepository(const wxString& folder)
{
    m_repository->ChangeValue(folder);
    RefreshPageButtons(true);
    NoteEdit();
}

void TSBackupWindow::OnScheduleToggled(wxCommandEvent&)
{
    m_scheduleFrame->Enable(m_schedule->GetValue());
    RefreshBackUpNowButton();
    Layout();
    SaveJobFromPage();
}

void TSBackupWindow::OnStartStop(wxCommandEvent&)
{
    if (m_job->runState != RunState::Stopped) {
        // A waiting job stops at once (the main window gives the page its stopped look);
        // a running one keeps this look until its engine has ended.
        m_start->Disable();
        m_start->SetLabel("Stopping");
        m_host->StopJob(this);
        return;
    }
    SaveJobFromPage();
    if (!ConfirmStartDespiteConditions())
        return;
    m_host->StartJob(this);
    SetPageStopped(false);
}

bool TSBackupWindow::ConfirmStartDespiteConditions()
{
    // A scheduled job runs at its time, when the conditions are looked at again.
    if (m_job->IsScheduled != 0)
        return true;
    const RunHold hold = RunHoldFor(*m_job, m_host->CurrentMachineConditions());
    if (hold == RunHold::None)
        return true;
    wxMessageDialog ask(this, wxString::FromUTF8(HoldQuestion(hold)), "Back Up Anyway?",
                        wxYES_NO | wxCANCEL | wxYES_DEFAULT | wxICON_QUESTION);
    ask.SetYesNoCancelLabels("Back Up Anyway", "Wait", "Cancel");
    switch (ask.ShowModal()) {
    case wxID_YES:
        m_job->backUpAnyway = true;
        return true;
    case wxID_NO:
        return true;  // started, and held until the machine's conditions clear
    default:
        return false;
    }
}
