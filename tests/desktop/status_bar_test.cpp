// The status bar and the tray icon of a real main window, on an injected clock.
#include "core/settings.h"
#include "desktop/login_item.h"
#include "desktop/status_bar.h"
#include "desktop/task_bar_icon.h"
#include "mainwindow/main_window.h"
#include "support/test_env.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <wx/gauge.h>
#include <wx/menu.h>

#include <gtk/gtk.h>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
using testsupport::WaitFor;
using Clock = TSStatusBar::Clock;

class StatusBarTest : public testsupport::FreshProfile {
protected:
    void SetUp() override
    {
        FreshProfile::SetUp();
        m_window = new TSMainWindow("MERIDOX 2.1.3");
        m_bar = m_window->StatusBar();
        m_bar->SetClock([this] { return m_now; });
    }
    void TearDown() override
    {
        if (m_window)
            m_window->Destroy();
        WaitFor([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(5));
        FreshProfile::TearDown();
    }

    // Chooses the entry of a freshly built tray menu as a click would: through the menu
    // item itself (a check item changes its mark first).
    void MenuCommand(const wxString& label)
    {
        std::unique_ptr<wxMenu> menu(m_bar->TrayIcon()->CreatePopupMenu());
        Activate(menu.get(), label);
    }
    static void Activate(wxMenu* menu, const wxString& label)
    {
        wxMenuItem* item = menu->FindItem(menu->FindItem(label));
        ASSERT_NE(item, nullptr) << label;
        gtk_menu_item_activate(GTK_MENU_ITEM(item->GetMenuItem()));
    }

    Clock::time_point m_now = Clock::time_point{} + 1000h;
    TSMainWindow* m_window = nullptr;
    TSStatusBar* m_bar = nullptr;
};

std::string AccessibleName(wxWindow* window)
{
    const char* name = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(window->GetHandle())));
    return name ? name : "";
}

TEST_F(StatusBarTest, TwoFieldsAndTheFirstMessage)
{
    EXPECT_EQ(m_bar->GetFieldsCount(), 2);
    EXPECT_EQ(m_bar->GetName(), "StatusBar");
    EXPECT_EQ(m_bar->GetStatusWidth(0), -1);
    EXPECT_EQ(m_bar->GetStatusWidth(1), m_bar->GetTextExtent("xxx.xxMB/s  00:00:00").GetWidth());
    EXPECT_EQ(m_bar->MessageText(), "Ready");
    EXPECT_EQ(AccessibleName(m_bar), "Ready");
    EXPECT_FALSE(m_bar->ProgressBar()->IsShown());
    EXPECT_EQ(m_bar->ProgressBar()->GetRange(), 1000);
    EXPECT_EQ(m_bar->GetIconState(), TrayIconState::Idle);
}

TEST_F(StatusBarTest, TransferProgressShowsOnlyProperFractions)
{
    const struct {
        double fraction;
        bool shown;
        int value;
    } cases[] = {{0.5, true, 500}, {1.0, true, 1000}, {0.0, false, 0}, {0.455, true, 455}, {1.2, false, 0}, {-1, false, 0}};
    for (const auto& c : cases) {
        m_bar->SetTransferProgress("2.31MB/s 00:05:10", c.fraction);
        EXPECT_EQ(m_bar->ProgressBar()->IsShown(), c.shown) << c.fraction;
        EXPECT_EQ(m_bar->TransferText().utf8_string(), c.shown ? "2.31MB/s 00:05:10" : "") << c.fraction;
        if (c.shown) {
            EXPECT_EQ(m_bar->ProgressBar()->GetValue(), c.value) << c.fraction;
        }
    }
    // Whoever writes field 1 directly reaches the same readable label.
    m_window->SetStatusText("1.00KB/s 00:00:01", 1);
    EXPECT_EQ(m_bar->TransferText(), "1.00KB/s 00:00:01");
    EXPECT_EQ(m_bar->GetStatusText(1), "");
}

