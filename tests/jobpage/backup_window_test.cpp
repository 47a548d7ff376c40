// Real job pages over real jobs, inside the real main window, with the service's
// defaults of a signed-in account.
#include "core/job.h"
#include "core/service_account_writer.h"
#include "core/settings.h"
#include "filters/repository_dialog.h"
#include "jobpage/backup_window.h"
#include "mainwindow/main_window.h"
#include "platform/file_util.h"
#include "run/backup_launch_rules.h"
#include "support/dialog_answers.h"
#include "support/message_box_answerer.h"
#include "support/test_env.h"
#include "support/wait_for.h"
#include "support/window_layout.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dateevt.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include <ctime>
#include <functional>
#include <map>
#include <utility>

using testsupport::DialogAnswers;
using testsupport::WaitFor;
using Page = TSBackupWindow;

namespace {

// A label on show under `window` with this text, or null.
wxStaticText* ShownLabel(wxWindow* window, const wxString& label)
{
    // Depth-first over the whole subtree. A label matches only if its own shown flag is set, so
    // texts the page keeps but hides do not count.
    for (wxWindow* child : window->GetChildren()) {
        if (auto* text = dynamic_cast<wxStaticText*>(child); text && text->GetLabel() == label && text->IsShown())
            return text;
        if (wxStaticText* inside = ShownLabel(child, label))
            return inside;
    }
    return nullptr;
}

// Each test stores its job settings in a fresh profile and builds the main window from them.
// TearDown closes the window, waits for every top-level window to go and signs the account out, so
// the next test starts from nothing.
class JobPageTest : public testsupport::FreshProfile {
protected:
    void TearDown() override
    {
        if (m_window)
            m_window->Destroy();
        // Destroy on a top-level window is deferred until idle time, so this waits until none is
        // left before the profile goes.
        WaitFor([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(5));
        CurrentAccount::Replace(ServiceAccount{});
        FreshProfile::TearDown();
    }

    // Signs in an account whose service backs up at most every `frequency` seconds and
    // prunes after 180 days, stores job 1 with `settings` and opens the main window.
    void Open(const std::map<std::string, std::string>& settings, int frequency = 3600,
              BackupRunServices services = {})
    {
        // Only the account's defaults matter to the pages; the mail fields fill out a signed-in
        // account.
        ServiceAccount account;
        account.username = "user";
        account.defaults.frequency = frequency;
        account.defaults.pruneOlderThan = 180;
        account.defaults.emailServer = "mail.example.com";
        account.defaults.emailPort = 25;
        account.defaults.emailTo = "me@example.com";
        CurrentAccount::Replace(account);
        // Jobs lists the stored job numbers. Job 1's fields are stored under the Job1. prefix, and
        // the window reads all of them when it is built.
        SetStringSetting("Jobs", " 1");
        for (const auto& [field, value] : settings)
            SetStringSetting("Job1." + field, value);
        m_window = new TSMainWindow("MERIDOX 2.1.3", std::move(services));
        // The window makes one page per stored job; tests then work on that page and the job it
        // shows.
        ASSERT_EQ(m_window->JobPages().size(), 1u);
        m_page = m_window->JobPages()[0];
        m_job = m_page->GetJob();
    }

    template <class T>
    T* Control(int id) const
    {
        // A missing id or a control of another type fails the test without stopping it, and the
        // caller gets null.
        auto* control = dynamic_cast<T*>(m_page->FindWindow(id));
        EXPECT_NE(control, nullptr) << id;
        return control;
    }
    wxButton* Start() const { return Control<wxButton>(Page::ID_START); }
    wxButton* Restore() const { return Control<wxButton>(Page::ID_RESTORE); }
    wxCheckBox* Day(int i) const { return Control<wxCheckBox>(Page::ID_DAY_FIRST + i); }
    wxCheckBox* ScheduleBox() const { return Control<wxCheckBox>(Page::ID_SCHEDULE); }
    wxChoice* Frequency() const { return Control<wxChoice>(Page::ID_FREQUENCY); }
    wxChoice* Threads() const { return Control<wxChoice>(Page::ID_THREADS); }
    wxTextCtrl* Text(int id) const { return Control<wxTextCtrl>(id); }

    // A click as the user makes it: only on an enabled control.
    void Click(wxWindow* control)
    {
        ASSERT_TRUE(control->IsEnabled()) << control->GetLabel();
        wxEventType type = wxEVT_BUTTON;
        // A checkbox flips its value before the event, as a real click does, and the event carries
        // the new value; any other control gets a plain button event.
        if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
            box->SetValue(!box->GetValue());
            type = wxEVT_CHECKBOX;
        }
        wxCommandEvent click(type, control->GetId());
        click.SetEventObject(control);
        if (auto* box = dynamic_cast<wxCheckBox*>(control))
            click.SetInt(box->GetValue());
        control->ProcessWindowEvent(click);
    }

    // A choice made as the user makes it: the entry, then the event.
    void Choose(wxChoice* choice, const wxString& entry)
    {
        // SetStringSelection sends no event, so the choice event follows by hand, carrying both
        // the index and the text the page's handler may read.
        ASSERT_TRUE(choice->SetStringSelection(entry)) << entry;
        wxCommandEvent chosen(wxEVT_CHOICE, choice->GetId());
        chosen.SetEventObject(choice);
        chosen.SetInt(choice->GetSelection());
        chosen.SetString(entry);
        choice->ProcessWindowEvent(chosen);
    }

    // A time set in the picker as the user sets it.
    void PickTime(int hours, int minutes, int seconds)
    {
        auto* picker = Control<wxTimePickerCtrl>(Page::ID_TIME);
        picker->SetTime(hours, minutes, seconds);
        // The time-changed event carries the picker's new value, as the picker itself would send
        // it.
        wxDateEvent changed(picker, picker->GetValue(), wxEVT_TIME_CHANGED);
        picker->ProcessWindowEvent(changed);
    }

