#pragma once

#include "core/tray_icon_state.h"
#include "desktop/tray_state.h"

#include <wx/bitmap.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <functional>
#include <memory>

class TSTaskBarIcon;
class TrayActions;
class wxFrame;
class wxGauge;
class wxStaticText;

// The main window's status bar: a message field with a thin progress bar along its
// bottom edge, and a field with the transfer rate and remaining time of a running backup.
// It owns the tray icon and decides its picture: idle, scheduled (the animation frame it
// reached, still), busy (animated) or error. A 250 ms tick moves the animation while
// busy; a message that has stood for more than 10 seconds is emptied, except while busy;
// otherwise no timer runs.
//
// Both fields are readable by screen readers: the bar's accessible name follows the
// message, and the transfer text is a label of its own.
class TSStatusBar : public wxStatusBar {
public:
    using Clock = StatusIndicator::Clock;
    using ClockFunction = std::function<Clock::time_point()>;

    // `frame` holds the bar; `actions` answer the tray icon's menu.
    TSStatusBar(wxFrame* frame, TrayActions* actions, long style = wxSTB_DEFAULT_STYLE, ClockFunction clock = {});
    ~TSStatusBar() override;

    // Shows the text in the message field and notes when.
    void SetStatusMessage(const wxString& text);
    // A fraction in (0, 1] shows the text and the progress bar at fraction x 1000;
    // anything else empties the transfer field and hides the bar.
    void SetTransferProgress(const wxString& text, double fraction);

    // The state other parts asked for (the tray follows on the next tick).
    TrayIconState GetIconState() const;
    void SetIconState(TrayIconState state);
    // How the backups stand in one line: the tray icon's tooltip and the first entry of
    // its menu.
    void SetTrayStatus(const wxString& text);
    // A standing notice beside it ("Backups will not wake this computer").
    void SetTrayNotice(const wxString& text);
    wxString TrayStatus() const { return m_trayStatus; }


    // One tick of the timer.
    void Tick();
    // Whether the timer is waiting to tick (tests see an idle bar stay quiet).
    bool TimerArmed() const { return m_timer.IsRunning(); }
    // Replaces the clock (tests step through the 10 seconds without waiting).
    void SetClock(ClockFunction clock);

    // What is on screen, for the tray icon's owner and for tests.
    wxString MessageText() const { return GetStatusText(0); }
    wxString TransferText() const;
    wxGauge* ProgressBar() const { return m_progress; }
    TSTaskBarIcon* TrayIcon() const { return m_trayIcon.get(); }
    TrayPicture ShownPicture() const { return m_shownPicture; }
    // How often a picture was put on the tray.
    int PictureChanges() const { return m_pictureChanges; }
    int FrameIndex() const { return m_indicator.FrameIndex(); }

    enum { ID_TIMER = 100 };

protected:
    // Field 0 keeps the accessible name in step; text for field 1 goes to the transfer
    // label (the bar itself would only draw it).
    void DoUpdateStatusText(int number) override;

private:
    void PlaceFields();
    void OnSize(wxSizeEvent& event);
    void ShowPicture(TrayPicture picture);
    const wxBitmap& PictureOf(TrayPicture picture) const;
    void ShowTrayStatus();
    void ArmTimer();

    wxBitmap m_idlePicture;
    wxBitmap m_movingPicture;
    wxBitmap m_errorPicture;
    wxBitmap m_warningPicture;
    wxString m_trayStatus;
    wxString m_trayNotice;
    StatusIndicator m_indicator;
    ClockFunction m_clock;
    std::unique_ptr<TSTaskBarIcon> m_trayIcon;
    wxGauge* m_progress = nullptr;
    wxStaticText* m_transfer = nullptr;
    wxTimer m_timer;
    TrayPicture m_shownPicture = TrayPicture::Idle;
    int m_pictureChanges = 0;
    bool m_movingTransferText = false;
};
