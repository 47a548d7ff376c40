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
#include "widgets/scalable_layout.h"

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

// The form's least width: wide enough for the longest row at the usual text size.
constexpr int kFormWidth = 460;
// Space between the rows, and inside the frames.
constexpr int kRowGap = 8;
constexpr int kFrameInset = 4;
// The frequency choice's least size.
const wxSize kFrequencyWidth(200, -1);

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

// A right-aligned prune number, named for screen readers; only the characters of a
// number can be typed.
wxTextCtrl* PruneText(wxWindow* parent, int id, const wxString& name)
{
    auto* text = new wxTextCtrl(parent, id, "", wxDefaultPosition, wxDefaultSize, wxTE_RIGHT,
                                wxTextValidator(wxFILTER_NUMERIC));
    SetMinimumSize(text, wxSize(50, -1));
    SetAccessibleName(text, name);
    return text;
}

// The label before a field, at least `width` wide. Made before its field, so that screen
// readers meet the two in reading order.
wxStaticText* FieldLabel(wxWindow* parent, const wxString& text, int width)
{
    auto* label = new wxStaticText(parent, wxID_ANY, text);
    SetMinimumSize(label, wxSize(width, -1));
    return label;
}

}  // namespace

TSBackupWindow::TSBackupWindow(wxWindow* parent, JobPageHost* host, Job* job)
    : wxPanel(parent, wxID_ANY), m_job(job), m_host(host)
{
    // The page's control identifiers are its own: keep its events away from the window
    // that holds the tabs.
    SetExtraStyle(GetExtraStyle() | wxWS_EX_BLOCK_EVENTS);
    // Keys go first to the window's own shortcuts (Ctrl+PageDown to the next tab), which
    // the block above would otherwise keep from it while a field of the page has the focus.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        wxWindow* parent = GetParent();
        if (!parent || !parent->GetEventHandler()->ProcessEvent(event))
            event.Skip();
    });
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
    // A form of rows centred in the page; when the window is made smaller than the form,
    // the page scrolls rather than hiding the action buttons. The form is at least as wide
    // as it was designed; larger text makes it wider and taller, never cuts a label off.
    m_scroller = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL);
    auto* form = new wxPanel(m_scroller, wxID_ANY);
    auto* centred = new wxBoxSizer(wxVERTICAL);
    centred->AddStretchSpacer();
    centred->Add(form, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    centred->AddStretchSpacer();
    m_scroller->SetSizer(centred);
    m_scroller->SetScrollRate(10, 10);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(BuildRunStatus(), 0, wxEXPAND | wxALL, 8);
    sizer->Add(m_scroller, 1, wxEXPAND);
    SetSizer(sizer);

    auto* rows = new wxBoxSizer(wxVERTICAL);
    rows->Add(kFormWidth, 0);
    rows->Add(BuildRepositoryRow(form), 0, wxEXPAND | wxBOTTOM, kRowGap);
    rows->Add(BuildOptionsFrame(form), 0, wxEXPAND | wxBOTTOM, kRowGap);

    m_schedule = new wxCheckBox(form, ID_SCHEDULE, "Schedule to run at specific times");
    m_schedule->SetValue(true);
    m_schedule->SetToolTip("Run the backup at specific times");
    rows->Add(m_schedule, 0, wxBOTTOM, kRowGap / 2);
    rows->Add(BuildScheduleFrame(form), 0, wxEXPAND | wxBOTTOM, kRowGap);

    m_prune = new wxCheckBox(form, ID_PRUNE, "Prune snapshots after first backup of the day");
    m_prune->SetValue(true);
    m_prune->SetToolTip(
        "If checked, run the prune command after the backup (if the backup is a scheduled one, only run after the "
        "first backup of the day)\n\nNote that if multiple computers back up to the same storage, only one computer "
        "can have this option enabled");
    rows->Add(m_prune, 0, wxBOTTOM, kRowGap / 2);
    rows->Add(BuildPruneFrame(form), 0, wxEXPAND | wxBOTTOM, kRowGap);

    rows->Add(BuildConditionRows(form), 0, wxEXPAND | wxBOTTOM, kRowGap);

    m_restore = new wxButton(form, ID_RESTORE, "Restore");
    m_restore->SetToolTip("Restore the entire repository or a set of selected files to a previous version");
    m_start = new wxButton(form, ID_START, "Start");
    m_start->SetToolTip(
        "Run backup immedidately if the schudule box is not checked; otherwise run backup at the specified time");
    for (wxButton* button : {m_restore, m_start})
        SetMinimumSize(button, wxSize(150, 38));
    auto* actions = new wxBoxSizer(wxHORIZONTAL);
    actions->Add(m_restore);
    actions->AddStretchSpacer();
    actions->Add(m_start);
    rows->Add(actions, 0, wxEXPAND);

    form->SetSizer(rows);
}

