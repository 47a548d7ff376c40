#pragma once

#include <wx/taskbar.h>

class TrayActions;
class TSStatusBar;
class wxMenu;
class wxMenuItem;
typedef struct _GtkWidget GtkWidget;

// The application's tray icon: a click shows the main window; its menu opens the
// window, quits, adds a job, switches "Start at login" and shows the About dialog, all
// through the TrayActions it is given. The status bar owns it and sets its picture.
class TSTaskBarIcon : public wxTaskBarIcon {
public:
    TSTaskBarIcon(TrayActions* actions, TSStatusBar* statusBar);

    // Built anew each time the menu opens, so "Start at login" shows the autostart entry
    // as it is now.
    wxMenu* CreatePopupMenu() override;

    // The first, greyed entry of the menu: how the backups stand ("All backups up to
    // date"); none while empty.
    void SetStatusText(const wxString& text) { m_statusText = text; }

    // The "Start at login" entry of the menu built last.
    wxMenuItem* LoginItemEntry() const { return m_loginItemEntry; }

    enum {
        ID_OPEN = 100,
        ID_QUIT,
        ID_ADD_JOB,
        ID_START_AT_LOGIN,
        ID_ABOUT,
        ID_BACK_UP_NOW,
        ID_STATUS,
    };

private:
    // What choosing an entry of the menu does; `checked` is the new state of "Start at
    // login".
    void Choose(int id, bool checked);

    static void OnEntryActivated(GtkWidget* item, void* self);

    TrayActions* m_actions = nullptr;
    TSStatusBar* m_statusBar = nullptr;
    wxMenuItem* m_loginItemEntry = nullptr;
    wxString m_statusText;
};
