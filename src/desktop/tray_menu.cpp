/*
 * Builds the tray's menu entries from the model's state, converts a label's "&" mnemonics into the
 * plain and D-Bus menu forms, and carries out a chosen command. The three ways of showing the menu
 * all take their rows from Entries and send choices to RunTrayCommand.
 */
#include "desktop/tray_menu.h"

#include "desktop/login_item.h"
#include "desktop/tray_actions.h"

std::vector<TrayMenuEntry> TrayMenuModel::Entries(TrayMenuPlace place, bool startsAtLogin) const
{
    using Kind = TrayMenuEntry::Kind;
    // Separators are built enabled and unchecked, so they compare equal to one another in
    // TrayWindowMenu::Refresh.
    const TrayMenuEntry separator{TrayCommand::None, Kind::Separator, {}, true, false};
    std::vector<TrayMenuEntry> entries;
    if (!m_statusText.empty()) {
        // The status line is greyed and has its "&"s doubled, so a text such as "A&B" shows its
        // "&" instead of underlining a letter.
        entries.push_back({TrayCommand::None, Kind::Normal, EscapeMnemonics(m_statusText), false, false});
        entries.push_back(separator);
    }
    if (place == TrayMenuPlace::TrayIcon)
        entries.push_back({TrayCommand::Open, Kind::Normal, "&Open", true, false});
    entries.push_back({TrayCommand::Quit, Kind::Normal, "&Quit", true, false});
    entries.push_back(separator);
    entries.push_back({TrayCommand::AddJob, Kind::Normal, "&Add a job", true, false});
    entries.push_back({TrayCommand::BackUpNow, Kind::Normal, "&Back Up Now", true, false});
    entries.push_back({TrayCommand::StartAtLogin, Kind::Check, "Start at login", true, startsAtLogin});
    entries.push_back(separator);
    entries.push_back({TrayCommand::About, Kind::Normal, "&About", true, false});
    return entries;
}

std::string PlainMenuLabel(const std::string& label)
{
    std::string plain;
    for (size_t i = 0; i < label.size(); ++i) {
        // Traced: "Save && &Quit" gives "Save & Quit". A lone "&" at the very end has no letter to
        // mark and is dropped.
        if (label[i] == '&' && i + 1 < label.size())
            ++i;  // "&x" is x, "&&" is "&"
        else if (label[i] == '&')
            continue;
        plain += label[i];
    }
    return plain;
}

std::string DBusMenuLabel(const std::string& label)
{
    std::string result;
    for (size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        if (c == '_') {
            result += "__";
        } else if (c == '&' && i + 1 < label.size() && label[i + 1] == '&') {
            result += '&';
            ++i;
        } else if (c == '&') {
            if (i + 1 < label.size())
                result += '_';
        } else {
            result += c;
        }
    }
    return result;
}

std::string EscapeMnemonics(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        // Traced: "A&B" gives "A&&B".
        if (c == '&')
            result += '&';
        result += c;
    }
    return result;
}

void RunTrayCommand(TrayCommand command, bool checked, TrayActions* actions)
{
    // "Start at login" is handled before the null check, so it works even when no actions are
    // given.
    if (command == TrayCommand::StartAtLogin) {
        SetLoginItem(checked);
        return;
    }
    if (!actions)
        return;
    switch (command) {
    case TrayCommand::Open:
        actions->OpenMainWindow();
        break;
    case TrayCommand::Quit:
        actions->QuitApplication();
        break;
    case TrayCommand::AddJob:
        actions->AddJob();
        break;
    case TrayCommand::BackUpNow:
        actions->BackUpNow();
        break;
    case TrayCommand::About:
        actions->ShowAbout();
        break;
    case TrayCommand::StartAtLogin:
    case TrayCommand::None:
        break;
    }
}