    // Stored within the page's delay, without Start.
    bool StoredSoon(const std::string& field, const std::string& value)
    {
        // Polls for up to ten seconds and gives false if the value never arrives, so a test fails
        // rather than hangs.
        return WaitFor([&] { return Stored(field) == value; }, std::chrono::seconds(10));
    }

    // The main window goes and comes back, as the application quits and starts again.
    void Reopen()
    {
        // The quit stores any pending edits and closes every window. The settings are then read
        // again, so the new window, built without test services, sees only what was stored.
        m_window->QuitApplication();
        m_window = nullptr;
        ASSERT_TRUE(WaitFor([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(5)));
        ReloadPreferences();
        m_window = new TSMainWindow("MERIDOX 2.1.3");
        m_page = m_window->JobPages()[0];
        m_job = m_page->GetJob();
    }

    std::vector<wxString> FrequencyTexts() const
    {
        // The frequency entries in order, so tests can compare the whole offer at once.
        std::vector<wxString> texts;
        for (unsigned i = 0; i < Frequency()->GetCount(); ++i)
            texts.push_back(Frequency()->GetString(i));
        return texts;
    }

    // The started look, or the stopped look as the page shows it.
    void ExpectStartedLook(bool started)
    {
        EXPECT_EQ(Start()->GetLabel(), started ? "Stop" : "Start");
        EXPECT_TRUE(Start()->IsEnabled());
        // A started job locks the repository button, the schedule box and the options. The time
        // picker is open only when stopped with the box ticked.
        EXPECT_EQ(Control<wxBitmapButton>(Page::ID_REPOSITORY)->IsEnabled(), !started);
        EXPECT_EQ(ScheduleBox()->IsEnabled(), !started);
        // Restore whenever the folder holds a repository and no backup of it runs.
        EXPECT_EQ(Restore()->IsEnabled(),
                  platform::IsFolder(Repository() + "/.tessellor") && m_job->runState != RunState::Running);
        EXPECT_EQ(Text(Page::ID_RATE_LIMIT)->IsEnabled(), !started);  // the options frame
        EXPECT_EQ(Threads()->IsEnabled(), !started);
        EXPECT_EQ(Control<wxTimePickerCtrl>(Page::ID_TIME)->IsEnabled(), !started && ScheduleBox()->GetValue());
    }

    // <absent> marks a field never stored, so a missing setting cannot pass for an empty one.
    std::string Stored(const std::string& field) { return GetStringSetting("Job1." + field, "<absent>"); }

    // The folder used as job 1's repository in most tests.
    std::string Repository() const { return m_root / "home/Documents"; }

    TSMainWindow* m_window = nullptr;
    Page* m_page = nullptr;
    Job* m_job = nullptr;
};

}  // namespace

TEST_F(JobPageTest, FormHasTheFixedTextsTooltipsAndHiddenControls)
{
    Open({{"Repository", Repository()}});
    // The texts below are compared exactly, so any change of wording fails here.
    auto* folderButton = Control<wxBitmapButton>(Page::ID_REPOSITORY);
    EXPECT_EQ(folderButton->GetToolTipText(), "Select the repository (the directory to be backed up)");
    // What screen readers (and the whole-application tests) find the picture button by.
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(folderButton->GetHandle()))),
                 "Select the repository (the directory to be backed up)");
    EXPECT_EQ(Text(Page::ID_RATE_LIMIT)->GetToolTipText(),
              "Set the maximum upload speed in kilobytes/sec; 0 means unlimited");
    EXPECT_EQ(Threads()->GetToolTipText(), "Set the number of uploading threads");
    EXPECT_EQ(ScheduleBox()->GetLabel(), "Schedule to run at specific times");
    EXPECT_EQ(ScheduleBox()->GetToolTipText(), "Run the backup at specific times");
    auto* prune = Control<wxCheckBox>(Page::ID_PRUNE);
    EXPECT_EQ(prune->GetLabel(), "Prune snapshots after first backup of the day");
    EXPECT_EQ(prune->GetToolTipText(),
              "If checked, run the prune command after the backup (if the backup is a scheduled one, only run after "
              "the first backup of the day)\n\nNote that if multiple computers back up to the same storage, only one "
              "computer can have this option enabled");
    EXPECT_EQ(Restore()->GetLabel(), "Restore");
    EXPECT_EQ(Restore()->GetToolTipText(),
              "Restore the entire repository or a set of selected files to a previous version");
    EXPECT_EQ(Start()->GetToolTipText(),
              "Run backup immedidately if the schudule box is not checked; otherwise run backup at the specified time");
    // The seven day boxes run Monday to Sunday, with ids ID_DAY_FIRST to ID_DAY_FIRST + 6.
    const char* days[] = {"M", "T", "W", "T", "F", "S", "S"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Day(i)->GetLabel(), days[i]);
    std::vector<wxString> threads;
    for (unsigned i = 0; i < Threads()->GetCount(); ++i)
        threads.push_back(Threads()->GetString(i));
    // The thread choice offers these thirteen counts in this order.
    EXPECT_EQ(threads, (std::vector<wxString>{"1", "2", "4", "6", "8", "10", "12", "16", "20", "24", "32", "48",
                                              "64"}));
    // The shadow-copy box, the email box and the third prune rule exist but are hidden. The first
    // age field is shown and right-aligned.
    EXPECT_FALSE(Control<wxCheckBox>(Page::ID_SHADOW_COPY)->IsShown());
    auto* email = Control<wxCheckBox>(Page::ID_SEND_EMAIL);
    EXPECT_EQ(email->GetLabel(), "Send email after scheduled backup");
    EXPECT_FALSE(email->IsShown());
    EXPECT_FALSE(Text(Page::ID_PRUNE_INTERVAL3)->IsShown());
    EXPECT_FALSE(Text(Page::ID_PRUNE_AGE3)->IsShown());
    EXPECT_TRUE(Text(Page::ID_PRUNE_AGE1)->IsShown());
    EXPECT_TRUE(Text(Page::ID_PRUNE_AGE1)->HasFlag(wxTE_RIGHT));
}

