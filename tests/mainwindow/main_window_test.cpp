// The real main window over real jobs read from a preferences file.
#include "core/schedule.h"
#include "core/service_account_writer.h"
#include "core/settings.h"
#include "desktop/status_bar.h"
#include "engine/gui_driver.h"
#include "engine/message_dialog.h"
#include "jobpage/backup_window.h"
#include "mainwindow/log_view.h"
#include "mainwindow/logs_tab_art.h"
#include "mainwindow/main_window.h"
#include "mainwindow/rename_dialog.h"
#include "platform/preferences_store.h"
#include "support/dialog_answers.h"
#include "support/message_box_answerer.h"
#include "support/test_env.h"
#include "support/wait_for.h"
#include "support/window_layout.h"
#include "widgets/modal_dialogs.h"

#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sys/stat.h>
#include <utility>

namespace {

using testsupport::DialogAnswers;
using testsupport::WaitFor;

// Each test writes its own preferences file, builds the window over it, and leaves nothing behind:
// the window is destroyed, and the test waits up to five seconds for every top-level window to go
// before the profile is cleared.
class MainWindowTest : public testsupport::FreshProfile {
protected:
    void TearDown() override
    {
        if (m_window)
            m_window->Destroy();
        WaitFor([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(5));
        ::unsetenv("HTTPS_PROXY");
        FreshProfile::TearDown();
    }

    // Writes the preferences file as a user's machine would have it, then builds the window.
    void Open(const std::map<std::string, std::string>& preferences, BackupRunServices services = {})
    {
        // Each value is escaped as the store expects and the file gets mode 0600;
        // ReloadPreferences must follow the write so that the window reads the new file.
        std::string text;
        for (const auto& [key, value] : preferences)
            text += key + "=" + platform::PreferencesStore::EscapeValue(value) + "\n";
        testsupport::WriteFile(m_root / "config/meridox/preferences", text, 0600);
        ReloadPreferences();
        m_window = new TSMainWindow("MERIDOX 2.1.3", std::move(services));
    }

    std::vector<wxString> Captions() const
    {
        std::vector<wxString> captions;
        for (size_t i = 0; i < m_window->Notebook()->GetPageCount(); ++i)
            captions.push_back(m_window->Notebook()->GetPageText(i));
        return captions;
    }

    // The inode number of the preferences file; a test compares it before and after a step to tell
    // whether the file was written.
    ino_t PreferencesFileId() const
    {
        struct stat info {};
        ::stat((m_root / "config/meridox/preferences").c_str(), &info);
        return info.st_ino;
    }

    TSMainWindow* m_window = nullptr;
};

// "Jobs" gives the order of the tabs: 3, 1, 2. Job 3 has a name. Job 1 has none, so its tab shows
// the repository's last component. Job 2's repository is empty, so its tab reads "new". Only job 1
// is scheduled.
const std::map<std::string, std::string> kThreeJobs = {
    {"Jobs", " 3 1 2"},
    {"Job3.Name", "Photos"},
    {"Job3.Repository", "/home/u/Pictures"},
    {"Job1.Repository", "/home/u/Documents"},
    {"Job1.IsScheduled", "1"},
    {"Job1.ScheduleInterval", "3600"},
    {"Job1.ScheduleDays", "127"},
    {"Job2.Repository", ""},
};

TEST_F(MainWindowTest, TabsInListOrderThenLogs)
{
    Open(kThreeJobs);
    // The job tabs in list order, then Logs.
    EXPECT_EQ(Captions(), (std::vector<wxString>{"Photos", "Documents", "new", "Logs"}));
    ASSERT_EQ(m_window->Jobs().size(), 3u);
    ASSERT_EQ(m_window->JobPages().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_window->JobPages()[i]->GetJob(), m_window->Jobs()[i].get());

    // The scheduled job was started: it waits for its time, with the pale dot.
    const Job& scheduled = *m_window->Jobs()[1];
    EXPECT_EQ(scheduled.runState, RunState::Waiting);
    EXPECT_GT(scheduled.nextRunTime, 0);
    // Only the waiting job's tab has an icon.
    EXPECT_TRUE(m_window->Notebook()->GetPageBitmap(1).IsOk());
    EXPECT_FALSE(m_window->Notebook()->GetPageBitmap(0).IsOk());
    EXPECT_EQ(m_window->Jobs()[0]->runState, RunState::Stopped);

    EXPECT_EQ(m_window->StatusBar()->MessageText(), "Ready");
    EXPECT_FALSE(m_window->ErrorWindow()->IsShown());
    // Building the window does not show it.
    EXPECT_FALSE(m_window->IsShown());
}

TEST_F(MainWindowTest, TabIconsFollowTheRunState)
{
    Open(kThreeJobs);
    Job& job = *m_window->Jobs()[0];
    const struct {
        RunState state;
        bool icon;
    } cases[] = {{RunState::Waiting, true}, {RunState::Running, true}, {RunState::RetryWaiting, true},
                 {RunState::Stopped, false}};
    for (const auto& c : cases) {
        // SetJobState changes the job's state and its tab icon together; of these states, only
        // Stopped removes the icon.
        m_window->SetJobState(job, c.state);
        EXPECT_EQ(job.runState, c.state);
        EXPECT_EQ(m_window->Notebook()->GetPageBitmap(0).IsOk(), c.icon) << static_cast<int>(c.state);
    }
    // Running and retry-waiting share the bright dot, waiting has the pale one.
    m_window->SetJobState(job, RunState::Running);
    const wxImage running = m_window->Notebook()->GetPageBitmap(0).ConvertToImage();
    m_window->SetJobState(job, RunState::Waiting);
    const wxImage waiting = m_window->Notebook()->GetPageBitmap(0).ConvertToImage();
    EXPECT_EQ(running.GetSize(), wxSize(12, 12));
    // The dot is 12 by 12 pixels; the green value of its centre pixel tells the two dots apart.
    EXPECT_NE(running.GetGreen(6, 6), waiting.GetGreen(6, 6));
}

TEST_F(MainWindowTest, NewJobGoesBeforeLogsAndIsStored)
{
    Open({});
    // With no jobs in the file, a first start creates job 1.
    ASSERT_EQ(m_window->Jobs().size(), 1u);  // a first start creates job 1
    m_window->NewJob();
    // The new tab goes before Logs and is selected; its key is the next number, which is stored at
    // once in the Jobs list, and the job has one thread.
    EXPECT_EQ(Captions(), (std::vector<wxString>{"new", "new", "Logs"}));
    EXPECT_EQ(m_window->Notebook()->GetSelection(), 1);
    EXPECT_EQ(m_window->Jobs()[1]->key, "2");
    EXPECT_EQ(GetStringSetting("Jobs", ""), " 1 2");
    EXPECT_EQ(GetStringSetting("Job2.Threads", ""), "1");
}

TEST_F(MainWindowTest, RenameKeepsLeadingBlanksAndWritesOnlyChanges)
{
    Open(kThreeJobs);
    m_window->Notebook()->SetSelection(1);
    wxString typed = "  My Job  ";
    // Answers the rename dialog with the typed text and cancels any other dialog.
    DialogAnswers answers([&](wxDialog* dialog) {
        auto* rename = dynamic_cast<RenameDialog*>(dialog);
        if (!rename)
            return static_cast<int>(wxID_CANCEL);
        EXPECT_EQ(rename->GetTitle(), "Rename Job");
        rename->SetText(typed);
        return static_cast<int>(wxID_OK);
    });

    m_window->RenameJob();
    // Trailing blanks are cut and leading ones kept, in the job, the stored setting and the tab
    // caption alike.
    EXPECT_EQ(m_window->Jobs()[1]->Name, "  My Job");
    EXPECT_EQ(GetStringSetting("Job1.Name", "?"), "  My Job");
    EXPECT_EQ(m_window->Notebook()->GetPageText(1), "  My Job");

    // The same name again (trailing blanks aside): nothing is written.
    const ino_t before = PreferencesFileId();
    typed = "  My Job   ";
    m_window->RenameJob();
    EXPECT_EQ(PreferencesFileId(), before);

    // Blanks alone make an empty name, which falls back to the repository's last component.
    typed = "   ";
    m_window->RenameJob();
    EXPECT_EQ(m_window->Jobs()[1]->Name, "");
    EXPECT_EQ(GetStringSetting("Job1.Name", "?"), "");
    EXPECT_EQ(m_window->Notebook()->GetPageText(1), "Documents");
    // Three rename dialogs were opened and answered.
    EXPECT_EQ(answers.messages.size(), 3u);

    // "Close" changes nothing; on the "Logs" tab there is nothing to rename.
    DialogAnswers cancel([](wxDialog*) { return static_cast<int>(wxID_CANCEL); });
    m_window->RenameJob();
    EXPECT_EQ(m_window->Jobs()[1]->Name, "");
    m_window->Notebook()->SetSelection(m_window->LogsTabIndex());
    m_window->RenameJob();
    // Only the first of the two calls opened a dialog: on the Logs tab, RenameJob shows none.
    EXPECT_EQ(cancel.messages.size(), 1u);
}

TEST_F(MainWindowTest, DeleteSelectsTheNeighbourAndKeepsRunningJobs)
{
    Open(kThreeJobs);
    DialogAnswers answers;

    // Job 1 (second tab) is scheduled and so waiting: refused, nothing changes.
    m_window->Notebook()->SetSelection(1);
    m_window->DeleteJob();
    ASSERT_EQ(answers.messages.size(), 1u);
    // A job that is not stopped cannot be deleted; the refusal comes in a message box and the job
    // list is untouched.
    EXPECT_EQ(answers.messages[0], "Deletion denied: The job to be deleted must be stopped first");
    EXPECT_EQ(m_window->Jobs().size(), 3u);

    // The last job tab: the new last job tab is selected.
    m_window->Notebook()->SetSelection(2);
    m_window->DeleteJob();
    EXPECT_EQ(Captions(), (std::vector<wxString>{"Photos", "Documents", "Logs"}));
    EXPECT_EQ(m_window->Notebook()->GetSelection(), 1);
    // Job 2 leaves the stored list, and the other jobs keep their order.
    EXPECT_EQ(GetStringSetting("Jobs", ""), " 3 1");

    // The first: the job that moved into its place is selected.
    m_window->Notebook()->SetSelection(0);
    m_window->DeleteJob();
    EXPECT_EQ(Captions(), (std::vector<wxString>{"Documents", "Logs"}));
    EXPECT_EQ(m_window->Notebook()->GetSelection(), 0);
    EXPECT_EQ(GetStringSetting("Jobs", ""), " 1");
    EXPECT_EQ(m_window->JobPages().size(), 1u);
    // The page list stays paired with the job list after the deletions.
    EXPECT_EQ(m_window->JobPages()[0]->GetJob(), m_window->Jobs()[0].get());
    // The deleted jobs' own keys stay.
    EXPECT_EQ(GetStringSetting("Job3.Name", ""), "Photos");

    // The last job is never deleted, even when stopped.
    m_window->StopJob(m_window->JobPages()[0]);
    m_window->DeleteJob();
    EXPECT_EQ(m_window->Jobs().size(), 1u);
    // No new message box: with one job left, DeleteJob returns without asking.
    EXPECT_EQ(answers.messages.size(), 1u);
}

TEST_F(MainWindowTest, TabMenuOffersDeleteOnlyWithTwoJobs)
{
    Open({});
    // The Logs tab has no menu.
    EXPECT_EQ(m_window->CreateTabMenu(m_window->LogsTabIndex()), nullptr);
    auto single = m_window->CreateTabMenu(0);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetMenuItemCount(), 3u);
    EXPECT_EQ(single->FindItemByPosition(0)->GetItemLabel(), "&New Job");
    EXPECT_EQ(single->FindItemByPosition(1)->GetItemLabel(), "&Delete Job");
    EXPECT_EQ(single->FindItemByPosition(2)->GetItemLabel(), "&Rename Job");
    // With one job, Delete Job is listed but disabled.
    EXPECT_FALSE(single->IsEnabled(TSMainWindow::ID_DELETE_JOB));