TEST_F(StatusBarTest, MessagesGoAfterTenSecondsExceptWhileBusy)
{
    m_bar->SetStatusMessage("Backup starting...");
    EXPECT_EQ(AccessibleName(m_bar), "Backup starting...");
    m_now += 10s;
    m_bar->Tick();
    EXPECT_EQ(m_bar->MessageText(), "Backup starting...");
    m_now += 250ms;
    m_bar->Tick();
    EXPECT_EQ(m_bar->MessageText(), "");
    EXPECT_EQ(AccessibleName(m_bar), "");

    // A countdown set every second stays.
    for (int i = 0; i < 30; ++i) {
        m_bar->SetStatusMessage(wxString::Format("Next backup of /data in 00:%02d", 59 - i));
        m_now += 1s;
        m_bar->Tick();
    }
    EXPECT_EQ(m_bar->MessageText(), "Next backup of /data in 00:30");

    // While busy a message stays for minutes; after the backup it goes.
    m_bar->SetIconState(TrayIconState::Busy);
    m_bar->SetStatusMessage("Indexing /data");
    m_now += 5min;
    m_bar->Tick();
    EXPECT_EQ(m_bar->MessageText(), "Indexing /data");
    m_bar->SetIconState(TrayIconState::Idle);
    m_now += 250ms;
    m_bar->Tick();
    EXPECT_EQ(m_bar->MessageText(), "");
}

TEST_F(StatusBarTest, TrayPictureFollowsTheState)
{
    // The bar's own timer only fires in the event loop, which this test does not run.
    const int start = m_bar->PictureChanges();
    m_bar->SetIconState(TrayIconState::Idle);  // already idle
    m_bar->Tick();
    EXPECT_EQ(m_bar->PictureChanges(), start);

    m_bar->SetIconState(TrayIconState::Busy);
    m_bar->Tick();
    EXPECT_EQ(m_bar->ShownPicture(), TrayPicture::Idle);
    m_bar->Tick();
    EXPECT_EQ(m_bar->ShownPicture(), TrayPicture::Moving);
    EXPECT_EQ(m_bar->PictureChanges(), start + 2);

    // Scheduled right after busy: the frame reached, kept still.
    m_bar->SetIconState(TrayIconState::Scheduled);
    m_bar->Tick();
    EXPECT_EQ(m_bar->ShownPicture(), TrayPicture::Idle);
    m_bar->Tick();
    m_bar->Tick();
    EXPECT_EQ(m_bar->PictureChanges(), start + 3);

    m_bar->SetIconState(TrayIconState::Error);
    EXPECT_EQ(m_bar->GetIconState(), TrayIconState::Error);
    m_bar->Tick();
    EXPECT_EQ(m_bar->ShownPicture(), TrayPicture::Error);
    // The X11 tray's icon is put up only where such a tray runs.
    EXPECT_EQ(m_bar->TrayIcon()->IsIconInstalled(), m_bar->TrayIcon()->Presence() == TrayPresence::XEmbed);
}

// The entries of a menu, "-" for a separator and "(off)" after a greyed one.
std::vector<wxString> Labels(wxMenu* menu)
{
    std::vector<wxString> labels;
    for (size_t i = 0; i < menu->GetMenuItemCount(); ++i) {
        wxMenuItem* item = menu->FindItemByPosition(i);
        labels.push_back(item->IsSeparator() ? wxString("-")
                                             : item->GetItemLabel() + (item->IsEnabled() ? "" : " (off)"));
    }
    return labels;
}

TEST_F(StatusBarTest, TrayMenuAndStartAtLoginTickedTwice)
{
    std::unique_ptr<wxMenu> menu(m_bar->TrayIcon()->CreatePopupMenu());
    // First how the backups stand (the window has no job started), greyed.
    EXPECT_EQ(Labels(menu.get()),
              (std::vector<wxString>{"No backups scheduled (off)", "-", "&Open", "&Quit", "-", "&Add a job",
                                     "&Back Up Now", "Start at login", "-", "&About"}));
    EXPECT_TRUE(m_bar->TrayIcon()->LoginItemEntry()->IsCheckable());
    EXPECT_FALSE(m_bar->TrayIcon()->LoginItemEntry()->IsChecked());

    const std::string entry = m_root / "config/autostart/meridox.desktop";
    MenuCommand("Start at login");
    EXPECT_NE(testsupport::ReadFile(entry).find("Exec=\"" + CurrentExecutable() + "\""), std::string::npos);

    // The menu is built again with the mark set; choosing it again removes the entry.
    menu.reset(m_bar->TrayIcon()->CreatePopupMenu());
    EXPECT_TRUE(m_bar->TrayIcon()->LoginItemEntry()->IsChecked());
    MenuCommand("Start at login");
    EXPECT_NE(::access(entry.c_str(), F_OK), 0);
    menu.reset(m_bar->TrayIcon()->CreatePopupMenu());
    EXPECT_FALSE(m_bar->TrayIcon()->LoginItemEntry()->IsChecked());
}