TEST_F(JobPageTest, LayoutShowsEveryLabelWholeAndNamesEveryField)
{
    Open({{"Repository", Repository()}});
    // Shown so that sizes and screen positions are real when the layout is checked.
    m_window->Show();
    // Each field is announced by its label; the day boxes by the whole day while they
    // show its initial.
    const std::pair<int, const char*> names[] = {
        {Page::ID_RATE_LIMIT, "Rate Limit"},
        {Page::ID_THREADS, "Threads"},
        {Page::ID_TIME, "First backup at"},
        {Page::ID_FREQUENCY, "Frequency"},
        {Page::ID_PRUNE_AGE1, "Delete snapshots older than (days)"},
        {Page::ID_PRUNE_INTERVAL2, "Keep 1 snapshot every (days)"},
        {Page::ID_PRUNE_AGE2, "If older than (days)"},
    };
    for (const auto& [id, name] : names)
        EXPECT_EQ(testsupport::AccessibleName(m_page->FindWindow(id)), name) << id;
    // The time picker is made of child widgets, and each child must carry the field's name too.
    for (wxWindow* part : m_page->FindWindow(Page::ID_TIME)->GetChildren())
        EXPECT_EQ(testsupport::AccessibleName(part), "First backup at");
    const char* days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(testsupport::AccessibleName(Day(i)), days[i]);

    // Rows top to bottom, each control no smaller than its content.
    const int order[] = {Page::ID_REPOSITORY, Page::ID_RATE_LIMIT, Page::ID_SCHEDULE, Page::ID_TIME,
                         Page::ID_FREQUENCY,  Page::ID_DAY_FIRST,  Page::ID_PRUNE,    Page::ID_PRUNE_AGE1,
                         Page::ID_START};
    // Each control in the list must start lower on screen than the one before, which fixes the
    // page's row order.
    int previousTop = -1;
    for (int id : order) {
        wxWindow* control = m_page->FindWindow(id);
        const int top = control->GetScreenRect().GetTop();
        EXPECT_GT(top, previousTop) << id;
        previousTop = top;
    }
    // Restore sits on Start's row, wholly to its left.
    EXPECT_EQ(Restore()->GetScreenRect().GetTop(), Start()->GetScreenRect().GetTop());
    EXPECT_LT(Restore()->GetScreenRect().GetRight(), Start()->GetScreenRect().GetLeft());
    // Both buttons keep the minimum size at which their labels fit.
    for (wxWindow* button : {static_cast<wxWindow*>(Restore()), static_cast<wxWindow*>(Start())}) {
        EXPECT_GE(button->GetSize().x, 150);
        EXPECT_GE(button->GetSize().y, 38);
    }
    testsupport::ExpectNothingClipped(m_window);
}

TEST_F(JobPageTest, PruneRuleAndReportMailAreFixedByTheService)
{
    // Whatever was stored, the page shows the service's rule and saves it.
    Open({{"Repository", Repository()}, {"PruneEnabled", "0"}, {"PruneAge1", "3"}, {"PruneAge2", "99"},
          {"PruneInterval2", "9"}, {"SendEmail", "0"}});
    auto* prune = Control<wxCheckBox>(Page::ID_PRUNE);
    // The prune box is ticked and locked, and the age field shows the 180 days given in Open, not
    // the stored 3.
    EXPECT_TRUE(prune->GetValue());
    EXPECT_FALSE(prune->IsEnabled());
    EXPECT_EQ(Text(Page::ID_PRUNE_AGE1)->GetValue(), "180");
    EXPECT_FALSE(Text(Page::ID_PRUNE_AGE1)->IsEnabled());
    EXPECT_TRUE(Control<wxCheckBox>(Page::ID_SEND_EMAIL)->GetValue());

    m_page->SaveJobFromPage();
    EXPECT_TRUE(m_job->PruneEnabled);
    EXPECT_EQ(m_job->PruneAge1, 180);
    // Saving zeroes the keep rule and writes the service's values over whatever was stored before.
    EXPECT_EQ(m_job->PruneInterval2, 0);
    EXPECT_EQ(m_job->PruneAge2, 0);
    EXPECT_TRUE(m_job->SendEmail);
    const std::pair<const char*, const char*> stored[] = {{"PruneEnabled", "1"}, {"PruneAge1", "180"},
                                                          {"PruneInterval2", "0"}, {"PruneAge2", "0"},
                                                          {"SendEmail", "1"}};
    for (const auto& [field, value] : stored)
        EXPECT_EQ(Stored(field), value) << field;
}

TEST_F(JobPageTest, ThePruneRuleShownIsTheOneApplied)
{
    Open({{"Repository", Repository()}, {"PruneInterval2", "1"}, {"PruneAge2", "7"}});
    // Shown: the delete rule alone; no keep rule, which would thin out younger revisions.
    EXPECT_TRUE(Text(Page::ID_PRUNE_AGE1)->IsShown());
    // The keep-rule fields and the third rule's fields are all hidden, even though a keep rule was
    // stored.
    for (int id : {Page::ID_PRUNE_INTERVAL2, Page::ID_PRUNE_AGE2, Page::ID_PRUNE_INTERVAL3, Page::ID_PRUNE_AGE3})
        EXPECT_FALSE(Text(id)->IsShown()) << id;
    for (const char* hidden : {"Keep 1 snapshot every", "days if older than"})
        EXPECT_EQ(ShownLabel(m_page, hidden), nullptr) << hidden;
    EXPECT_NE(ShownLabel(m_page, "Delete snapshots older than "), nullptr);

    // Read at start, stored by the page, read again after a restart: one rule.
    const std::vector<std::string> applied = {"-background", "-log", "prune", "-a", "-keep", "0:180"};
    // The same arguments before saving, after saving and after a restart show that loading,
    // storing and the command agree, with the stored keep rule (1 day, 7 days) dropped.
    EXPECT_EQ(PruneCommand(*m_job).Arguments(), applied);
    m_page->SaveJobFromPage();
    EXPECT_EQ(PruneCommand(*m_job).Arguments(), applied);
    Reopen();
    EXPECT_EQ(PruneCommand(*m_job).Arguments(), applied);
    EXPECT_EQ(Text(Page::ID_PRUNE_AGE1)->GetValue(), "180");
}