    m_window->NewJob();
    m_window->Notebook()->SetSelection(0);
    auto two = m_window->CreateTabMenu(0);
    EXPECT_TRUE(two->IsEnabled(TSMainWindow::ID_DELETE_JOB));
}

TEST_F(MainWindowTest, TheJobMenuHoldsTheTabMenusCommandsUnderTheSameRules)
{
    Open({});
    wxMenuBar* bar = m_window->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    const int index = bar->FindMenu("Job");
    ASSERT_NE(index, wxNOT_FOUND);
    EXPECT_EQ(bar->GetMenuLabel(static_cast<size_t>(index)), "&Job");
    wxMenu* menu = bar->GetMenu(static_cast<size_t>(index));
    ASSERT_EQ(menu->GetMenuItemCount(), 3u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabel(), "&New Job");
    EXPECT_EQ(menu->FindItemByPosition(1)->GetItemLabel(), "&Delete Job");
    EXPECT_EQ(menu->FindItemByPosition(2)->GetItemLabel(), "&Rename Job");

    struct Case {
        const char* what;
        bool twoJobs;
        bool logsSelected;
        bool deleteEnabled;
        bool renameEnabled;
    };
    // Each case sets up the window, and UpdateUI refreshes the menu's enabled state: Delete needs
    // two jobs and a job tab, Rename needs a job tab, and New is enabled in every case.
    for (const Case& c : {Case{"one job", false, false, false, true}, Case{"two jobs", true, false, true, true},
                          Case{"the Logs tab", true, true, false, false}}) {
        if (c.twoJobs && m_window->Jobs().size() < 2)
            m_window->NewJob();
        m_window->Notebook()->SetSelection(c.logsSelected ? static_cast<size_t>(m_window->LogsTabIndex()) : 0);
        menu->UpdateUI(m_window);
        EXPECT_EQ(menu->IsEnabled(TSMainWindow::ID_DELETE_JOB), c.deleteEnabled) << c.what;
        EXPECT_EQ(menu->IsEnabled(TSMainWindow::ID_RENAME_JOB), c.renameEnabled) << c.what;
        EXPECT_TRUE(menu->IsEnabled(TSMainWindow::ID_NEW_JOB)) << c.what;
    }

    // Chosen from the menu bar, "&New Job" adds a tab before "Logs".
    const size_t jobs = m_window->Jobs().size();
    wxCommandEvent chosen(wxEVT_MENU, TSMainWindow::ID_NEW_JOB);
    // Sent through the window's event handling, as a choice from the menu would be.
    m_window->ProcessWindowEvent(chosen);
    EXPECT_EQ(m_window->Jobs().size(), jobs + 1);
}

TEST_F(MainWindowTest, LayoutNamesTheTabStripAndTheLogView)
{
    Open({});
    m_window->Show();
    // Both are drawn by the toolkit: without a name a screen reader says nothing of them.
    EXPECT_EQ(testsupport::AccessibleName(m_window->Notebook()->GetActiveTabCtrl()), "Jobs");
    EXPECT_EQ(testsupport::AccessibleName(m_window->LogView()), "Log");
    // The log view's rows are read in the view inside its scrolled window.
    auto* scrolled = GTK_WIDGET(m_window->LogView()->GetHandle());
    ASSERT_TRUE(GTK_IS_SCROLLED_WINDOW(scrolled));
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(gtk_bin_get_child(GTK_BIN(scrolled)))), "Log");
    m_window->Notebook()->SetSelection(static_cast<size_t>(m_window->LogsTabIndex()));
    // With the Logs tab showing, no control of the window may be clipped.
    testsupport::ExpectNothingClipped(m_window);
}

