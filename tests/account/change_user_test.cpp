// The change of user from the About dialog, against the stand-in MERIDOX service, over a
// real main window with its jobs and job pages. The dialogs are answered from a timer
// while their modal loops run, as a user would answer them.
#include "account/about_dialog.h"
#include "account/account_service.h"
#include "account/user_dialog.h"
#include "core/service_account_writer.h"
#include "core/settings.h"
#include "desktop/status_bar.h"
#include "desktop/task_bar_icon.h"
#include "engine/gui_driver.h"
#include "jobpage/backup_window.h"
#include "mainwindow/main_window.h"
#include "modal_helpers.h"
#include "platform/child_process.h"
#include "platform/https_client.h"
#include "support/message_box_answerer.h"
#include "support/test_env.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <gtk/gtk.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using accounttest::Click;
using accounttest::ModalDialog;
using enginetest::StepDriver;
using testsupport::WaitFor;

const char kOldUser[] = "old@example.com";
const char kOldPassword[] = "old pw";
// Typed with blanks around it, which are neither sent nor stored.
const char kNewUser[] = "new&user";
const char kNewPassword[] = "n3w=p&w #";

const std::vector<wxString> kEveryFrequency = {"every 30 minutes", "every hour", "every 2 hours", "every 3 hours",
                                               "every 4 hours", "every 6 hours", "every 12 hours", "daily"};
const std::vector<wxString> kTwoHoursAndLonger = {"every 2 hours", "every 3 hours",
                                                  "every 4 hours", "every 6 hours", "every 12 hours", "daily"};

// The page's frequency choice: the one whose entries are frequency texts.
wxChoice* FrequencyChoice(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        if (auto* choice = dynamic_cast<wxChoice*>(child); choice && choice->FindString("daily") != wxNOT_FOUND)
            return choice;
        if (wxChoice* inside = FrequencyChoice(child))
            return inside;
    }
    return nullptr;
}

std::vector<wxString> Entries(wxChoice* choice)
{
    std::vector<wxString> entries;
    for (const wxString& entry : choice->GetStrings())
        entries.push_back(entry);
    return entries;
}

std::vector<wxTextCtrl*> Fields(wxWindow* dialog)
{
    std::vector<wxTextCtrl*> fields;
    for (wxWindow* child : dialog->GetChildren())
        if (auto* field = dynamic_cast<wxTextCtrl*>(child))
            fields.push_back(field);
    return fields;
}