wxSizer* TSBackupWindow::BuildRepositoryRow(wxWindow* form)
{
    wxStaticText* label = FieldLabel(form, "Folder", 60);
    m_repository = new wxTextCtrl(form, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    NameAfterLabel(m_repository, label);
    SetMinimumSize(m_repository, wxSize(335, -1));
    m_repositoryButton = new wxBitmapButton(form, ID_REPOSITORY, FolderPicture());
    SetMinimumSize(m_repositoryButton, wxSize(48, 38));
    m_repositoryButton->SetToolTip("Select the repository (the directory to be backed up)");
    // A picture alone says nothing to a screen reader.
    SetAccessibleName(m_repositoryButton, "Select the repository (the directory to be backed up)");

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    row->Add(m_repository, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    row->Add(m_repositoryButton, 0, wxALIGN_CENTER_VERTICAL);
    return row;
}

wxSizer* TSBackupWindow::BuildOptionsFrame(wxWindow* form)
{
    // The options frame holds the upload options and the two boxes that are never shown.
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, form, "");
    m_optionsFrame = frame->GetStaticBox();

    // Digits only (OnRateLimitText): a rate limit typed as a word would be stored as 0,
    // unlimited.
    wxStaticText* rateLabel = FieldLabel(m_optionsFrame, "Rate Limit", 80);
    m_rateLimit = new wxTextCtrl(m_optionsFrame, ID_RATE_LIMIT, "0");
    NameAfterLabel(m_rateLimit, rateLabel);
    SetMinimumSize(m_rateLimit, wxSize(100, -1));
    m_rateLimit->SetMaxLength(kRateLimitDigits);
    m_acceptedRateLimit = "0";
    m_rateLimit->SetToolTip("Set the maximum upload speed in kilobytes/sec; 0 means unlimited");
    wxArrayString threads;
    for (const auto& text : ThreadChoices())
        threads.Add(wxString::FromUTF8(text));
    wxStaticText* threadsLabel = FieldLabel(m_optionsFrame, "Threads", 70);
    m_threads = new wxChoice(m_optionsFrame, ID_THREADS, wxDefaultPosition, wxDefaultSize, threads);
    NameAfterLabel(m_threads, threadsLabel);
    SetMinimumSize(m_threads, wxSize(120, -1));
    m_threads->SetSelection(0);
    m_threads->SetToolTip("Set the number of uploading threads");

    auto* upload = new wxBoxSizer(wxHORIZONTAL);
    upload->Add(rateLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    upload->Add(m_rateLimit, 0, wxALIGN_CENTER_VERTICAL);
    upload->AddStretchSpacer();
    upload->Add(threadsLabel, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    upload->Add(m_threads, 0, wxALIGN_CENTER_VERTICAL);
    frame->Add(upload, 0, wxEXPAND | wxALL, kFrameInset);

    m_shadowCopy = new wxCheckBox(m_optionsFrame, ID_SHADOW_COPY, "Enable Volume Shadow Copy");
    m_shadowCopy->Hide();
    m_sendEmail = new wxCheckBox(m_optionsFrame, ID_SEND_EMAIL, "Send email after scheduled backup");
    m_sendEmail->Hide();
    auto* hidden = new wxBoxSizer(wxHORIZONTAL);
    hidden->Add(m_shadowCopy, 1);
    hidden->Add(m_sendEmail, 1);
    frame->Add(hidden, 0, wxEXPAND | wxLEFT | wxRIGHT, kFrameInset);
    return frame;
}

wxSizer* TSBackupWindow::BuildScheduleFrame(wxWindow* form)
{
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, form, "");
    m_scheduleFrame = frame->GetStaticBox();
    auto* grid = new wxFlexGridSizer(2, kRowGap, 8);

    wxStaticText* timeLabel = FieldLabel(m_scheduleFrame, "First backup at", 120);
    // The picker's own size: narrower, its spin buttons would cover the time.
    m_time = new wxTimePickerCtrl(m_scheduleFrame, ID_TIME, wxDefaultDateTime);
    NameAfterLabel(m_time, timeLabel);
    grid->Add(timeLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_time, 0, wxALIGN_CENTER_VERTICAL);

    wxStaticText* frequencyLabel = FieldLabel(m_scheduleFrame, "Frequency", 120);
    m_frequency = new wxChoice(m_scheduleFrame, ID_FREQUENCY);
    NameAfterLabel(m_frequency, frequencyLabel);
    grid->Add(frequencyLabel, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(m_frequency, 0, wxALIGN_CENTER_VERTICAL);

    // The boxes show the days' initials; screen readers name the whole day.
    static const char* const kDayLabels[] = {"M", "T", "W", "T", "F", "S", "S"};
    static const char* const kDayNames[] = {"Monday", "Tuesday", "Wednesday", "Thursday",
                                            "Friday", "Saturday", "Sunday"};
    grid->Add(FieldLabel(m_scheduleFrame, "Days", 120), 0, wxALIGN_CENTER_VERTICAL);
    auto* days = new wxBoxSizer(wxHORIZONTAL);
    for (int i = 0; i < 7; ++i) {
        m_days[i] = new wxCheckBox(m_scheduleFrame, ID_DAY_FIRST + i, kDayLabels[i]);
        SetMinimumSize(m_days[i], wxSize(42, -1));
        SetAccessibleName(m_days[i], kDayNames[i]);
        m_days[i]->SetValue(true);
        days->Add(m_days[i], 0, wxRIGHT, 2);
    }
    grid->Add(days, 0, wxALIGN_CENTER_VERTICAL);

    frame->Add(grid, 0, wxEXPAND | wxALL, kFrameInset);
    return frame;
}

wxSizer* TSBackupWindow::BuildPruneFrame(wxWindow* form)
{
    // The account's rule has no keep rule: the frame holds the delete rule's row; the
    // keep rules' rows below it are never shown.
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, form, "");
    m_pruneFrame = frame->GetStaticBox();
    wxWindow* box = m_pruneFrame;
    auto label = [box](const char* text) { return new wxStaticText(box, wxID_ANY, text); };
    auto addRow = [frame](std::initializer_list<wxWindow*> parts) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        for (wxWindow* part : parts)
            row->Add(part, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 3);
        frame->Add(row, 0, wxALL, kFrameInset);
    };

    // Each number's name says what it is a number of, the label after it included.
    wxStaticText* deleteLabel = label("Delete snapshots older than ");
    m_pruneAge1 = PruneText(box, ID_PRUNE_AGE1, "Delete snapshots older than (days)");
    addRow({deleteLabel, m_pruneAge1, label(" days")});

    // A keep rule's row: "Keep 1 snapshot every" [interval] "days if older than" [age] "days".
    auto keepRow = [&](std::array<wxStaticText*, 3>& labels, wxTextCtrl*& interval, int intervalId,
                       wxTextCtrl*& age, int ageId) {
        labels[0] = label("Keep 1 snapshot every");
        interval = PruneText(box, intervalId, "Keep 1 snapshot every (days)");
        labels[1] = label("days if older than");
        age = PruneText(box, ageId, "If older than (days)");
        labels[2] = label("days");
        addRow({labels[0], interval, labels[1], age, labels[2]});
    };
    keepRow(m_firstKeepLabels, m_pruneInterval2, ID_PRUNE_INTERVAL2, m_pruneAge2, ID_PRUNE_AGE2);
    keepRow(m_secondKeepLabels, m_pruneInterval3, ID_PRUNE_INTERVAL3, m_pruneAge3, ID_PRUNE_AGE3);
    return frame;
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
                      platform::IsFolder(ToUtf8(folder) + "/.tessellor") && !m_host->FolderBeingBackedUp(folder));
}

