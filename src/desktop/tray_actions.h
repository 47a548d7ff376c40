#pragma once

// What the tray icon's menu asks of the application. The main window answers: the tray
// knows no window above it.
class TrayActions {
public:
    virtual ~TrayActions() = default;

    // "&Open" and a click on the icon: the main window, shown and in front.
    virtual void OpenMainWindow() = 0;
    // "&Quit": ends the application, also while a dialog is open.
    virtual void QuitApplication() = 0;
    // "&Add a job".
    virtual void AddJob() = 0;
    // "&About": the About dialog with its change of user.
    virtual void ShowAbout() = 0;
    // "Back Up Now": every job with a folder runs once now, one after the other; the
    // scheduled ones keep their schedules.
    virtual void BackUpNow() = 0;
};