TEST_F(MainWindowTest, StartAndStopAWaitingJob)
{
    Open(kThreeJobs);
    TSBackupWindow* page = m_window->JobPages()[0];
    Job& job = *page->GetJob();
    // A retry count left from earlier must be reset by a manual start.
    job.retryCount = 2;
    const std::time_t before = std::time(nullptr);
    m_window->StartJob(page);
    EXPECT_EQ(job.runState, RunState::Waiting);
    EXPECT_EQ(job.retryCount, 0);
    // A job without a schedule starts waiting, with its next run at the current time; the two
    // clock readings bracket that time.
    EXPECT_GE(job.nextRunTime, before);  // without schedule: now
    EXPECT_LE(job.nextRunTime, std::time(nullptr));
    EXPECT_EQ(m_window->FindJobPage(job), page);

    m_window->StopJob(page);
    EXPECT_EQ(job.runState, RunState::Stopped);
    EXPECT_FALSE(m_window->Notebook()->GetPageBitmap(0).IsOk());

    // A running job without an engine child stays running until its end is handled.
    m_window->SetJobState(job, RunState::Running);
    m_window->StopJob(page);
    // StopJob does not move a Running job to Stopped; that waits for the end of its engine run.
    EXPECT_EQ(job.runState, RunState::Running);
}

TEST_F(MainWindowTest, APageBuiltWhenItsTabIsFirstShownShowsItsJobAsItStandsThen)
{
    // Only the first tab's page is built at start. Meanwhile "Photos", started with the
    // window, has gone three days without a backup, and "Music" waits for mains power.
    BackupRunServices services;
    // These conditions make a job that runs only on mains power wait, as on battery.
    services.machineConditions = [] { return MachineConditions{true, false}; };
    Open({{"Jobs", " 1 2 3"}, {"Job1.Name", "Letters"}, {"Job1.Repository", "/home/u/Letters"},
          {"Job2.Name", "Photos"}, {"Job2.Repository", "/home/u/Pictures"}, {"Job2.IsScheduled", "1"},
          {"Job2.ScheduleInterval", "3600"}, {"Job2.ScheduleDays", "127"},
          {"Job2.LastSuccessTime", std::to_string(std::time(nullptr) - 3 * 86400)},
          {"Job3.Name", "Music"}, {"Job3.Repository", "/home/u/Music"}, {"Job3.OnlyOnMainsPower", "1"}},
         std::move(services));
    Job& photos = *m_window->Jobs()[1];
    Job& music = *m_window->Jobs()[2];
    EXPECT_NE(m_window->FindJobPage(*m_window->Jobs()[0]), nullptr);
    // The Photos tab has not been shown, so its page does not exist yet.
    EXPECT_EQ(m_window->FindJobPage(photos), nullptr);
    m_window->Run().StartJob(music);
    ASSERT_TRUE(WaitFor([&] { return music.heldBy == RunHold::OnBattery; }));
    // Starting a job does not build its page.
    EXPECT_EQ(m_window->FindJobPage(music), nullptr);

    m_window->Notebook()->SetSelection(1);
    const TSBackupWindow* page = m_window->FindJobPage(photos);
    ASSERT_NE(page, nullptr);
    // The label is computed when the page is built: three days since the last success, shown in
    // bold.
    EXPECT_TRUE(page->LastBackupText()->GetLabel().EndsWith(wxString::FromUTF8(" · not backed up for 3 days")))
        << page->LastBackupText()->GetLabel();
    EXPECT_EQ(page->LastBackupText()->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    // Both jobs have been started, so their buttons read Stop.
    EXPECT_EQ(page->FindWindow(TSBackupWindow::ID_START)->GetLabel(), "Stop");

    // Moving one tab to the right from Photos shows the Music tab and builds its page.
    m_window->SelectAdjacentTab(1);
    page = m_window->FindJobPage(music);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->HoldLine()->GetLabel(), "Backup postponed: on battery power");
    EXPECT_EQ(page->FindWindow(TSBackupWindow::ID_START)->GetLabel(), "Stop");
}