TEST_F(JobPageTest, SavingWithoutDaysTicksEveryDay)
{
    // ScheduleDays is a bit set with Monday as bit 0, so 5 = 1 + 4 ticks Monday and Wednesday.
    Open({{"Repository", Repository()}, {"ScheduleDays", "5"}});
    const bool shown[] = {true, false, true, false, false, false, false};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Day(i)->GetValue(), shown[i]) << i;

    for (int i = 0; i < 7; ++i)
        Day(i)->SetValue(false);
    Click(ScheduleBox());  // a toggle saves the page
    // With no day ticked, the save stores 127, all seven bits, and ticks every box on the page.
    EXPECT_EQ(m_job->ScheduleDays, 127);
    EXPECT_EQ(Stored("ScheduleDays"), "127");
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(Day(i)->GetValue()) << i;

    Day(0)->SetValue(false);
    Day(6)->SetValue(false);
    m_page->SaveJobFromPage();
    // Clearing Monday (1) and Sunday (64) leaves 127 - 65 = 62.
    EXPECT_EQ(Stored("ScheduleDays"), "62");
}

TEST_F(JobPageTest, ThreadsOutsideTheChoiceShowAndSaveAsOne)
{
    Open({{"Repository", Repository()}, {"Threads", "3"}});
    // 3 is not an entry, so the page shows 1 and saving stores 1.
    EXPECT_EQ(Threads()->GetStringSelection(), "1");
    m_page->SaveJobFromPage();
    EXPECT_EQ(m_job->Threads, 1);
    EXPECT_EQ(Stored("Threads"), "1");

    Threads()->SetStringSelection("16");
    m_page->SaveJobFromPage();
    EXPECT_EQ(Stored("Threads"), "16");
    // Loading again selects the stored 16, so a count that is in the list round-trips.
    m_page->LoadJobIntoPage();
    EXPECT_EQ(Threads()->GetStringSelection(), "16");
}

TEST_F(JobPageTest, RateLimitIsReadLikeANumber)
{
    Open({{"Repository", Repository()}, {"RateLimit", "800"}});
    EXPECT_EQ(Text(Page::ID_RATE_LIMIT)->GetValue(), "800");
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"fast", "0"}, {" 250 ", "250"}, {"12kb", "12"}, {"", "0"}};
    for (const auto& c : cases) {
        Text(Page::ID_RATE_LIMIT)->ChangeValue(c.typed);
        m_page->SaveJobFromPage();
        EXPECT_EQ(Stored("RateLimit"), c.stored) << c.typed;
    }
}

TEST_F(JobPageTest, FrequencyChoicesFollowTheService)
{
    // With a 7200-second service minimum, nothing under 2 hours is offered. The stored 3600 is not
    // an entry, so the first entry is selected, and saving stores it.
    Open({{"Repository", Repository()}, {"ScheduleInterval", "3600"}}, 7200);
    EXPECT_EQ(FrequencyTexts(), (std::vector<wxString>{"every 2 hours", "every 3 hours", "every 4 hours",
                                                       "every 6 hours", "every 12 hours", "daily"}));
    EXPECT_EQ(Frequency()->GetStringSelection(), "every 2 hours");
    m_page->SaveJobFromPage();
    EXPECT_EQ(Stored("ScheduleInterval"), "7200");

    Frequency()->SetStringSelection("every 6 hours");
    m_page->SaveJobFromPage();
    // 6 hours is 6 × 3600 = 21600 seconds.
    EXPECT_EQ(Stored("ScheduleInterval"), "21600");

    // A later sign-in with a longer service interval (the change of user refills).
    ServiceAccount account;
    account.defaults.frequency = 43200;
    CurrentAccount::Replace(account);
    // Refilling under a 12-hour minimum leaves only 12 hours and daily. The chosen 6 hours is
    // gone, so the first remaining entry is selected.
    m_page->FillFrequencyChoices();
    EXPECT_EQ(FrequencyTexts(), (std::vector<wxString>{"every 12 hours", "daily"}));
    EXPECT_EQ(Frequency()->GetStringSelection(), "every 12 hours");  // 6 hours is no longer offered
    m_page->FillFrequencyChoices(0);
    EXPECT_EQ(Frequency()->GetStringSelection(), "daily");  // the second entry
    m_page->FillFrequencyChoices(86400);
    EXPECT_EQ(Frequency()->GetStringSelection(), "daily");
}

TEST_F(JobPageTest, ServiceFrequencyAboveADayLeavesNoChoiceAndSavesDaily)
{
    // The service's two-day interval exceeds the daily entry, so nothing is offered and nothing is
    // selected. Saving then stores one day, 86400 seconds.
    Open({{"Repository", Repository()}, {"ScheduleInterval", "3600"}}, 172800);
    EXPECT_TRUE(FrequencyTexts().empty());
    EXPECT_EQ(Frequency()->GetSelection(), wxNOT_FOUND);
    m_page->SaveJobFromPage();
    EXPECT_EQ(m_job->ScheduleInterval, 86400);
    EXPECT_EQ(Stored("ScheduleInterval"), "86400");
}