class ChangeUserTest : public testsupport::FreshProfile {
protected:
    void SetUp() override
    {
        FreshProfile::SetUp();
        const char* source = std::getenv("MERIDOX_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "MERIDOX_SOURCE_DIR names the source tree";
        m_newStorage = m_root / "storage-new";
        const platform::CapturedRun run = platform::RunAndCapture(
            {std::string(source) + "/standin/service/start-for-test.sh", m_root / "service",  //
             "--", "--user", kOldUser, "--password", kOldPassword, "--storage", m_root / "storage-old",
             "--frequency", "1800", "--mail-to", "old@example.com", "--smtp-host", "mail.old.example",
             "--prune-days", "30",  //
             "--", "--user", kNewUser, "--password", kNewPassword, "--storage", m_newStorage, "--frequency",
             "7200", "--mail-to", "new@example.com", "--smtp-host", "mail.new.example", "--smtp-user", "newsender",
             "--prune-days", "90"});
        ASSERT_EQ(run.exitCode, 0) << run.error << run.startError;
        std::istringstream line(run.output);
        std::string url, caFile;
        line >> url >> caFile >> m_pid;
        ASSERT_FALSE(url.empty());
        ASSERT_GT(m_pid, 0);
        ::setenv(kServiceUrlVariable, url.c_str(), 1);
        ::setenv(platform::kExtraCaFileVariable, caFile.c_str(), 1);

        // Signed in as the old user, the way start-up leaves it.
        std::string error;
        ASSERT_TRUE(RequestAccountDetails(kOldUser, kOldPassword, error)) << error;
        SetStringSetting("Username", kOldUser);
        StorePassword("", "Login", kOldPassword);

        // Jobs of every kind of interval: longer than, shorter than and equal to the new
        // account's frequency.
        SetStringSetting("Jobs", " 1 2 3 4");
        const int intervals[] = {86400, 3600, 7200, 43200};
        for (int i = 0; i < 4; ++i) {
            const std::string prefix = "Job" + std::to_string(i + 1);
            SetStringSetting(prefix + ".Repository", m_root / ("repository" + std::to_string(i + 1)));
            SetIntSetting(prefix + ".ScheduleInterval", intervals[i]);
            SetIntSetting(prefix + ".ScheduleDays", 127);
        }
        m_window = new TSMainWindow("MERIDOX 2.1.3");
        ASSERT_EQ(m_window->Jobs().size(), 4u);
        ASSERT_EQ(m_window->JobPages().size(), 4u);
        for (TSBackupWindow* page : m_window->JobPages())
            ASSERT_NE(FrequencyChoice(page), nullptr);
        m_storedBefore = PreferencesText();
    }

    void TearDown() override
    {
        accounttest::EndAllModalDialogs();
        if (m_window)
            m_window->Destroy();
        WaitFor([] { return wxTopLevelWindows.empty(); }, std::chrono::seconds(5));
        ::unsetenv(kServiceUrlVariable);
        ::unsetenv(platform::kExtraCaFileVariable);
        CurrentAccount::Replace(ServiceAccount{});
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            // Not our child (the script started it): wait until it is gone.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (::kill(m_pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        FreshProfile::TearDown();
    }

    std::vector<int> Intervals() const
    {
        std::vector<int> intervals;
        for (const auto& job : m_window->Jobs())
            intervals.push_back(job->ScheduleInterval);
        return intervals;
    }

    // Step: "Change user" in the About dialog, once it is up.
    static StepDriver::Step ChooseChangeUser()
    {
        return [] {
            auto* about = ModalDialog<TSAboutDialog>();
            return about && Click(about, TSAboutDialog::kChangeUserId);
        };
    }

    // Step: the sign-in dialog is up, filled with the account that is signed in.
    StepDriver::Step SignInDialogShowsTheOldAccount()
    {
        return [this] {
            auto* dialog = ModalDialog<TSUserDialog>();
            if (!dialog)
                return false;
            const auto fields = Fields(dialog);
            m_prefilled = fields.size() == 2 && fields[0]->GetValue() == kOldUser &&
                          fields[1]->GetValue() == kOldPassword;
            return true;
        };
    }

    // Step: type a name and password and press "Continue"; the service is asked while
    // the dialog goes on answering.
    static StepDriver::Step SignInAs(const wxString& user, const wxString& password)
    {
        return [user, password] {
            auto* dialog = ModalDialog<TSUserDialog>();
            if (!dialog)
                return false;
            const auto fields = Fields(dialog);
            if (fields.size() != 2)
                return false;
            fields[0]->SetValue(user);
            fields[1]->SetValue(password);
            return Click(dialog, TSUserDialog::kContinueId);
        };
    }

    bool RunAbout(std::vector<StepDriver::Step> steps)
    {
        StepDriver driver(std::move(steps), accounttest::EndAllModalDialogs);
        const bool changed = m_window->RunAbout();
        EXPECT_TRUE(driver.Done()) << "stopped before step " << driver.StepsDone();
        return changed;
    }

    void ExpectNothingChanged()
    {
        EXPECT_EQ(CurrentAccount::Username(), kOldUser);
        EXPECT_EQ(CurrentAccount::Password(), kOldPassword);
        EXPECT_EQ(CurrentAccount::Frequency(), 1800);
        EXPECT_EQ(GetStringSetting("Username", ""), kOldUser);
        EXPECT_EQ(GetPassword("Login"), kOldPassword);
        EXPECT_EQ(Intervals(), (std::vector<int>{86400, 3600, 7200, 43200}));
        EXPECT_EQ(PreferencesText(), m_storedBefore);
        for (TSBackupWindow* page : m_window->JobPages()) {
            wxChoice* choice = FrequencyChoice(page);
            ASSERT_NE(choice, nullptr);
            EXPECT_EQ(Entries(choice), kEveryFrequency);
        }
    }

    std::string m_newStorage;
    pid_t m_pid = 0;
    TSMainWindow* m_window = nullptr;
    std::string m_storedBefore;
    bool m_prefilled = false;
};

}  // namespace