// Reads text from the clipboard; the result is empty when the clipboard cannot be opened or holds
// no text.
wxString ClipboardText()
{
    wxString text;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data))
            text = data.GetText();
        wxTheClipboard->Close();
    }
    return text;
}

TEST_F(MainWindowTest, CopiesSelectedRowsOrAll)
{
    Open({});
    m_window->AppendLog("first");
    m_window->AppendLog("second");
    m_window->AppendLog("third");
    const LogRowStore& rows = m_window->LogView()->Rows();
    ASSERT_EQ(rows.Size(), 3u);

    m_window->LogView()->SelectRows({0, 2});
    m_window->CopyLogToClipboard();
    // Only the selected rows are copied, in the same format as LogRowStore::CopyText.
    EXPECT_EQ(ClipboardText(), wxString::FromUTF8(rows.Row(0).time + "    first\r\n" + rows.Row(2).time + "    third\r\n"));

    m_window->LogView()->UnselectAll();
    // With nothing selected, every row is copied.
    m_window->CopyLogToClipboard();
    wxString all;
    for (size_t i = 0; i < rows.Size(); ++i)
        all += wxString::FromUTF8(rows.Row(i).time + "    " + rows.Row(i).message + "\r\n");
    EXPECT_EQ(ClipboardText(), all);

    m_window->ClearLog();
    EXPECT_EQ(m_window->LogView()->RowCount(), 0u);
}

TEST_F(MainWindowTest, LogRowsTimesAndLimit)
{
    Open({});
    wxArrayString output;
    output.push_back("2024-01-02 10:11:12.5 INFO REPOSITORY_SET Repository set to /data");
    // An engine line is parsed: its date goes, its time is padded to milliseconds (12.5 becomes
    // 12.500), and the message keeps only the text after the level and the code. True means no
    // error was found.
    EXPECT_TRUE(m_window->LogCommandOutput(output, wxArrayString()));
    const LogRowStore& rows = m_window->LogView()->Rows();
    ASSERT_EQ(rows.Size(), 1u);
    EXPECT_EQ(rows.Row(0).time, "10:11:12.500");
    EXPECT_EQ(rows.Row(0).message, "Repository set to /data");

    // A local time row: "%H:%M:%S.%l".
    m_window->AppendLog("line with\nnewline");
    const std::string& time = rows.Row(1).time;
    // Local time as HH:MM:SS.mmm: 12 characters, with a colon at index 2 and a dot at index 8.
    ASSERT_EQ(time.size(), 12u);
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[8], '.');
    EXPECT_EQ(rows.Row(1).message, "line with\nnewline");

    m_window->ClearLog();
    for (int i = 1; i <= 10001; ++i)
        m_window->AppendLog(wxString::Format("row %d", i));
    ASSERT_EQ(rows.Size(), 9000u);
    EXPECT_EQ(rows.Row(0).message, "row 1002");
    EXPECT_EQ(rows.Row(8999).message, "row 10001");
    // The view's model is kept at the trimmed size as well.
    EXPECT_EQ(m_window->LogView()->ModelRowCount(), 9000u);
}

TEST_F(MainWindowTest, AMessageOfSeveralLinesIsShownWhole)
{
    Open({});
    m_window->AppendLog("one line");
    m_window->AppendLog("first of two lines\nsecond of two lines");
    m_window->Show();
    m_window->Notebook()->SetSelection(static_cast<size_t>(m_window->LogsTabIndex()));
    GtkTreeView* tree = GTK_TREE_VIEW(m_window->LogView()->GtkGetTreeView());
    // Column 1 is the message column.
    GtkTreeViewColumn* message = gtk_tree_view_get_column(tree, 1);
    const auto rowHeight = [&](int row) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        GdkRectangle area{};
        gtk_tree_view_get_cell_area(tree, path, message, &area);
        gtk_tree_path_free(path);
        return area.height;
    };
    // The view must be mapped and the first row laid out before any height means anything.
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(tree)) && rowHeight(0) > 0; }));
    // Two lines of text and one row's padding: well over the height of a row of one line.
    EXPECT_TRUE(WaitFor([&] { return 2 * rowHeight(1) >= 3 * rowHeight(0); })) << rowHeight(1) << " " << rowHeight(0);
}

TEST_F(MainWindowTest, NothingTicksWhileNothingIsDue)
{
    // Nothing started: no timer wakes the application up.
    Open({{"Jobs", " 1"}, {"Job1.Repository", "/home/u/Documents"}});
    // The optional interval is empty and the status bar has no timer armed.
    ASSERT_TRUE(WaitFor([&] { return !m_window->SchedulerTimerInterval() && !m_window->StatusBar()->TimerArmed(); }));
    m_window->Destroy();
    WaitFor([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(5));

    // A job scheduled hours ahead: hidden, the scheduler looks again in five minutes at
    // the most; with the window on screen its countdown moves every second.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Seconds after midnight of three hours from now, minutes kept; at 22:40 this gives 1 × 3600 +
    // 40 × 60 = 6000, which puts the next run hours away.
    const int inThreeHours = ((local.tm_hour + 3) % 24) * 3600 + local.tm_min * 60;
    Open({{"Jobs", " 1"}, {"Job1.Repository", "/home/u/Documents"}, {"Job1.IsScheduled", "1"},
          {"Job1.ScheduleTime", std::to_string(inThreeHours)}, {"Job1.ScheduleInterval", "86400"},
          {"Job1.ScheduleDays", "127"}});
    ASSERT_TRUE(WaitFor([&] { return m_window->SchedulerTimerInterval() && *m_window->SchedulerTimerInterval() > 1000; }));
    // While the window is hidden, ticks come more than a second apart and at most 300000 ms apart.
    EXPECT_LE(*m_window->SchedulerTimerInterval(), 300000);
    m_window->Show();
    ASSERT_TRUE(WaitFor([&] { return m_window->SchedulerTimerInterval() && *m_window->SchedulerTimerInterval() <= 1000; }));
    EXPECT_TRUE(WaitFor([&] {
        return m_window->StatusBar()->MessageText().StartsWith("Next backup of /home/u/Documents in ");
    }));
    m_window->Hide();
    // Hidden again, the interval goes back above a second.
    EXPECT_TRUE(WaitFor([&] { return m_window->SchedulerTimerInterval() && *m_window->SchedulerTimerInterval() > 1000; }));
}

TEST_F(MainWindowTest, CommandOutputErrorGoesToTheErrorBox)
{
    Open({});
    DialogAnswers answers;
    wxArrayString output;
    output.push_back("2024-01-02 10:11:12.5 INFO A_B before");
    output.push_back("2024-01-02 10:11:12.6 ERROR STORAGE_FAIL cannot reach the storage");
    output.push_back("2024-01-02 10:11:12.7 INFO A_B after");
    bool busyClosed = false;
    // An ERROR line makes LogCommandOutput return false and call the callback it was given; the
    // error goes to a box, the row before it is logged, and the row after it is not.
    EXPECT_FALSE(m_window->LogCommandOutput(output, wxArrayString(), [&] { busyClosed = true; }));
    EXPECT_TRUE(busyClosed);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0], "MERIDOX Error: ERROR cannot reach the storage");
    ASSERT_EQ(m_window->LogView()->RowCount(), 1u);
    EXPECT_EQ(m_window->LogView()->Rows().Row(0).message, "before");
}

