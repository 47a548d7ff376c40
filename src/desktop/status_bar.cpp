/*
 * Draws the main window's status bar and drives the tray picture through a StatusIndicator.
 * Messages and icon requests go to the indicator with the current clock time. ArmTimer then asks
 * how long until its next tick and starts a one-shot timer or stops it. Tick advances the
 * indicator, applies the picture and message-clearing it returns, and rearms. DoUpdateStatusText
 * sends field 1 text to a separate label, and the gauge and label are repositioned over the fields
 * on each resize.
 */
#include "desktop/status_bar.h"

#include "desktop/task_bar_icon.h"
#include "resources/picture_bitmap.h"
#include "widgets/accessible_name.h"

#include <wx/bmpbndl.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include <algorithm>
#include <chrono>

namespace {
constexpr int kBarHeight = 22;
constexpr int kProgressRange = 1000;
const char kTransferSample[] = "xxx.xxMB/s  00:00:00";
}  // namespace

TSStatusBar::TSStatusBar(wxFrame* frame, TrayActions* actions, long style, ClockFunction clock)
    : wxStatusBar(frame, wxID_ANY, style, "StatusBar"),
      m_clock(clock ? std::move(clock) : ClockFunction([] { return Clock::now(); })),
      m_timer(this, ID_TIMER)
{
    m_idlePicture = PictureBitmap("tray_idle");
    m_movingPicture = PictureBitmap("tray_moving");
    m_errorPicture = PictureBitmap("tray_error");
    m_warningPicture = PictureBitmap("tray_warning");

    m_progress = new wxGauge(this, wxID_ANY, kProgressRange, wxDefaultPosition, wxDefaultSize,
                             wxGA_HORIZONTAL | wxGA_SMOOTH | wxBORDER_NONE);
    m_progress->Hide();
    m_transfer = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);

    m_trayIcon = std::make_unique<TSTaskBarIcon>(actions, this);
    // The tray starts on the idle picture, matching the initial m_shownPicture, before any tick.
    m_trayIcon->SetPicture(m_idlePicture);

    SetFieldsCount(2);
    SetMinHeight(kBarHeight);
    Bind(wxEVT_SIZE, &TSStatusBar::OnSize, this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); }, ID_TIMER);
    PlaceFields();
}

TSStatusBar::~TSStatusBar()
{
    if (m_trayIcon && m_trayIcon->IsIconInstalled())
        m_trayIcon->RemoveIcon();
    m_trayIcon.reset();
    m_timer.Stop();
}

void TSStatusBar::PlaceFields()
{
    const int transferWidth = GetTextExtent(kTransferSample).GetWidth();
    // -1 lets field 0 take the remaining width; field 1 is just wide enough for the sample text of
    // a rate and a time.
    const int widths[2] = {-1, transferWidth};
    SetStatusWidths(2, widths);

    wxRect field;
    if (GetFieldRect(0, field))
        m_progress->SetSize(field.x + 1, field.y + field.height - 4, field.width - 2, 3);
    if (GetFieldRect(1, field)) {
        const int height = m_transfer->GetBestSize().GetHeight();
        m_transfer->SetSize(field.x + 2, field.y + (field.height - height) / 2, field.width - 4, height);
    }
}

void TSStatusBar::OnSize(wxSizeEvent& event)
{
    PlaceFields();
    event.Skip();
}

void TSStatusBar::DoUpdateStatusText(int number)
{
    // SetStatusText on field 1 copies the text into the label and then empties the bar's own
    // field, so only the label shows it. m_movingTransferText marks that nested call, so it goes
    // to the base class and does not come back here.
    if (number == 1 && !m_movingTransferText) {
        m_transfer->SetLabelText(GetStatusText(1));
        if (!GetStatusText(1).empty()) {
            m_movingTransferText = true;
            SetStatusText(wxEmptyString, 1);
            m_movingTransferText = false;
        }
        return;
    }
    wxStatusBar::DoUpdateStatusText(number);
    if (number == 0)
        SetAccessibleName(this, GetStatusText(0));
}

wxString TSStatusBar::TransferText() const
{
    return m_transfer->GetLabelText();
}

void TSStatusBar::SetStatusMessage(const wxString& text)
{
    SetStatusText(text, 0);
    m_indicator.NoteMessage(m_clock());
    ArmTimer();
}

void TSStatusBar::ArmTimer()
{
    const auto wait = m_indicator.NextTickIn(m_clock());
    if (!wait) {
        m_timer.Stop();
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*wait).count();
    // A wait under 1 ms is raised to 1 ms, so the one-shot timer is given a positive interval.
    m_timer.StartOnce(static_cast<int>(std::max<long long>(1, ms)));
}

void TSStatusBar::SetTransferProgress(const wxString& text, double fraction)
{
    // The range test is negated so that NaN also lands here, since every comparison with NaN is
    // false. Example: 0.25 shows the gauge at 250, while 0 or 1.5 hide it.
    if (!(fraction > 0.0 && fraction <= 1.0)) {
        m_transfer->SetLabelText(wxEmptyString);
        m_progress->Hide();
        return;
    }
    m_transfer->SetLabelText(text);
    // The cast truncates, so 0.9995 gives 999.
    m_progress->SetValue(static_cast<int>(fraction * kProgressRange));
    m_progress->Show();
}

TrayIconState TSStatusBar::GetIconState() const
{
    return m_indicator.Requested();
}

void TSStatusBar::SetIconState(TrayIconState state)
{
    m_indicator.Request(state);
    ArmTimer();
}

void TSStatusBar::SetClock(ClockFunction clock)
{
    m_clock = std::move(clock);
}

void TSStatusBar::Tick()
{
    const StatusIndicator::Step step = m_indicator.Advance(m_clock());
    if (step.picture)
        ShowPicture(*step.picture);
    if (step.clearMessage)
        SetStatusText(wxEmptyString, 0);
    ArmTimer();
}

void TSStatusBar::ShowPicture(TrayPicture picture)
{
    m_shownPicture = picture;
    // Counts every push to the tray, even when it repeats the picture already shown.
    ++m_pictureChanges;
    if (m_trayIcon)
        m_trayIcon->SetPicture(PictureOf(picture));
}

const wxBitmap& TSStatusBar::PictureOf(TrayPicture picture) const
{
    switch (picture) {
    case TrayPicture::Idle:
        return m_idlePicture;
    case TrayPicture::Moving:
        return m_movingPicture;
    case TrayPicture::Warning:
        return m_warningPicture;
    case TrayPicture::Error:
        break;
    }
    // Error, and any value the switch does not name, falls through to the error picture, so a
    // bitmap reference is always returned.
    return m_errorPicture;
}

void TSStatusBar::SetTrayStatus(const wxString& text)
{
    // An unchanged status skips the tray update; the notice has no such check and always
    // refreshes.
    if (text == m_trayStatus)
        return;
    m_trayStatus = text;
    ShowTrayStatus();
}

void TSStatusBar::SetTrayNotice(const wxString& text)
{
    m_trayNotice = text;
    ShowTrayStatus();
}

void TSStatusBar::ShowTrayStatus()
{
    if (!m_trayIcon)
        return;
    wxString line = m_trayStatus;
    if (!m_trayNotice.empty())
        line += (line.empty() ? wxString() : wxString::FromUTF8(" \xc2\xb7 ")) + m_trayNotice;
    m_trayIcon->SetStatusText(line);
    m_trayIcon->SetToolTipText(line);
}