TEST_F(JobPageTest, ScheduleTimeAndBoxRoundTrip)
{
    // 37230 seconds is 10 h (36000) + 20 min (1200) + 30 s.
    Open({{"Repository", Repository()}, {"IsScheduled", "0"}, {"ScheduleTime", "37230"}});
    int h = -1, m = -1, s = -1;
    Control<wxTimePickerCtrl>(Page::ID_TIME)->GetTime(&h, &m, &s);
    EXPECT_EQ(h * 10000 + m * 100 + s, 102030);  // 10:20:30
    EXPECT_FALSE(ScheduleBox()->GetValue());
    // The picker is open only when the schedule box is ticked.
    EXPECT_FALSE(Control<wxTimePickerCtrl>(Page::ID_TIME)->IsEnabled());

    // SetTime sends no event. The new time reaches storage only through the save that the box
    // toggle makes: 7 × 3600 + 5 × 60 + 9 = 25509.
    Control<wxTimePickerCtrl>(Page::ID_TIME)->SetTime(7, 5, 9);
    Click(ScheduleBox());
    EXPECT_TRUE(Control<wxTimePickerCtrl>(Page::ID_TIME)->IsEnabled());
    EXPECT_EQ(Stored("IsScheduled"), "1");
    EXPECT_EQ(Stored("ScheduleTime"), std::to_string(7 * 3600 + 5 * 60 + 9));
}

TEST_F(JobPageTest, NewPageHasTheStoppedLookWithoutRestore)
{
    Open({{"Repository", Repository()}, {"IsScheduled", "0"}});
    EXPECT_EQ(m_job->runState, RunState::Stopped);
    EXPECT_EQ(Start()->GetLabel(), "Start");
    EXPECT_TRUE(Start()->IsEnabled());
    // No engine's folder exists in the repository yet, so Restore is off even though the job is
    // stopped.
    EXPECT_FALSE(Restore()->IsEnabled());
    EXPECT_TRUE(Text(Page::ID_RATE_LIMIT)->IsEnabled());
}

TEST_F(JobPageTest, JobWithoutRepositoryCannotStart)
{
    Open({{"Repository", ""}});
    // An empty repository keeps both Start and Restore off.
    EXPECT_FALSE(Start()->IsEnabled());
    EXPECT_FALSE(Restore()->IsEnabled());
}

TEST_F(JobPageTest, RepositoryButtonTakesTheChosenFolder)
{
    Open({{"Repository", Repository()}, {"IsScheduled", "0"}});
    const std::string other = m_root / "home/Pictures";
    // The user picks another folder in the repository dialog and saves.
    DialogAnswers chooseOther([&](wxDialog* dialog) {
        auto* repositoryDialog = dynamic_cast<TSRepositoryDialog*>(dialog);
        EXPECT_NE(repositoryDialog, nullptr);
        if (!repositoryDialog)
            return static_cast<int>(wxID_CANCEL);
        EXPECT_EQ(repositoryDialog->GetRepository(), wxString::FromUTF8(Repository()));
        repositoryDialog->ChooseRepository(wxString::FromUTF8(other + "/"));
        return static_cast<int>(wxID_OK);
    });
    // The job's flag is set while the box is ticked. A new folder then resets the flag in memory,
    // while the box and the stored value wait for the next save.
    m_job->IsScheduled = 1;  // as if the box had been saved ticked
    ScheduleBox()->SetValue(true);
    Click(Control<wxBitmapButton>(Page::ID_REPOSITORY));
    // The recorded message is the dialog's title, so exactly one repository dialog was shown.
    EXPECT_EQ(chooseOther.messages, (std::vector<std::string>{"Repository Setup"}));
    EXPECT_EQ(m_page->GetRepositoryText(), wxString::FromUTF8(other));
    EXPECT_EQ(m_job->Repository, Repository());  // reaches the job at the next save
    EXPECT_EQ(m_job->IsScheduled, 0);           // in memory only
    EXPECT_TRUE(ScheduleBox()->GetValue());
    EXPECT_TRUE(Start()->IsEnabled());
    EXPECT_FALSE(Restore()->IsEnabled());

    m_page->SaveJobFromPage();
    // The save stores the new folder, and the ticked box puts IsScheduled back to 1.
    EXPECT_EQ(Stored("Repository"), other);
    EXPECT_EQ(Stored("IsScheduled"), "1");
}

TEST_F(JobPageTest, CancelledRepositoryDialogChangesNothing)
{
    Open({{"Repository", Repository()}, {"IsScheduled", "1"}});
    m_page->SetPageStopped(true);  // as after a stop
    DialogAnswers cancel([](wxDialog*) { return static_cast<int>(wxID_CANCEL); });
    Click(Control<wxBitmapButton>(Page::ID_REPOSITORY));
    EXPECT_EQ(cancel.messages, (std::vector<std::string>{"Repository Setup"}));
    // A cancelled dialog leaves the folder, the job's schedule flag and Restore as they were.
    EXPECT_EQ(m_page->GetRepositoryText(), wxString::FromUTF8(Repository()));
    EXPECT_EQ(m_job->IsScheduled, 1);
    EXPECT_FALSE(Restore()->IsEnabled()) << "nothing backed up from the folder yet";
}