TEST_F(MainWindowTest, MessageColumnFitsTheWidestEntry)
{
    Open({});
    // With no rows, the width is the header's. It grows with the widest message, stays put when a
    // narrower message follows, and goes back to the header's width when the log is cleared.
    const int header = m_window->LogView()->MessageColumnWidth();
    m_window->AppendLog("short");
    const int shortWidth = m_window->LogView()->MessageColumnWidth();
    m_window->AppendLog(wxString('w', 300));
    const int wide = m_window->LogView()->MessageColumnWidth();
    EXPECT_GT(wide, shortWidth);
    EXPECT_GE(shortWidth, header);
    m_window->AppendLog("short again");
    EXPECT_EQ(m_window->LogView()->MessageColumnWidth(), wide);
    m_window->ClearLog();
    EXPECT_EQ(m_window->LogView()->MessageColumnWidth(), header);
}

TEST_F(MainWindowTest, NewRowsComeIntoSightUnlessTheUserScrolledBack)
{
    Open({});
    m_window->Show();
    m_window->Notebook()->SetSelection(m_window->LogsTabIndex());
    TSLogView* view = m_window->LogView();
    // The model is a virtual list, so an item maps back to its row number.
    auto* model = static_cast<wxDataViewVirtualListModel*>(view->GetModel());
    auto topRow = [&] {
        const wxDataViewItem top = view->GetTopItem();
        return top.IsOk() ? static_cast<int>(model->GetRow(top)) : -1;
    };
    m_window->AppendLog("row 0");
    ASSERT_TRUE(WaitFor([&] { return view->GetCountPerPage() > 0 && topRow() == 0; }));
    for (int i = 1; i < 200; ++i)
        m_window->AppendLog(wxString::Format("row %d", i));
    // The view follows the end: the last of the 200 rows is within the page.
    EXPECT_TRUE(WaitFor([&] { return topRow() + view->GetCountPerPage() >= 199; }))
        << topRow() << " " << view->GetCountPerPage();

    // Scrolled back to the first rows, as with the scroll bar: new rows do not pull the
    // view away.
    gtk_adjustment_set_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view->GtkGetTreeView())), 0);
    ASSERT_TRUE(WaitFor([&] { return topRow() == 0; })) << topRow();
    for (int i = 0; i < 20; ++i)
        m_window->AppendLog("later");
    // Gives the toolkit time to handle the appends, so that any scroll it would make has happened
    // before the check.
    for (int i = 0; i < 20; ++i)
        wxTheApp->Yield(true);
    EXPECT_EQ(topRow(), 0);
}

TEST_F(MainWindowTest, AFloodOfRowsKeepsTheViewInStepAndTheReadersPlace)
{
    Open({});
    m_window->Show();
    m_window->Notebook()->SetSelection(m_window->LogsTabIndex());
    TSLogView* view = m_window->LogView();
    auto* model = static_cast<wxDataViewVirtualListModel*>(view->GetModel());
    const auto shownText = [&](unsigned int row) {
        wxVariant value;
        model->GetValueByRow(value, row, 1);
        return value.GetString().utf8_string();
    };
    const auto topRow = [&] {
        const wxDataViewItem top = view->GetTopItem();
        return top.IsOk() ? static_cast<int>(model->GetRow(top)) : -1;
    };
    // Builds rows numbered from first, all with the same time.
    const auto batch = [](int first, int count) {
        std::vector<LogLine> rows;
        for (int i = first; i < first + count; ++i)
            rows.push_back({"10:00:00.000", "row " + std::to_string(i)});
        return rows;
    };

    // More rows at once than the view holds: the newest are in sight at once, the older
    // ones join them on the next turns of the loop.
    std::vector<LogLine> rows = batch(0, 20000);
    view->AddRows(rows);
    // The store keeps the newest 9000 rows (11000 to 19999), but the model takes only part of them
    // at once, the newest included.
    ASSERT_EQ(view->RowCount(), 9000u);
    EXPECT_LT(view->ModelRowCount(), 9000u);
    EXPECT_EQ(shownText(view->ModelRowCount() - 1), "row 19999");
    ASSERT_TRUE(WaitFor([&] { return view->ModelRowCount() == 9000u; }));
    // Once the model holds all 9000 rows, its first row is row 11000.
    EXPECT_EQ(shownText(0), "row 11000");
    EXPECT_EQ(shownText(8999), "row 19999");
    EXPECT_TRUE(WaitFor([&] { return topRow() + view->GetCountPerPage() >= 8999; })) << topRow();

    // A user who selected a row and scrolled back to read keeps both while the oldest rows
    // go under new output.
    view->SelectRows({4000});
    // Index 4000 holds row 15000, since the store starts at 11000.
    ASSERT_EQ(view->Rows().Row(4000).message, "row 15000");
    view->EnsureVisible(model->GetItem(3990));
    // After EnsureVisible brings row 3990 into sight, this moves the scroll position one unit up,
    // as a user's scroll would.
    gtk_adjustment_set_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view->GtkGetTreeView())),
                             gtk_adjustment_get_value(gtk_scrollable_get_vadjustment(
                                 GTK_SCROLLABLE(view->GtkGetTreeView()))) -
                                 1.0);
    ASSERT_TRUE(WaitFor([&] { return topRow() >= 0 && topRow() < 8000; })) << topRow();
    const std::string reading = shownText(static_cast<unsigned int>(topRow()));
    // 1500 more rows take the store to 10500, above its 10000 limit, so it trims back to 9000
    // (rows 12500 to 21499); row 15000 moves from index 4000 to index 2500 but stays selected.
    rows = batch(20000, 1500);
    view->AddRows(rows);
    ASSERT_EQ(view->RowCount(), 9000u);
    EXPECT_EQ(view->ModelRowCount(), 9000u);
    const std::vector<std::size_t> selected = view->SelectedRows();
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(view->Rows().Row(selected[0]).message, "row 15000");
    // The row at the top of the view is still the one the reader had there.
    EXPECT_TRUE(WaitFor([&] { return topRow() >= 0 && shownText(static_cast<unsigned int>(topRow())) == reading; }))
        << reading << " / " << (topRow() >= 0 ? shownText(static_cast<unsigned int>(topRow())) : "");
}

