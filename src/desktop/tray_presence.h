#pragma once

#include <optional>

// How the application shows itself on the desktop it finds: a StatusNotifierItem where a
// watcher is on the session bus (KDE Plasma, GNOME with the AppIndicator extension,
// XFCE, Cinnamon, Budgie), else the XEMBED tray icon where an X11 system tray runs, else
// no tray at all: the main window then carries the tray's commands in a menu.
enum class TrayPresence { StatusNotifier, XEmbed, None };

inline TrayPresence ChooseTrayPresence(bool watcherOnBus, bool xembedTray)
{
    if (watcherOnBus)
        return TrayPresence::StatusNotifier;
    return xembedTray ? TrayPresence::XEmbed : TrayPresence::None;
}

// What closing the main window does. With a tray it only hides: the tray brings it back.
// Without one, a hidden window could only come back by starting the application again:
// it quits when nothing runs and no job is scheduled, and otherwise asks once whether to
// keep running in the background.
enum class WindowClose { Hide, Quit, Ask };

// `keepRunning`: the user's answer to the question, once given.
inline WindowClose DecideWindowClose(bool hasTray, bool backupRunning, bool jobScheduled,
                                     std::optional<bool> keepRunning)
{
    if (hasTray)
        return WindowClose::Hide;
    if (!backupRunning && !jobScheduled)
        return WindowClose::Quit;
    if (!keepRunning)
        return WindowClose::Ask;
    return *keepRunning ? WindowClose::Hide : WindowClose::Quit;
}