TEST_F(JobPageTest, RestoreIsOnWheneverTheFolderHoldsARepositoryAndNoBackupRuns)
{
    // Made before Open, so the page finds a repository in the folder from its first refresh.
    platform::MakeFolders(Repository() + "/.tessellor", nullptr, 0755);
    Open({{"Repository", Repository()}, {"IsScheduled", "1"}});
    m_window->Run().StartJob(*m_job);  // armed: the settings are locked, Restore is not
    m_page->SetPageStopped(false);
    m_page->ShowJobState();
    EXPECT_TRUE(Restore()->IsEnabled());
    // While armed and not running, the back-up-now button is shown and usable. A running backup
    // turns it and Restore off and shows the progress gauge, which hides again when the job goes
    // back to waiting.
    EXPECT_TRUE(m_page->BackUpNowButton()->IsShown());
    EXPECT_TRUE(m_page->BackUpNowButton()->IsEnabled());
    m_job->runState = RunState::Running;
    m_page->ShowJobState();
    EXPECT_FALSE(Restore()->IsEnabled());
    EXPECT_FALSE(m_page->BackUpNowButton()->IsEnabled());
    EXPECT_TRUE(m_page->ProgressGauge()->IsShown());
    m_job->runState = RunState::Waiting;
    m_page->ShowJobState();
    EXPECT_FALSE(m_page->ProgressGauge()->IsShown());

    // Another job backing up the same folder keeps Restore off too.
    m_window->NewJob();
    Job& other = *m_window->Jobs().back();
    // The trailing slash shows that folders are compared after normalizing, so the other job
    // counts as backing up the same folder.
    other.Repository = Repository() + "/";
    other.runState = RunState::Running;
    // Restore follows every job's state, not only this page's job, and is refreshed on request.
    m_page->RefreshRestoreButton();
    EXPECT_FALSE(Restore()->IsEnabled());
    other.runState = RunState::Waiting;
    m_page->RefreshRestoreButton();
    EXPECT_TRUE(Restore()->IsEnabled());
}

TEST_F(JobPageTest, StartSavesAndStartsAnUnscheduledJobAndStopReturnsAtOnce)
{
    Open({{"Repository", Repository()}, {"IsScheduled", "0"}});
    Text(Page::ID_RATE_LIMIT)->ChangeValue("64");
    // An unscheduled Start runs at once: the next run time must fall between the seconds read
    // before and after the click.
    const int before = static_cast<int>(std::time(nullptr));
    Click(Start());
    // Start first stores the rate limit, which was changed without any event.
    EXPECT_EQ(Stored("RateLimit"), "64");
    EXPECT_EQ(m_job->runState, RunState::Waiting);
    EXPECT_GE(m_job->nextRunTime, before);
    EXPECT_LE(m_job->nextRunTime, static_cast<int>(std::time(nullptr)));
    ExpectStartedLook(true);

    Click(Start());  // "Stop" on a waiting job
    EXPECT_EQ(m_job->runState, RunState::Stopped);
    ExpectStartedLook(false);
}

TEST_F(JobPageTest, ScheduledJobStartsWithTheWindowAndStopsAtOnce)
{
    Open({{"Repository", Repository()}, {"IsScheduled", "1"}, {"ScheduleTime", "0"}, {"ScheduleInterval", "86400"},
          {"ScheduleDays", "127"}});
    EXPECT_EQ(m_job->runState, RunState::Waiting);
    // Scheduled daily at time 0, every day: opening the window arms the job with a run in the
    // future.
    EXPECT_GT(m_job->nextRunTime, static_cast<int>(std::time(nullptr)));
    ExpectStartedLook(true);
    Click(Start());
    EXPECT_EQ(m_job->runState, RunState::Stopped);
    ExpectStartedLook(false);
}

TEST_F(JobPageTest, StopOnARunningJobWaitsForTheEngineToEnd)
{
    Open({{"Repository", Repository()}, {"IsScheduled", "1"}, {"ScheduleTime", "0"}, {"ScheduleInterval", "86400"},
          {"ScheduleDays", "127"}});
    m_window->SetJobState(*m_job, RunState::Running);  // the backup was launched
    Click(Start());
    // Stop on a running job only asks the engine to end. The job stays running, and Start becomes
    // a disabled Stopping button.
    EXPECT_EQ(Start()->GetLabel(), "Stopping");
    EXPECT_FALSE(Start()->IsEnabled());
    EXPECT_EQ(m_job->runState, RunState::Running);
    // Ticks of the main window come and go; the page keeps that look while the job runs.
    EXPECT_FALSE(WaitFor([&] { return Start()->IsEnabled() || Start()->GetLabel() != "Stopping"; },
                         std::chrono::milliseconds(2500)));

    // The end of the operation returns the job and its page to stopped.
    m_window->SetJobState(*m_job, RunState::Stopped);
    m_page->SetPageStopped(true);
    ExpectStartedLook(false);
}

TEST_F(JobPageTest, EditsAreStoredAsTheyAreMadeAndKeptAcrossARestart)
{
    Open({{"Repository", Repository()}, {"IsScheduled", "0"}, {"RateLimit", "800"}, {"Threads", "1"},
          {"ScheduleTime", "0"}, {"ScheduleInterval", "3600"}, {"ScheduleDays", "127"}});
    Click(ScheduleBox());  // the schedule's controls are open to edits with the box ticked
    const std::string other = m_root / "home/Pictures";
    // Each edit goes the way a user makes it and must reach storage on its own within the page's
    // delay, without Start or a save call. The day edit clears Sunday (64) from 127, giving 63.
    const struct {
        const char* what;
        std::function<void()> edit;
        const char* field;
        std::string stored;
    } edits[] = {
        {"folder", [&] { m_page->ApplyChosenRepository(wxString::FromUTF8(other)); }, "Repository", other},
        {"rate limit", [&] { Text(Page::ID_RATE_LIMIT)->SetValue("250"); }, "RateLimit", "250"},
        {"threads", [&] { Choose(Threads(), "16"); }, "Threads", "16"},
        {"frequency", [&] { Choose(Frequency(), "every 6 hours"); }, "ScheduleInterval", "21600"},
        {"time", [&] { PickTime(7, 5, 9); }, "ScheduleTime", std::to_string(7 * 3600 + 5 * 60 + 9)},
        {"day", [&] { Click(Day(6)); }, "ScheduleDays", "63"},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        e.edit();
        EXPECT_TRUE(StoredSoon(e.field, e.stored)) << Stored(e.field);
    }
    // Storing edits never starts the job.
    EXPECT_EQ(m_job->runState, RunState::Stopped);

    Reopen();
    EXPECT_EQ(m_page->GetRepositoryText(), wxString::FromUTF8(other));
    EXPECT_EQ(Text(Page::ID_RATE_LIMIT)->GetValue(), "250");
    EXPECT_EQ(Threads()->GetStringSelection(), "16");
    EXPECT_EQ(Frequency()->GetStringSelection(), "every 6 hours");
    int h = -1, m = -1, sec = -1;
    Control<wxTimePickerCtrl>(Page::ID_TIME)->GetTime(&h, &m, &sec);
    // 70509 is 07:05:09 packed as hours × 10000 + minutes × 100 + seconds.
    EXPECT_EQ(h * 10000 + m * 100 + sec, 70509);
    EXPECT_FALSE(Day(6)->GetValue());
    EXPECT_TRUE(Day(5)->GetValue());
}