TEST_F(ChangeUserTest, SignInAsAnotherUserReplacesTheAccountAndShortensLongerIntervals)
{
    EXPECT_TRUE(RunAbout({ChooseChangeUser(), SignInDialogShowsTheOldAccount(),
                          SignInAs(wxString::FromUTF8(" ") + kNewUser + "  ", kNewPassword)}));
    EXPECT_TRUE(m_prefilled) << "the sign-in dialog opens with the signed-in name and password";

    // The account record is the new user's, and so are the stored sign-in values.
    EXPECT_EQ(CurrentAccount::Username(), kNewUser);
    EXPECT_EQ(CurrentAccount::Password(), kNewPassword);
    EXPECT_EQ(CurrentAccount::StorageURL(), m_newStorage);
    EXPECT_EQ(CurrentAccount::Frequency(), 7200);
    EXPECT_EQ(GetStringSetting("Username", ""), kNewUser);
    EXPECT_EQ(GetPassword("Login"), kNewPassword);

    // Longer intervals now match the new frequency; shorter and equal ones stay. Stored
    // at once, so a quit right away keeps them.
    EXPECT_EQ(Intervals(), (std::vector<int>{7200, 3600, 7200, 7200}));
    EXPECT_EQ(GetIntSetting("Job1.ScheduleInterval", 0), 7200);
    EXPECT_EQ(GetIntSetting("Job2.ScheduleInterval", 0), 3600);
    EXPECT_EQ(GetIntSetting("Job4.ScheduleInterval", 0), 7200);

    // Every job reports to the new account's address through its mail server and login,
    // and prunes by its age, from now on: not only after the next start.
    for (const auto& job : m_window->Jobs()) {
        SCOPED_TRACE(job->key);
        EXPECT_EQ(job->EmailTo, "new@example.com");
        EXPECT_EQ(job->EmailServer.rfind("smtp://mail.new.example:", 0), 0u) << job->EmailServer;
        EXPECT_EQ(job->EmailUser, "newsender");
        EXPECT_EQ(job->PruneAge1, 90);
        EXPECT_EQ(GetStringSetting("Job" + job->key + ".EmailTo", ""), "new@example.com");
    }

    // Every page offers only what the new account allows; the page of the job whose 3600
    // is no longer offered selects the first entry.
    const std::vector<wxString> selected = {"every 2 hours", "every 2 hours", "every 2 hours", "every 2 hours"};
    for (size_t i = 0; i < m_window->JobPages().size(); ++i) {
        wxChoice* choice = FrequencyChoice(m_window->JobPages()[i]);
        ASSERT_NE(choice, nullptr) << "page " << i;
        EXPECT_EQ(Entries(choice), kTwoHoursAndLonger) << "page " << i;
        EXPECT_EQ(choice->GetStringSelection(), selected[i]) << "page " << i;
    }

    // The About dialog now names the new user as the service accepted it.
    TSAboutDialog about(nullptr);
    bool named = false;
    for (wxWindow* child : about.GetChildren())
        if (auto* text = dynamic_cast<wxStaticText*>(child))
            named = named || text->GetLabelText() == wxString("You're currently logged in as ") + kNewUser + ".";
    EXPECT_TRUE(named);
}

TEST_F(ChangeUserTest, ContinueCancelOrARefusedSignInChangesNothing)
{
    struct Case {
        const char* what;
        std::vector<StepDriver::Step> steps;
        std::vector<std::string> errorBoxes;
    };
    const auto cancel = [] {
        auto* dialog = ModalDialog<TSUserDialog>();
        return dialog && Click(dialog, wxID_CANCEL);
    };
    // While the sign-in dialog stays open after a refusal, the old account is still the
    // signed-in one.
    const auto stillOpenWithOldAccount = [] {
        auto* dialog = ModalDialog<TSUserDialog>();
        return dialog && !dialog->SigningIn() && CurrentAccount::Username() == kOldUser;
    };
    const std::vector<Case> cases = {
        {"Continue",
         {[] {
             auto* about = ModalDialog<TSAboutDialog>();
             return about && Click(about, wxID_OK);
         }},
         {}},
        {"close box",
         {[] {
             auto* about = ModalDialog<TSAboutDialog>();
             return about && about->Close();
         }},
         {}},
        {"Change user, then Cancel", {ChooseChangeUser(), SignInDialogShowsTheOldAccount(), cancel}, {}},
        {"Change user, wrong password, then Cancel",
         {ChooseChangeUser(), SignInAs(kNewUser, "wrong"), stillOpenWithOldAccount, cancel},
         {"Invalid username or password"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::MessageBoxAnswerer boxes;
        EXPECT_FALSE(RunAbout(c.steps));
        ASSERT_EQ(boxes.Seen().size(), c.errorBoxes.size());
        for (size_t i = 0; i < c.errorBoxes.size(); ++i) {
            EXPECT_EQ(boxes.Seen()[i].title, "MERIDOX Error");
            EXPECT_EQ(boxes.Seen()[i].text, c.errorBoxes[i]);
        }
        // No sign-in dialog was left behind.
        EXPECT_EQ(ModalDialog<TSUserDialog>(), nullptr);
        ExpectNothingChanged();
    }
}

TEST_F(ChangeUserTest, TrayAboutShowsTheMainWindowAndChangesTheUserOfItsJobs)
{
    m_window->Hide();
    TSTaskBarIcon* tray = m_window->StatusBar()->TrayIcon();
    ASSERT_NE(tray, nullptr);
    bool windowShown = false;
    StepDriver driver({[&] {
                           auto* about = ModalDialog<TSAboutDialog>();
                           if (!about)
                               return false;
                           windowShown = m_window->IsShown();
                           return Click(about, TSAboutDialog::kChangeUserId);
                       },
                       SignInAs(kNewUser, kNewPassword)},
                      accounttest::EndAllModalDialogs);
    // The "About" entry of the tray menu, activated as a click activates it.
    std::unique_ptr<wxMenu> menu(tray->CreatePopupMenu());
    wxMenuItem* entry = menu->FindItem(menu->FindItem("About"));
    ASSERT_NE(entry, nullptr);
    gtk_menu_item_activate(GTK_MENU_ITEM(entry->GetMenuItem()));
    EXPECT_TRUE(driver.Done()) << "stopped before step " << driver.StepsDone();
    EXPECT_TRUE(windowShown) << "the main window is shown before the About dialog";
    EXPECT_EQ(CurrentAccount::Username(), kNewUser);
    EXPECT_EQ(Intervals(), (std::vector<int>{7200, 3600, 7200, 7200}));
}
