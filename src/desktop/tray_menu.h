#pragma once

#include <string>
#include <vector>

class TrayActions;

// What the tray's menu holds, without widgets. The same entries are shown three ways: as
// the menu of the XEMBED tray icon, over D-Bus as the menu of a StatusNotifierItem, and
// as a menu of the main window where the desktop has no tray at all.
enum class TrayCommand {
    None = 0,  // the status line and separators: nothing happens
    Open = 100,
    Quit,
    AddJob,
    BackUpNow,
    StartAtLogin,
    About,
};

struct TrayMenuEntry {
    enum class Kind { Normal, Check, Separator };

    TrayCommand command = TrayCommand::None;
    Kind kind = Kind::Normal;
    // With "&" before the mnemonic letter ("&&" for a plain "&").
    std::string label;
    bool enabled = true;
    bool checked = false;

    bool operator==(const TrayMenuEntry& other) const
    {
        return command == other.command && kind == other.kind && label == other.label && enabled == other.enabled &&
               checked == other.checked;
    }
};

// Where the entries are shown: the window's own menu has no "Open" (it is the window).
enum class TrayMenuPlace { TrayIcon, Window };

// The menu's state that the application sets: a line on the overall state of the backups
// ("All backups up to date"), shown first and greyed when it is not empty, and the
// icon's tooltip.
class TrayMenuModel {
public:
    // UTF-8.
    void SetStatusText(std::string text) { m_statusText = std::move(text); }
    const std::string& StatusText() const { return m_statusText; }
    void SetToolTipText(std::string text) { m_toolTip = std::move(text); }
    const std::string& ToolTipText() const { return m_toolTip; }

    // The entries in order; `startsAtLogin` ticks "Start at login".
    std::vector<TrayMenuEntry> Entries(TrayMenuPlace place, bool startsAtLogin) const;

private:
    std::string m_statusText;
    std::string m_toolTip;
};

// The label with every "&" that marks a mnemonic removed ("&&" becomes "&"): what a
// screen reader or a host without mnemonics shows.
std::string PlainMenuLabel(const std::string& label);
// The label as D-Bus menus write it: "_" before the mnemonic, "__" for a plain "_".
std::string DBusMenuLabel(const std::string& label);
// A text shown as it is in a label that reads "&" as a mnemonic.
std::string EscapeMnemonics(const std::string& text);

// Carries out a chosen entry. `checked` is the new state of a check entry: "Start at
// login" adds or removes the autostart entry itself; the rest goes to `actions`.
void RunTrayCommand(TrayCommand command, bool checked, TrayActions* actions);