TEST_F(MainWindowTest, CloseHidesAndTheWindowStays)
{
    // The test display has no tray: with a job scheduled, the first close asks whether to
    // keep running in the background, and "Keep Running" hides the window.
    Open({{"Jobs", "1"}, {"Job1.Name", "Daily"}, {"Job1.IsScheduled", "1"}, {"Job1.ScheduleInterval", "86400"},
          {"Job1.ScheduleDays", "127"}});
    // The scheduled job is not stopped, which is what makes the first close ask.
    ASSERT_NE(m_window->Jobs()[0]->runState, RunState::Stopped);
    std::vector<testsupport::SeenMessageBox> asked;
    testsupport::MessageBoxAnswerer answerer([&](const testsupport::SeenMessageBox& box) {
        asked.push_back(box);
        return std::string("Keep Running");
    });
    // The X server's map notice must have arrived first: the toolkit takes a late one for
    // a new showing of the window.
    bool mapped = false;
    // Sets the flag when the window's map-event arrives; returning FALSE lets the toolkit's own
    // handling go on.
    const gulong handler = g_signal_connect(m_window->GetHandle(), "map-event",
                                            G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer flag) -> gboolean {
                                                *static_cast<bool*>(flag) = true;
                                                return FALSE;
                                            }),
                                            &mapped);
    // The window outlives this body (the last showing below sends a map notice of its
    // own while the window is torn down), the flag does not: the handler goes with it.
    struct Disconnect {
        // Disconnects the handler when the test body ends, before the flag it points at goes out
        // of scope.
        gpointer widget;
        gulong handler;
        ~Disconnect() { g_signal_handler_disconnect(widget, handler); }
    } disconnect{m_window->GetHandle(), handler};
    m_window->Show();
    ASSERT_TRUE(WaitFor([&] { return mapped; }));
    m_window->Close();
    // Runs pending events, so that the close request and its question are handled.
    wxTheApp->Yield(true);
    EXPECT_FALSE(m_window->IsShown());
    EXPECT_FALSE(m_window->IsBeingDeleted());
    // Still listed among the top-level windows: hidden, not destroyed.
    EXPECT_NE(wxTopLevelWindows.Find(m_window), nullptr);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Close MERIDOX");
    // Asked once: the next close hides without a question.
    mapped = false;
    m_window->Show();
    ASSERT_TRUE(WaitFor([&] { return mapped; }));
    m_window->Close();
    wxTheApp->Yield(true);
    EXPECT_FALSE(m_window->IsShown());
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(m_window->StatusBar() != nullptr);
    // The application's timers still run.
    m_window->ShowAndRaise();
    EXPECT_TRUE(m_window->IsShown());
}

TEST_F(MainWindowTest, VerboseBoxAndErrorWindow)
{
    Open({{"VerboseLogging", "1"}});
    EXPECT_TRUE(m_window->VerboseBox()->GetValue());
    // The stored setting ticks the box and turns on the engine's debug option.
    EXPECT_EQ(VerboseOption(), "-d ");

    wxCommandEvent toggle(wxEVT_CHECKBOX, TSMainWindow::ID_VERBOSE);
    toggle.SetInt(0);
    toggle.SetEventObject(m_window->VerboseBox());
    m_window->VerboseBox()->SetValue(false);
    // The event goes to the box's handler as a click would; unticking clears the option and stores
    // 0.
    m_window->VerboseBox()->GetEventHandler()->ProcessEvent(toggle);
    EXPECT_EQ(VerboseOption(), "");
    EXPECT_EQ(GetIntSetting("VerboseLogging", 9), 0);

    // "Ok" in the error window puts the tray back to idle.
    m_window->StatusBar()->SetIconState(TrayIconState::Error);
    auto* ok = dynamic_cast<wxButton*>(m_window->ErrorWindow()->FindWindow(wxID_OK));
    ASSERT_NE(ok, nullptr);
    wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
    press.SetEventObject(ok);
    ok->GetEventHandler()->ProcessEvent(press);
    EXPECT_EQ(m_window->StatusBar()->GetIconState(), TrayIconState::Idle);
}

TEST_F(MainWindowTest, KeyboardMovesBetweenTabsRoundTheEnd)
{
    Open(kThreeJobs);
    m_window->Notebook()->SetSelection(0);
    // Moving left from the first tab wraps round to Logs, and moving right from Logs wraps round
    // to the first tab.
    m_window->SelectAdjacentTab(-1);
    EXPECT_EQ(m_window->Notebook()->GetSelection(), m_window->LogsTabIndex());
    m_window->SelectAdjacentTab(1);
    EXPECT_EQ(m_window->Notebook()->GetSelection(), 0);
    m_window->SelectAdjacentTab(1);
    EXPECT_EQ(m_window->Notebook()->GetSelection(), 1);

    // Ctrl+PageUp and Ctrl+PageDown pressed on a control of a page, which keeps its other
    // events to itself; other keys are the control's.
    const auto press = [&](wxWindow* focus, int key, int modifiers) {
        // Returns whether the event was passed on: the two tab keys are consumed, and other keys
        // are skipped on to the control.
        wxKeyEvent hook(wxEVT_CHAR_HOOK);
        hook.m_keyCode = key;
        hook.SetControlDown((modifiers & wxMOD_CONTROL) != 0);
        hook.SetEventObject(focus);
        focus->GetEventHandler()->ProcessEvent(hook);
        return hook.GetSkipped();
    };
    // A button on the selected page (index 1) stands for the focused control.
    wxWindow* control = m_window->JobPages()[1]->BackUpNowButton();
    EXPECT_FALSE(press(control, WXK_PAGEUP, wxMOD_CONTROL));
    EXPECT_EQ(m_window->Notebook()->GetSelection(), 0);
    EXPECT_FALSE(press(control, WXK_PAGEDOWN, wxMOD_CONTROL));
    EXPECT_EQ(m_window->Notebook()->GetSelection(), 1);
    EXPECT_TRUE(press(control, 'A', wxMOD_NONE));
    EXPECT_EQ(m_window->Notebook()->GetSelection(), 1);
}

