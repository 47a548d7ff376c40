#pragma once

#include "desktop/tray_menu.h"
#include "desktop/tray_presence.h"
#include "desktop/tray_wx_menu.h"

#include <wx/bitmap.h>
#include <wx/taskbar.h>

#include <memory>

class StatusNotifierItem;
class TrayActions;
class TSStatusBar;
class wxMenu;
class wxMenuItem;
typedef struct _GDBusConnection GDBusConnection;

// The application's tray presence: a click shows the main window; its menu opens the
// window, quits, adds a job, backs up now, switches "Start at login" and shows the About
// dialog, all through the TrayActions it is given. The status bar owns it and sets its
// picture.
//
// One menu (TrayMenuModel) shown the way the desktop allows: a StatusNotifierItem with a
// D-Bus menu where the session bus has a StatusNotifierWatcher, the XEMBED icon (this
// wxTaskBarIcon) where an X11 system tray runs, and otherwise a menu of the main window.
// A watcher that comes or goes later moves the item between these.
class TSTaskBarIcon : public wxTaskBarIcon {
public:
    TSTaskBarIcon(TrayActions* actions, TSStatusBar* statusBar);
    ~TSTaskBarIcon() override;

    // The XEMBED icon's menu, built anew each time it opens, so "Start at login" shows
    // the autostart entry as it is now.
    wxMenu* CreatePopupMenu() override;
    // The "Start at login" entry of the XEMBED menu built last.
    wxMenuItem* LoginItemEntry() const { return m_loginItemEntry; }

    // The picture, wherever the item is shown.
    void SetPicture(const wxBitmap& picture);
    // The first, greyed line of the menu (none while empty) and the icon's tooltip.
    void SetStatusText(const wxString& text);
    void SetToolTipText(const wxString& text);

    TrayPresence Presence() const { return m_presence; }
    bool HasTray() const { return m_presence != TrayPresence::None; }

    // For tests: what each presence is made of.
    const TrayMenuModel& Model() const { return m_model; }
    StatusNotifierItem* NotifierItem() const { return m_notifierItem.get(); }
    TrayWindowMenu* WindowMenu() const { return m_windowMenu.get(); }

private:
    void Choose(TrayCommand command, bool checked);
    // Puts the item where `watcherOnBus` and the X11 tray allow.
    void Place(bool watcherOnBus);
    void ShowPictureNow();
    void MenuChanged();

    static void OnWatcherAppeared(GDBusConnection*, const char*, const char*, void* self);
    static void OnWatcherVanished(GDBusConnection*, const char*, void* self);

    TrayActions* m_actions = nullptr;
    TSStatusBar* m_statusBar = nullptr;
    TrayMenuModel m_model;
    TrayChoice m_choose;
    wxMenuItem* m_loginItemEntry = nullptr;
    wxBitmap m_picture;
    TrayPresence m_presence = TrayPresence::None;

    GDBusConnection* m_bus = nullptr;
    unsigned m_watch = 0;
    std::unique_ptr<StatusNotifierItem> m_notifierItem;
    std::unique_ptr<TrayWindowMenu> m_windowMenu;
};

// Whether an X11 system tray (the owner of the _NET_SYSTEM_TRAY_S<screen> selection) runs
// on the display; never under Wayland.
bool XEmbedTrayAvailable();
