// The tray's menu without widgets: its entries in each place, the labels each kind of
// menu shows, what a chosen entry does, and what closing the window does without a tray.
#include "desktop/login_item.h"
#include "desktop/tray_actions.h"
#include "desktop/tray_menu.h"
#include "desktop/tray_presence.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Renders each entry as one string, so a single vector comparison covers kind, label, check mark
// and enabled state together. A separator becomes "-", a check entry gets " [x]" or " [ ]", and a
// disabled entry gets " (off)".
std::vector<std::string> Shown(const std::vector<TrayMenuEntry>& entries)
{
    std::vector<std::string> shown;
    for (const TrayMenuEntry& entry : entries) {
        std::string text = entry.kind == TrayMenuEntry::Kind::Separator ? "-" : entry.label;
        if (entry.kind == TrayMenuEntry::Kind::Check)
            text += entry.checked ? " [x]" : " [ ]";
        if (!entry.enabled)
            text += " (off)";
        shown.push_back(text);
    }
    return shown;
}

// The second argument of `Entries` sets the tick on "Start at login". The TrayIcon place leads
// with "&Open", which the Window place leaves out.
TEST(TrayMenuModel, EntriesInEachPlace)
{
    TrayMenuModel model;
    EXPECT_EQ(Shown(model.Entries(TrayMenuPlace::TrayIcon, false)),
              (std::vector<std::string>{"&Open", "&Quit", "-", "&Add a job", "&Back Up Now", "Start at login [ ]", "-",
                                        "&About"}));
    EXPECT_EQ(Shown(model.Entries(TrayMenuPlace::Window, true)),
              (std::vector<std::string>{"&Quit", "-", "&Add a job", "&Back Up Now", "Start at login [x]", "-",
                                        "&About"}));

    // A status text is escaped (`&` becomes `&&`) and put first as a disabled entry followed by a
    // separator. It carries no command, and "&Open" moves from index 0 to index 2.
    model.SetStatusText("Backing up beta & co… 45 %");
    const auto entries = model.Entries(TrayMenuPlace::TrayIcon, false);
    EXPECT_EQ(Shown(entries)[0], "Backing up beta && co… 45 % (off)");
    EXPECT_EQ(Shown(entries)[1], "-");
    EXPECT_EQ(entries[0].command, TrayCommand::None);
    EXPECT_EQ(entries[2].command, TrayCommand::Open);
}

TEST(TrayMenuModel, LabelsForScreenReadersAndDBusMenus)
{
    // `PlainMenuLabel` drops a single `&` and turns `&&` into `&`. `DBusMenuLabel` turns a
    // mnemonic `&` into `_` and doubles a literal `_`. Example: "snake_case &file" becomes
    // "snake__case _file". A lone trailing `&` is dropped in both.
    const struct {
        std::string label, plain, dbus;
    } cases[] = {
        {"&Open", "Open", "_Open"},
        {"Start at login", "Start at login", "Start at login"},
        {"a && b", "a & b", "a & b"},
        {"snake_case &file", "snake_case file", "snake__case _file"},
        {"trailing &", "trailing ", "trailing "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlainMenuLabel(c.label), c.plain) << c.label;
        EXPECT_EQ(DBusMenuLabel(c.label), c.dbus) << c.label;
    }
    // Escaping then stripping gives back the original text, with `&` and `_` kept literal.
    EXPECT_EQ(PlainMenuLabel(EscapeMnemonics("R&D _up")), "R&D _up");
}

// Records the order of action calls. "Start at login" has no method here, because that command
// writes the autostart entry itself.
class RecordedActions : public TrayActions {
public:
    void OpenMainWindow() override { calls.push_back("open"); }
    void QuitApplication() override { calls.push_back("quit"); }
    void AddJob() override { calls.push_back("add"); }
    void ShowAbout() override { calls.push_back("about"); }
    void BackUpNow() override { calls.push_back("now"); }
    std::vector<std::string> calls;
};

// A fresh profile is needed because the StartAtLogin command writes a real autostart entry.
class TrayCommandTest : public testsupport::FreshProfile {};

TEST_F(TrayCommandTest, EachEntryReachesItsAction)
{
    RecordedActions actions;
    // `TrayCommand::None` must call nothing, so five commands give exactly five recorded calls in
    // order.
    for (TrayCommand command : {TrayCommand::Open, TrayCommand::Quit, TrayCommand::AddJob, TrayCommand::BackUpNow,
                                TrayCommand::About, TrayCommand::None})
        RunTrayCommand(command, false, &actions);
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"open", "quit", "add", "now", "about"}));

    // The boolean is the entry's new checked state. The call with `nullptr` actions shows that
    // StartAtLogin never touches the actions, and the call count stays at 5.
    RunTrayCommand(TrayCommand::StartAtLogin, true, &actions);
    EXPECT_TRUE(IsLoginItem());
    RunTrayCommand(TrayCommand::StartAtLogin, false, nullptr);
    EXPECT_FALSE(IsLoginItem());
    EXPECT_EQ(actions.calls.size(), 5u);
}

// The first flag alone decides StatusNotifier. Only without it does the second flag give XEmbed,
// and neither gives None.
TEST(TrayPresence, WatcherFirstThenTheX11TrayThenNone)
{
    EXPECT_EQ(ChooseTrayPresence(true, true), TrayPresence::StatusNotifier);
    EXPECT_EQ(ChooseTrayPresence(true, false), TrayPresence::StatusNotifier);
    EXPECT_EQ(ChooseTrayPresence(false, true), TrayPresence::XEmbed);
    EXPECT_EQ(ChooseTrayPresence(false, false), TrayPresence::None);
}

TEST(TrayPresence, ClosingTheWindow)
{
    // Fields are passed as `DecideWindowClose(tray, running, scheduled, keepRunning)`. With a tray
    // it always hides. Without a tray and with nothing running or scheduled, it quits whatever the
    // stored choice. Otherwise no stored choice means Ask, true means Hide and false means Quit.
    const struct {
        bool tray, running, scheduled;
        std::optional<bool> keepRunning;
        WindowClose expected;
    } cases[] = {
        {true, true, true, std::nullopt, WindowClose::Hide},
        {true, false, false, false, WindowClose::Hide},
        {false, false, false, std::nullopt, WindowClose::Quit},
        {false, false, false, true, WindowClose::Quit},
        {false, false, true, std::nullopt, WindowClose::Ask},
        {false, true, false, std::nullopt, WindowClose::Ask},
        {false, false, true, true, WindowClose::Hide},
        {false, true, true, false, WindowClose::Quit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideWindowClose(c.tray, c.running, c.scheduled, c.keepRunning), c.expected)
            << c.tray << c.running << c.scheduled << c.keepRunning.value_or(-1);
}

}  // namespace