wxSizer* TSBackupWindow::BuildConditionRows(wxWindow* form)
{
    m_onlyOnMains = new wxCheckBox(form, ID_ONLY_ON_MAINS, "Only on mains power");
    m_onlyOnMains->SetToolTip("Scheduled backups wait while the computer runs on battery");
    m_avoidMetered = new wxCheckBox(form, ID_AVOID_METERED, "Not on metered networks");
    m_avoidMetered->SetToolTip(
        "Scheduled backups wait while the network connection is metered, such as a phone's mobile data");
    auto* boxes = new wxBoxSizer(wxHORIZONTAL);
    boxes->Add(m_onlyOnMains, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    boxes->Add(m_avoidMetered, 1, wxALIGN_CENTER_VERTICAL);
    // Says why a due backup waits; empty otherwise.
    m_holdLine = new wxStaticText(form, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);
    auto* rows = new wxBoxSizer(wxVERTICAL);
    rows->Add(boxes, 0, wxEXPAND | wxBOTTOM, kRowGap / 2);
    rows->Add(m_holdLine, 0, wxEXPAND);
    return rows;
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
    RefitForm();
}

void TSBackupWindow::RefitForm()
{
    // The scrolled area follows what the form shows now.
    m_scroller->FitInside();
    m_scroller->Layout();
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
    // As wide as its longest entry now.
    SetMinimumSize(m_frequency, kFrequencyWidth);
    RefitForm();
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