TEST_F(JobPageTest, AnEditNotYetStoredIsStoredWhenTheApplicationQuits)
{
    Open({{"Repository", Repository()}, {"IsScheduled", "0"}, {"RateLimit", "800"}});
    // SetValue sends a text event, unlike ChangeValue, so the page counts the edit as pending.
    Text(Page::ID_RATE_LIMIT)->SetValue("64");
    EXPECT_TRUE(m_page->HasPendingEdits());
    // No event has run since the edit: the quit itself stores it.
    m_window->QuitApplication();
    m_window = nullptr;
    // The value is stored by the time QuitApplication returns, before the windows are gone.
    EXPECT_EQ(Stored("RateLimit"), "64");
    EXPECT_TRUE(WaitFor([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(5)));
}

TEST_F(JobPageTest, RateLimitTakesDigitsOnly)
{
    Open({{"Repository", Repository()}, {"IsScheduled", "0"}, {"RateLimit", "800"}});
    auto* field = Text(Page::ID_RATE_LIMIT);
    // A text with anything but digits (typed, pasted, or set through the accessibility
    // interface) goes back to the digits it had: never stored as 0.
    for (const char* refused : {"fast", "12kb", "-5", " 7", "1.5", "777f"}) {
        field->SetValue(refused);
        // Each refused text goes back at once to the digits the field held, so no edit becomes
        // pending and the stored value stays 800.
        EXPECT_EQ(field->GetValue(), "800") << refused;
        EXPECT_FALSE(m_page->HasPendingEdits()) << refused;
    }
    EXPECT_EQ(Stored("RateLimit"), "800");
    EXPECT_EQ(m_job->RateLimit, 800);

    field->SetValue("64");
    EXPECT_TRUE(StoredSoon("RateLimit", "64"));
    field->SetValue("fast");
    // The field goes back to 64, the last accepted value, not to the 800 loaded at start.
    EXPECT_EQ(field->GetValue(), "64");

    // Emptied, it is a number being typed: nothing is stored until it is left empty,
    // which means 0.
    field->SetValue("");
    EXPECT_FALSE(m_page->HasPendingEdits());
    // Leaving the field is sent as its focus-loss event. The page then writes 0 into the field and
    // stores it.
    wxFocusEvent left(wxEVT_KILL_FOCUS, field->GetId());
    left.SetEventObject(field);
    field->ProcessWindowEvent(left);
    EXPECT_EQ(field->GetValue(), "0");
    EXPECT_TRUE(StoredSoon("RateLimit", "0"));
}

TEST_F(JobPageTest, AStartedJobKeepsTheSettingsItWasStartedWith)
{
    Open({{"Repository", Repository()}, {"IsScheduled", "1"}, {"ScheduleTime", "0"}, {"ScheduleInterval", "86400"},
          {"ScheduleDays", "127"}, {"Threads", "1"}});
    ASSERT_EQ(m_job->runState, RunState::Waiting);
    const int nextRun = m_job->nextRunTime;
    // The controls are disabled; events that come anyway change nothing.
    Choose(Threads(), "16");
    Choose(Frequency(), "every 2 hours");
    // The job, its next run time and the stored settings all stay as they were.
    EXPECT_FALSE(m_page->HasPendingEdits());
    EXPECT_EQ(m_job->Threads, 1);
    EXPECT_EQ(m_job->ScheduleInterval, 86400);
    EXPECT_EQ(m_job->nextRunTime, nextRun);
    EXPECT_EQ(Stored("Threads"), "1");
    EXPECT_EQ(Stored("ScheduleInterval"), "86400");
}

TEST_F(JobPageTest, ANewFolderLeavesTheJobUnscheduledUntilTheBoxOrStart)
{
    Open({{"Repository", Repository()}, {"IsScheduled", "0"}});
    // Ticking the box stores IsScheduled as 1 before the folder changes.
    Click(ScheduleBox());
    ASSERT_EQ(Stored("IsScheduled"), "1");
    const std::string other = m_root / "home/Pictures";
    m_page->ApplyChosenRepository(wxString::FromUTF8(other));
    EXPECT_TRUE(StoredSoon("Repository", other));
    // Stored as the job now is: a new folder is not backed up on a schedule by itself.
    EXPECT_EQ(Stored("IsScheduled"), "0");
    EXPECT_TRUE(ScheduleBox()->GetValue());
    // A later edit stores the page again, and IsScheduled still stays 0 while the box shows
    // ticked.
    Text(Page::ID_RATE_LIMIT)->SetValue("32");
    EXPECT_TRUE(StoredSoon("RateLimit", "32"));
    EXPECT_EQ(Stored("IsScheduled"), "0");

    // Start is what stores the ticked box and arms the job.
    Click(Start());
    EXPECT_EQ(Stored("IsScheduled"), "1");
    EXPECT_EQ(m_job->runState, RunState::Waiting);
}

TEST_F(JobPageTest, MachineConditionsAreOffForAStoredJobAndOnForANewOne)
{
    Open({{"Repository", Repository()}});
    auto* mains = Control<wxCheckBox>(Page::ID_ONLY_ON_MAINS);
    auto* metered = Control<wxCheckBox>(Page::ID_AVOID_METERED);
    EXPECT_EQ(mains->GetLabel(), "Only on mains power");
    EXPECT_EQ(metered->GetLabel(), "Not on metered networks");
    // A job from before these boxes runs as it always did.
    EXPECT_FALSE(mains->GetValue());
    EXPECT_FALSE(metered->GetValue());
    Click(mains);
    // Each box is stored on its own; ticking one leaves the other at 0.
    EXPECT_TRUE(StoredSoon("OnlyOnMainsPower", "1"));
    EXPECT_EQ(Stored("AvoidMeteredNetworks"), "0");

    // Like the other settings, they are kept while the job is started.
    Click(Start());
    // Started, both boxes are locked with the other settings; stopping opens them again.
    EXPECT_FALSE(mains->IsEnabled());
    EXPECT_FALSE(metered->IsEnabled());
    Click(Start());
    EXPECT_TRUE(mains->IsEnabled());

    m_window->NewJob();
    Page* added = m_window->JobPages().back();
    for (int id : {Page::ID_ONLY_ON_MAINS, Page::ID_AVOID_METERED})
        EXPECT_TRUE(dynamic_cast<wxCheckBox*>(added->FindWindow(id))->GetValue()) << id;
    // A job made now has both boxes ticked on its page and stored at once, under job 2's prefix.
    EXPECT_EQ(GetStringSetting("Job2.OnlyOnMainsPower", "?"), "1");
    EXPECT_EQ(GetStringSetting("Job2.AvoidMeteredNetworks", "?"), "1");
}

TEST_F(JobPageTest, StartOnBatteryAsksAndAWaitingRunGoesWhenMainsPowerComes)
{
    testsupport::WriteFile(Repository() + "/letter.txt", "Dear Bob\n");
    MachineConditions machine{true, false};
    BackupRunServices services;
    // The first field is true for battery power and the second false for metered networks. The
    // lambda returns machine's current value, so the test can change the conditions later.
    services.machineConditions = [&machine] { return machine; };
    // The launch stops at the storage check, with an error box: proof that it went.
    services.refreshAccount = [](std::string& error) { return error = "offline", false; };
    Open({{"Repository", Repository()}, {"OnlyOnMainsPower", "1"}}, 3600, std::move(services));
    testsupport::WriteFile(Repository() + "/.tessellor/preferences",
                           "[{\"storage\": \"" + CurrentAccount::StorageURL() + "\"}]\n");
    // Answers are used in order: Cancel and Wait for the battery question, an empty answer for the
    // first launch error box, Back Up Anyway, then an empty answer for the second error box.
    std::vector<std::string> answers = {"Cancel", "Wait", "", "Back Up Anyway", ""};
    testsupport::MessageBoxAnswerer answerer([&answers](const testsupport::SeenMessageBox&) {
        std::string answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    });
    // Waits until at least count boxes have been seen, since a box may come from a later event
    // rather than from within the click.
    const auto seen = [&answerer](size_t count) { return WaitFor([&] { return answerer.Seen().size() >= count; }); };
    const std::string launched = "Failed to verify the available storage space: offline";

    // Cancel: nothing starts.
    Click(Start());
    ASSERT_TRUE(seen(1));
    EXPECT_EQ(answerer.Seen()[0].text,
              "The computer is on battery power, and this job backs up only on mains power.\n\n"
              "Back up now anyway, or wait for mains power?");
    // Three buttons, matching the three answers the test gives to this question.
    EXPECT_EQ(answerer.Seen()[0].buttons.size(), 3u);
    EXPECT_EQ(m_job->runState, RunState::Stopped);

    // Wait: started, and held with the reason on the page; the scheduler sleeps until the
    // machine changes.
    Click(Start());
    ASSERT_TRUE(seen(2));
    EXPECT_EQ(m_job->runState, RunState::Waiting);
    ASSERT_TRUE(WaitFor([&] { return ShownLabel(m_page, "Backup postponed: on battery power") != nullptr; }));
    // The hold names the battery as its reason, and the page shows it as a shown label.
    EXPECT_EQ(m_job->heldBy, RunHold::OnBattery);
    ASSERT_TRUE(WaitFor([&] { return m_window->SchedulerTimerInterval() > 60000; }));

    // Mains power: it goes at once, and the page no longer says it waits.
    machine = {false, false};
    // Told of the change, the window launches the held job at once. The launch fails at the
    // storage check, so its error box is the third one seen.
    m_window->MachineConditionsChanged();
    ASSERT_TRUE(seen(3));
    EXPECT_EQ(answerer.Seen()[2].text, launched);
    EXPECT_EQ(ShownLabel(m_page, "Backup postponed: on battery power"), nullptr);
    // The failed launch returns the job to stopped.
    ASSERT_TRUE(WaitFor([&] { return m_job->runState == RunState::Stopped; }));

    // Back Up Anyway: it goes on battery.
    machine = {true, false};
    Click(Start());
    // Box 4 is the battery question answered Back Up Anyway, and box 5 is the launch error. The
    // job went without being held.
    ASSERT_TRUE(seen(5));
    EXPECT_EQ(answerer.Seen()[4].text, launched);
    EXPECT_EQ(m_job->heldBy, RunHold::None);
}