wxAuiTabCtrl* FindTabStrip(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* strip = dynamic_cast<wxAuiTabCtrl*>(child))
            return strip;
        if (auto* found = FindTabStrip(child))
            return found;
    }
    return nullptr;
}

TEST_F(MainWindowTest, LogsTabStandsAtTheRightEndWhenTheTabsFit)
{
    Open(kThreeJobs);
    m_window->Show();
    wxAuiTabCtrl* strip = FindTabStrip(m_window->Notebook());
    ASSERT_NE(strip, nullptr);
    const size_t last = strip->GetPageCount() - 1;
    // Repaints until the tab rectangles are laid out; a zero width means they are not laid out
    // yet.
    ASSERT_TRUE(WaitFor([&] {
        strip->Refresh();
        strip->Update();
        return strip->GetPage(last).rect.GetWidth() > 0;
    }));
    const wxRect logs = strip->GetPage(last).rect;
    const wxRect previous = strip->GetPage(last - 1).rect;
    // Logs ends kRightGap pixels from the strip's right edge, and a space is left between it and
    // the last job tab.
    EXPECT_EQ(logs.GetRight() + 1, strip->GetClientSize().GetWidth() - TSLogsTabArt::kRightGap);
    EXPECT_GT(logs.GetLeft(), previous.GetRight() + 1);
}

// The messages of the log view's rows, oldest first.
std::vector<std::string> LogMessages(const TSMainWindow& window)
{
    std::vector<std::string> messages;
    const LogRowStore& rows = window.LogView()->Rows();
    for (std::size_t i = 0; i < rows.Size(); ++i)
        messages.push_back(rows.Row(i).message);
    return messages;
}

// Settings messages go to the window as the application passes them, while the object lives.
class SettingsMessagesToWindow {
public:
    explicit SettingsMessagesToWindow(TSMainWindow* window)
    {
        // The handler keeps the window pointer, so this object must go before the window does.
        SetSettingsMessageHandler([window](const SettingsMessage& m) { window->ShowSettingsMessage(m); });
    }
    // An empty handler stops further messages from reaching the window.
    ~SettingsMessagesToWindow() { SetSettingsMessageHandler({}); }
};

TEST_F(MainWindowTest, ChangeOfUserAppliesTheNewAccountToEveryJobAtOnce)
{
    ServiceAccount old;
    old.defaults.frequency = 1800;
    old.defaults.pruneOlderThan = 30;
    old.defaults.emailServer = "mail.old.example";
    old.defaults.emailPort = 25;
    old.defaults.emailTo = "old@example.com";
    // The account set before the window opens gives the jobs their first defaults.
    CurrentAccount::Replace(old);
    Open({{"Jobs", " 1 2"},
          {"Job1.Repository", "/home/u/Documents"}, {"Job1.IsScheduled", "1"}, {"Job1.ScheduleTime", "0"},
          {"Job1.ScheduleInterval", "86400"}, {"Job1.ScheduleDays", "127"},
          {"Job2.Repository", "/home/u/Pictures"}, {"Job2.ScheduleInterval", "86400"}, {"Job2.ScheduleDays", "127"}});
    Job& waiting = *m_window->Jobs()[0];
    Job& stopped = *m_window->Jobs()[1];
    ASSERT_EQ(waiting.runState, RunState::Waiting);
    ASSERT_EQ(stopped.runState, RunState::Stopped);
    EXPECT_EQ(waiting.EmailTo, "old@example.com");

    ServiceAccount next;
    next.defaults.frequency = 7200;
    next.defaults.pruneOlderThan = 90;
    next.defaults.emailServer = "mail.new.example";
    next.defaults.emailPort = 587;
    next.defaults.emailUsername = "reports";
    next.defaults.emailFrom = "backup@new.example";
    next.defaults.emailTo = "new@example.com";
    next.defaults.emailSubject = "New report";
    CurrentAccount::Replace(next);
    // Copies the waiting job with the new interval and computes its next run before and after
    // ApplyAccountToJobs; the job's own value must equal one of the two, since the result can
    // depend on when it is computed.
    Job expected = waiting;
    expected.ScheduleInterval = 7200;
    ComputeNextRun(expected, false);
    const int before = expected.nextRunTime;
    m_window->ApplyAccountToJobs();
    ComputeNextRun(expected, false);

    for (Job* job : {&waiting, &stopped}) {
        SCOPED_TRACE(job->key);
        EXPECT_EQ(job->ScheduleInterval, 7200);
        // The account's server and port are joined into one smtp URL.
        EXPECT_EQ(job->EmailServer, "smtp://mail.new.example:587");
        EXPECT_EQ(job->EmailUser, "reports");
        EXPECT_EQ(job->EmailTo, "new@example.com");
        EXPECT_EQ(job->PruneAge1, 90);
        // Stored at once, not at the next save of a page.
        const std::string prefix = "Job" + job->key + ".";
        EXPECT_EQ(GetStringSetting(prefix + "ScheduleInterval", ""), "7200");
        EXPECT_EQ(GetStringSetting(prefix + "EmailTo", ""), "new@example.com");
        EXPECT_EQ(GetStringSetting(prefix + "EmailServer", ""), "smtp://mail.new.example:587");
        EXPECT_EQ(GetStringSetting(prefix + "PruneAge1", ""), "90");
    }
    // The waiting job's next run follows its schedule as it now is; the stopped one has none.
    EXPECT_EQ(waiting.runState, RunState::Waiting);
    EXPECT_TRUE(waiting.nextRunTime == before || waiting.nextRunTime == expected.nextRunTime) << waiting.nextRunTime;
    // A stopped job keeps no next run time.
    EXPECT_EQ(stopped.nextRunTime, 0);
    // The pages show the new account's rule.
    for (TSBackupWindow* page : m_window->JobPages()) {
        auto* age = dynamic_cast<wxTextCtrl*>(page->FindWindow(TSBackupWindow::ID_PRUNE_AGE1));
        ASSERT_NE(age, nullptr);
        EXPECT_EQ(age->GetValue(), "90");
    }
    // Puts back an empty account, so that later tests start without these defaults.
    CurrentAccount::Replace(ServiceAccount{});
}