TEST_F(StatusBarTest, TrayOpensTheWindowAddsJobsAndQuits)
{
    ASSERT_FALSE(m_window->IsShown());
    MenuCommand("Open");
    EXPECT_TRUE(m_window->IsShown());

    MenuCommand("Add a job");
    EXPECT_EQ(m_window->Jobs().size(), 2u);
    EXPECT_EQ(GetStringSetting("Jobs", ""), " 1 2");

    m_window->Hide();
    wxTaskBarIconEvent click(wxEVT_TASKBAR_LEFT_DOWN, m_bar->TrayIcon());
    m_bar->TrayIcon()->ProcessEvent(click);
    EXPECT_TRUE(m_window->IsShown());

    // "&Quit" destroys the window without asking it (closing would only hide it).
    m_window->Hide();
    MenuCommand("Quit");
    m_window = nullptr;
    EXPECT_TRUE(WaitFor([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(10)));
}

TEST_F(StatusBarTest, StatusLineLeadsTheMenuOnlyWhenSet)
{
    TSTaskBarIcon* tray = m_bar->TrayIcon();
    tray->SetStatusText("gamma & beta: all up to date");
    std::unique_ptr<wxMenu> menu(tray->CreatePopupMenu());
    const std::vector<wxString> labels = Labels(menu.get());
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels[0], "gamma && beta: all up to date (off)");
    EXPECT_EQ(labels[1], "-");
    EXPECT_EQ(labels[2], "&Open");

    tray->SetStatusText("");
    menu.reset(tray->CreatePopupMenu());
    EXPECT_EQ(Labels(menu.get()).front(), "&Open");
}

TEST_F(StatusBarTest, WithoutATrayTheWindowCarriesTheMenu)
{
    // The test display has no tray and the test bus no watcher.
    TSTaskBarIcon* tray = m_bar->TrayIcon();
    ASSERT_EQ(tray->Presence(), TrayPresence::None);
    ASSERT_NE(tray->WindowMenu(), nullptr);
    wxMenuBar* bar = m_window->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    // Beside the window's own "Job" menu.
    const int place = bar->FindMenu("MERIDOX");
    ASSERT_NE(place, wxNOT_FOUND);
    EXPECT_EQ(bar->GetMenu(static_cast<size_t>(place)), tray->WindowMenu()->Menu());
    EXPECT_EQ(bar->GetMenuLabel(static_cast<size_t>(place)), "&MERIDOX");
    EXPECT_EQ(Labels(tray->WindowMenu()->Menu()),
              (std::vector<wxString>{"No backups scheduled (off)", "-", "&Quit", "-", "&Add a job", "&Back Up Now",
                                     "Start at login", "-", "&About"}));

    // A status line set later shows at once, in the entry that was there: a run's
    // progress changes it several times a second.
    wxMenuItem* statusEntry = tray->WindowMenu()->Menu()->FindItemByPosition(0);
    tray->SetStatusText("All backups up to date");
    EXPECT_EQ(Labels(tray->WindowMenu()->Menu()).front(), "All backups up to date (off)");
    EXPECT_EQ(tray->WindowMenu()->Menu()->FindItemByPosition(0), statusEntry);
    // Without a status line the menu loses its first two entries.
    tray->SetStatusText("");
    EXPECT_EQ(Labels(tray->WindowMenu()->Menu()).front(), "&Quit");
    tray->SetStatusText(wxString::FromUTF8("Backing up beta… 45 %"));
    EXPECT_EQ(Labels(tray->WindowMenu()->Menu()).size(), 9u);

    Activate(tray->WindowMenu()->Menu(), "Add a job");
    EXPECT_EQ(m_window->Jobs().size(), 2u);
}

}  // namespace
