// The real main window over real jobs read from a preferences file.
#include "core/settings.h"
#include "desktop/status_bar.h"
#include "engine/message_dialog.h"
#include "jobpage/backup_window.h"
#include "mainwindow/log_view.h"
#include "mainwindow/logs_tab_art.h"
#include "mainwindow/main_window.h"
#include "mainwindow/rename_dialog.h"
#include "platform/preferences_store.h"
#include "support/dialog_answers.h"
#include "support/test_env.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <map>
#include <sys/stat.h>

namespace {

using testsupport::DialogAnswers;
using testsupport::WaitFor;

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
    void Open(const std::map<std::string, std::string>& preferences)
    {
        std::string text;
        for (const auto& [key, value] : preferences)
            text += key + "=" + platform::PreferencesStore::EscapeValue(value) + "\n";
        testsupport::WriteFile(m_root / "config/meridox/preferences", text, 0600);
        ReloadPreferences();
        m_window = new TSMainWindow("MERIDOX 2.1.3");
    }

    std::vector<wxString> Captions() const
    {
        std::vector<wxString> captions;
        for (size_t i = 0; i < m_window->Notebook()->GetPageCount(); ++i)
            captions.push_back(m_window->Notebook()->GetPageText(i));
        return captions;
    }

    ino_t PreferencesFileId() const
    {
        struct stat info {};
        ::stat((m_root / "config/meridox/preferences").c_str(), &info);
        return info.st_ino;
    }

    TSMainWindow* m_window = nullptr;
};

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
    EXPECT_EQ(Captions(), (std::vector<wxString>{"Photos", "Documents", "new", "Logs"}));
    ASSERT_EQ(m_window->Jobs().size(), 3u);
    ASSERT_EQ(m_window->JobPages().size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(m_window->JobPages()[i]->GetJob(), m_window->Jobs()[i].get());

    // The scheduled job was started: it waits for its time, with the pale dot.
    const Job& scheduled = *m_window->Jobs()[1];
    EXPECT_EQ(scheduled.runState, RunState::Waiting);
    EXPECT_GT(scheduled.nextRunTime, 0);
    EXPECT_TRUE(m_window->Notebook()->GetPageBitmap(1).IsOk());
    EXPECT_FALSE(m_window->Notebook()->GetPageBitmap(0).IsOk());
    EXPECT_EQ(m_window->Jobs()[0]->runState, RunState::Stopped);

    EXPECT_EQ(m_window->StatusBar()->MessageText(), "Ready");
    EXPECT_FALSE(m_window->ErrorWindow()->IsShown());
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
    EXPECT_NE(running.GetGreen(6, 6), waiting.GetGreen(6, 6));
}

TEST_F(MainWindowTest, NewJobGoesBeforeLogsAndIsStored)
{
    Open({});
    ASSERT_EQ(m_window->Jobs().size(), 1u);  // a first start creates job 1
    m_window->NewJob();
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
    DialogAnswers answers([&](wxDialog* dialog) {
        auto* rename = dynamic_cast<RenameDialog*>(dialog);
        if (!rename)
            return static_cast<int>(wxID_CANCEL);
        EXPECT_EQ(rename->GetTitle(), "Rename Job");
        rename->SetText(typed);
        return static_cast<int>(wxID_OK);
    });

    m_window->RenameJob();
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
    EXPECT_EQ(answers.messages.size(), 3u);

    // "Close" changes nothing; on the "Logs" tab there is nothing to rename.
    DialogAnswers cancel([](wxDialog*) { return static_cast<int>(wxID_CANCEL); });
    m_window->RenameJob();
    EXPECT_EQ(m_window->Jobs()[1]->Name, "");
    m_window->Notebook()->SetSelection(m_window->LogsTabIndex());
    m_window->RenameJob();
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
    EXPECT_EQ(answers.messages[0], "Deletion denied: The job to be deleted must be stopped first");
    EXPECT_EQ(m_window->Jobs().size(), 3u);

    // The last job tab: the new last job tab is selected.
    m_window->Notebook()->SetSelection(2);
    m_window->DeleteJob();
    EXPECT_EQ(Captions(), (std::vector<wxString>{"Photos", "Documents", "Logs"}));
    EXPECT_EQ(m_window->Notebook()->GetSelection(), 1);
    EXPECT_EQ(GetStringSetting("Jobs", ""), " 3 1");

    // The first: the job that moved into its place is selected.
    m_window->Notebook()->SetSelection(0);
    m_window->DeleteJob();
    EXPECT_EQ(Captions(), (std::vector<wxString>{"Documents", "Logs"}));
    EXPECT_EQ(m_window->Notebook()->GetSelection(), 0);
    EXPECT_EQ(GetStringSetting("Jobs", ""), " 1");
    EXPECT_EQ(m_window->JobPages().size(), 1u);
    EXPECT_EQ(m_window->JobPages()[0]->GetJob(), m_window->Jobs()[0].get());
    // The deleted jobs' own keys stay.
    EXPECT_EQ(GetStringSetting("Job3.Name", ""), "Photos");

    // The last job is never deleted, even when stopped.
    m_window->StopJob(m_window->JobPages()[0]);
    m_window->DeleteJob();
    EXPECT_EQ(m_window->Jobs().size(), 1u);
    EXPECT_EQ(answers.messages.size(), 1u);
}