TEST_F(MainWindowTest, AFailingPreferencesFileIsToldOnceInABoxAndTheLog)
{
    Open(kThreeJobs);
    SettingsMessagesToWindow toWindow(m_window);
    testsupport::MessageBoxAnswerer boxes;
    const std::string path = m_root / "config/meridox/preferences";
    ::chmod(path.c_str(), 0444);
    const std::string failure = "Failed to save the settings: " + path + ": the file is read-only";
    // Counts the log rows that equal the failure text.
    auto failures = [&] {
        const auto messages = LogMessages(*m_window);
        return std::count(messages.begin(), messages.end(), failure);
    };

    // Job 3 ("Photos") is stopped: its page takes edits.
    auto* rateLimit = dynamic_cast<wxTextCtrl*>(m_window->JobPages()[0]->FindWindow(TSBackupWindow::ID_RATE_LIMIT));
    ASSERT_NE(rateLimit, nullptr);
    // An edit on the stopped job's page is saved, and the save fails.
    rateLimit->SetValue("64");
    ASSERT_TRUE(WaitFor([&] { return boxes.Seen().size() == 1; }));
    EXPECT_EQ(boxes.Seen()[0].title, "MERIDOX Error");
    EXPECT_EQ(boxes.Seen()[0].text, failure);
    EXPECT_EQ(failures(), 1);

    // The disk still refuses: no second box, no second row.
    rateLimit->SetValue("65");
    ASSERT_TRUE(WaitFor([&] { return !m_window->JobPages()[0]->HasPendingEdits(); }));
    // The value is held in the settings even though the file refused it.
    EXPECT_EQ(GetStringSetting("Job3.RateLimit", ""), "65");
    EXPECT_EQ(failures(), 1);

    // Writable again: the next save stores it all, and the log says so.
    ::chmod(path.c_str(), 0600);
    rateLimit->SetValue("66");
    // Polls the file until the next save has written the new value.
    ASSERT_TRUE(WaitFor([&] { return testsupport::ReadFile(path).find("Job3.RateLimit=66\n") != std::string::npos; }));
    const auto messages = LogMessages(*m_window);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "The settings are saved again to " + path + "."),
              messages.end());
    // Still one box: the recovery is told in the log only.
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

TEST_F(MainWindowTest, APreferencesFileKeptAsideAtStartIsToldInABoxAndTheLog)
{
    const std::string path = m_root / "config/meridox/preferences";
    // The line with a control byte is not a setting, which makes the whole file unreadable at
    // start.
    testsupport::WriteFile(path, "Jobs= 1 2\nJob1.Repository=/home/u/Documents\n\x01 not a setting\n");
    ReloadPreferences();
    m_window = new TSMainWindow("MERIDOX 2.1.3");
    testsupport::MessageBoxAnswerer boxes;
    // The application hands the messages over once its window is up.
    SettingsMessagesToWindow toWindow(m_window);
    ASSERT_TRUE(WaitFor([&] { return boxes.Seen().size() == 1; }));
    const std::string& told = boxes.Seen()[0].text;
    EXPECT_EQ(told.rfind("The preferences file " + path + " could not be read; it was kept as " + path + ".corrupt-", 0),
              0u)
        << told;
    const auto messages = LogMessages(*m_window);
    EXPECT_NE(std::find(messages.begin(), messages.end(), told), messages.end());
    // The jobs of the old file are where the box says, not written over by the new one.
    const std::string aside = told.substr(told.find(" kept as ") + 9, told.find(" and default") - told.find(" kept as ") - 9);
    EXPECT_EQ(testsupport::ReadFile(aside), "Jobs= 1 2\nJob1.Repository=/home/u/Documents\n\x01 not a setting\n");
    // The window starts with a single job instead of the two in the kept file.
    EXPECT_EQ(m_window->Jobs().size(), 1u);
}

}  // namespace

namespace {

// "&Quit" from the tray while a dialog is open over the window: the dialog ends, the code
// that opened it returns with the window still there, and only then the window goes.
class QuitWhileADialogIsOpen : public MainWindowTest {
protected:
    // Runs `open` (which shows a modal dialog and returns once it has closed), quitting
    // from the tray as soon as a dialog is up.
    void QuitDuring(const std::function<void()>& open, const std::function<bool()>& dialogUp)
    {
        // Becomes null when the window is destroyed, so the test can tell when it has gone.
        wxWeakRef<TSMainWindow> window(m_window);
        bool quitAsked = false;
        // The step returns false while no dialog is up; the first time it sees one, it quits from
        // the tray and returns true.
        enginetest::StepDriver driver({[&] {
            if (!dialogUp())
                return false;
            // Calls QuitApplication through the window's TrayActions side, as the tray would.
            static_cast<TrayActions*>(m_window)->QuitApplication();
            return quitAsked = true;
        }});
        open();
        EXPECT_TRUE(quitAsked);
        // Back from the dialog: the window is still there for the code that opened it.
        EXPECT_TRUE(window);
        ASSERT_TRUE(WaitFor([&] { return !window; }, std::chrono::seconds(10)));
        // Already gone, so TearDown must not destroy it again.
        m_window = nullptr;
        EXPECT_FALSE(AnyModalDialogOpen());
    }
};

TEST_F(QuitWhileADialogIsOpen, AToolkitDialogIsClosed)
{
    Open(kThreeJobs);
    QuitDuring([this] { m_window->RenameJob(); },
               [] {
                   // Looks for a RenameDialog that is shown modally among the top-level windows.
                   for (wxWindow* top : wxTopLevelWindows)
                       if (auto* dialog = dynamic_cast<RenameDialog*>(top); dialog && dialog->IsModal())
                           return true;
                   return false;
               });
}

TEST_F(QuitWhileADialogIsOpen, ANativeMessageBoxIsAnswered)
{
    Open(kThreeJobs);
    // Job 1 is scheduled, so deleting it is refused in a message box.
    m_window->Notebook()->SetSelection(1);
    ASSERT_NE(m_window->Jobs()[1]->runState, RunState::Stopped);
    QuitDuring([this] { m_window->DeleteJob(); },
               [] {
                   bool shown = false;
                   // The message box is a GTK dialog, so the search runs over GTK's own top-level
                   // windows for a visible message dialog, and frees the list afterwards.
                   GList* windows = gtk_window_list_toplevels();
                   for (GList* item = windows; item; item = item->next)
                       shown = shown || (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)));
                   g_list_free(windows);
                   return shown;
               });
}

}  // namespace
