#pragma once

#include "core/tray_icon_state.h"

#include <chrono>
#include <optional>

// The pictures the tray can show: the idle cloud, the cloud with shifted motion lines
// (second animation frame), the red cloud and the amber one of an overdue job.
enum class TrayPicture { Idle, Moving, Error, Warning };

// The status bar's timing rules without widgets: which tray picture to put up on each
// tick, and when the message field has grown stale. The status bar calls Advance when
// NextTickIn says so: every 250 ms while a backup animates the tray, once when a message
// has stood its time, and not at all otherwise, so an idle application does not wake up.
class StatusIndicator {
public:
    using Clock = std::chrono::steady_clock;

    // A message stays at least this long (unless replaced) while no backup runs.
    static constexpr std::chrono::seconds kMessageLifetime{10};

    // The state other parts ask for; the tray follows on the next tick.
    void Request(TrayIconState state) { m_requested = state; }
    TrayIconState Requested() const { return m_requested; }
    // The state last put on the tray.
    TrayIconState Applied() const { return m_applied; }
    // The animation frame shown next (0 to 3).
    int FrameIndex() const { return m_frame; }

    static constexpr std::chrono::milliseconds kFrameInterval{250};

    // The message field was set at `now`.
    void NoteMessage(Clock::time_point now)
    {
        m_messageTime = now;
        m_messagePending = true;
    }

    // How long until Advance has something to do; none when nothing will change.
    std::optional<Clock::duration> NextTickIn(Clock::time_point now) const;

    struct Step {
        std::optional<TrayPicture> picture;  // put this on the tray; none: leave it
        bool clearMessage = false;           // empty the message field
    };
    Step Advance(Clock::time_point now);

    static TrayPicture Frame(int index) { return index % 2 == 0 ? TrayPicture::Idle : TrayPicture::Moving; }

private:
    TrayIconState m_requested = TrayIconState::Idle;
    TrayIconState m_applied = TrayIconState::Idle;
    int m_frame = 0;
    Clock::time_point m_messageTime{};
    bool m_messagePending = false;  // a message waits to be cleared
};