TEST_F(MainWindowTest, TabMenuOffersDeleteOnlyWithTwoJobs)
{
    Open({});
    EXPECT_EQ(m_window->CreateTabMenu(m_window->LogsTabIndex()), nullptr);
    auto single = m_window->CreateTabMenu(0);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetMenuItemCount(), 3u);
    EXPECT_EQ(single->FindItemByPosition(0)->GetItemLabel(), "&New Job");
    EXPECT_EQ(single->FindItemByPosition(1)->GetItemLabel(), "&Delete Job");
    EXPECT_EQ(single->FindItemByPosition(2)->GetItemLabel(), "&Rename Job");
    EXPECT_FALSE(single->IsEnabled(TSMainWindow::ID_DELETE_JOB));

    m_window->NewJob();
    m_window->Notebook()->SetSelection(0);
    auto two = m_window->CreateTabMenu(0);
    EXPECT_TRUE(two->IsEnabled(TSMainWindow::ID_DELETE_JOB));
}

TEST_F(MainWindowTest, StartAndStopAWaitingJob)
{
    Open(kThreeJobs);
    TSBackupWindow* page = m_window->JobPages()[0];
    Job& job = *page->GetJob();
    job.retryCount = 2;
    const std::time_t before = std::time(nullptr);
    m_window->StartJob(page);
    EXPECT_EQ(job.runState, RunState::Waiting);
    EXPECT_EQ(job.retryCount, 0);
    EXPECT_GE(job.nextRunTime, before);  // without schedule: now
    EXPECT_LE(job.nextRunTime, std::time(nullptr));
    EXPECT_EQ(m_window->FindJobPage(job), page);

    m_window->StopJob(page);
    EXPECT_EQ(job.runState, RunState::Stopped);
    EXPECT_FALSE(m_window->Notebook()->GetPageBitmap(0).IsOk());

    // A running job without an engine child stays running until its end is handled.
    m_window->SetJobState(job, RunState::Running);
    m_window->StopJob(page);
    EXPECT_EQ(job.runState, RunState::Running);
}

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
    EXPECT_EQ(ClipboardText(), wxString::FromUTF8(rows.Row(0).time + "    first\r\n" + rows.Row(2).time + "    third\r\n"));

    m_window->LogView()->UnselectAll();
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
    EXPECT_TRUE(m_window->LogCommandOutput(output, wxArrayString()));
    const LogRowStore& rows = m_window->LogView()->Rows();
    ASSERT_EQ(rows.Size(), 1u);
    EXPECT_EQ(rows.Row(0).time, "10:11:12.500");
    EXPECT_EQ(rows.Row(0).message, "Repository set to /data");

    // A local time row: "%H:%M:%S.%l".
    m_window->AppendLog("line with\nnewline");
    const std::string& time = rows.Row(1).time;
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
    EXPECT_EQ(m_window->LogView()->ModelRowCount(), 9000u);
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
    auto* model = static_cast<wxDataViewVirtualListModel*>(view->GetModel());
    auto topRow = [&] {
        const wxDataViewItem top = view->GetTopItem();
        return top.IsOk() ? static_cast<int>(model->GetRow(top)) : -1;
    };
    m_window->AppendLog("row 0");
    ASSERT_TRUE(WaitFor([&] { return view->GetCountPerPage() > 0 && topRow() == 0; }));
    for (int i = 1; i < 200; ++i)
        m_window->AppendLog(wxString::Format("row %d", i));
    EXPECT_TRUE(WaitFor([&] { return topRow() + view->GetCountPerPage() >= 199; }))
        << topRow() << " " << view->GetCountPerPage();

    // Scrolled back to the first rows, as with the scroll bar: new rows do not pull the
    // view away.
    gtk_adjustment_set_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view->GtkGetTreeView())), 0);
    ASSERT_TRUE(WaitFor([&] { return topRow() == 0; })) << topRow();
    for (int i = 0; i < 20; ++i)
        m_window->AppendLog("later");
    for (int i = 0; i < 20; ++i)
        wxTheApp->Yield(true);
    EXPECT_EQ(topRow(), 0);
}

