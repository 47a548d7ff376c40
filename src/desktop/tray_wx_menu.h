#pragma once

#include "desktop/tray_menu.h"

#include <functional>
#include <vector>

class wxFrame;
class wxMenu;
class wxMenuEvent;
class wxMenuItem;

// What choosing an entry of a toolkit menu built from TrayMenuEntry rows does.
using TrayChoice = std::function<void(TrayCommand command, bool checked)>;

// Appends the entries to `menu`; `choose` must outlive the menu's items. The "Start at
// login" item is returned (null when there is none). The toolkit drops menu commands
// while a modal dialog disables its windows, yet the tray is how a user reaches the
// application then: the entries act through the menu items themselves, not through
// command events (whose identifiers could also meet the window's own).
wxMenuItem* AppendTrayEntries(wxMenu* menu, const std::vector<TrayMenuEntry>& entries, const TrayChoice* choose);

// The tray's commands as a menu of the main window, for a desktop without a tray: the
// only way there to quit, add a job, switch "Start at login" or reach About.
class TrayWindowMenu {
public:
    static constexpr char kTitle[] = "&MERIDOX";

    TrayWindowMenu(wxFrame* frame, const TrayMenuModel& model, TrayChoice choose);
    // Takes the menu off the window again.
    ~TrayWindowMenu();
    TrayWindowMenu(const TrayWindowMenu&) = delete;
    TrayWindowMenu& operator=(const TrayWindowMenu&) = delete;

    // Shows the model's entries as they are now (the status line changed).
    void Refresh();
    wxMenu* Menu() const { return m_menu; }

private:
    void OnMenuOpen(wxMenuEvent& event);
    void SetLoginItemCheck(wxMenuItem* item, bool checked);

    wxFrame* m_frame = nullptr;
    const TrayMenuModel& m_model;
    TrayChoice m_choose;
    wxMenu* m_menu = nullptr;
    wxMenuItem* m_loginItemEntry = nullptr;
    std::vector<TrayMenuEntry> m_entries;  // as shown
};