TEST_F(MainWindowTest, CloseHidesAndTheWindowStays)
{
    Open({});
    // The X server's map notice must have arrived first: the toolkit takes a late one for
    // a new showing of the window.
    bool mapped = false;
    const gulong handler = g_signal_connect(m_window->GetHandle(), "map-event",
                                            G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer flag) -> gboolean {
                                                *static_cast<bool*>(flag) = true;
                                                return FALSE;
                                            }),
                                            &mapped);
    // The window outlives this body (the last showing below sends a map notice of its
    // own while the window is torn down), the flag does not: the handler goes with it.
    struct Disconnect {
        gpointer widget;
        gulong handler;
        ~Disconnect() { g_signal_handler_disconnect(widget, handler); }
    } disconnect{m_window->GetHandle(), handler};
    m_window->Show();
    ASSERT_TRUE(WaitFor([&] { return mapped; }));
    m_window->Close();
    wxTheApp->Yield(true);
    EXPECT_FALSE(m_window->IsShown());
    EXPECT_FALSE(m_window->IsBeingDeleted());
    EXPECT_NE(wxTopLevelWindows.Find(m_window), nullptr);
    EXPECT_TRUE(m_window->StatusBar() != nullptr);
    // The application's timers still run.
    m_window->ShowAndRaise();
    EXPECT_TRUE(m_window->IsShown());
}

TEST_F(MainWindowTest, VerboseBoxAndErrorWindow)
{
    Open({{"VerboseLogging", "1"}});
    EXPECT_TRUE(m_window->VerboseBox()->GetValue());
    EXPECT_EQ(VerboseOption(), "-d ");

    wxCommandEvent toggle(wxEVT_CHECKBOX, TSMainWindow::ID_VERBOSE);
    toggle.SetInt(0);
    toggle.SetEventObject(m_window->VerboseBox());
    m_window->VerboseBox()->SetValue(false);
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
    m_window->SelectAdjacentTab(-1);
    EXPECT_EQ(m_window->Notebook()->GetSelection(), m_window->LogsTabIndex());
    m_window->SelectAdjacentTab(1);
    EXPECT_EQ(m_window->Notebook()->GetSelection(), 0);
    m_window->SelectAdjacentTab(1);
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
    ASSERT_TRUE(WaitFor([&] {
        strip->Refresh();
        strip->Update();
        return strip->GetPage(last).rect.GetWidth() > 0;
    }));
    const wxRect logs = strip->GetPage(last).rect;
    const wxRect previous = strip->GetPage(last - 1).rect;
    EXPECT_EQ(logs.GetRight() + 1, strip->GetClientSize().GetWidth() - TSLogsTabArt::kRightGap);
    EXPECT_GT(logs.GetLeft(), previous.GetRight() + 1);
}

}  // namespace
