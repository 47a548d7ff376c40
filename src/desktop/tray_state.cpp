#include "desktop/tray_state.h"

StatusIndicator::Step StatusIndicator::Advance(Clock::time_point now)
{
    Step step;
    // Busy animates on every tick; the other states change the picture only when they
    // are entered, so the tray is not redrawn for nothing.
    if (m_applied == TrayIconState::Busy || m_applied != m_requested) {
        m_applied = m_requested;
        switch (m_applied) {
        case TrayIconState::Idle:
            step.picture = TrayPicture::Idle;
            break;
        case TrayIconState::Scheduled:
            step.picture = Frame(m_frame);
            break;
        case TrayIconState::Busy:
            step.picture = Frame(m_frame);
            m_frame = (m_frame + 1) % 4;
            break;
        case TrayIconState::Error:
            step.picture = TrayPicture::Error;
            break;
        case TrayIconState::Warning:
            step.picture = TrayPicture::Warning;
            break;
        }
    }
    // While a backup runs a message stays until it is replaced.
    if (m_applied == TrayIconState::Busy)
        return step;
    if (m_messagePending && now - m_messageTime > kMessageLifetime) {
        step.clearMessage = true;
        m_messagePending = false;
    }
    return step;
}

std::optional<StatusIndicator::Clock::duration> StatusIndicator::NextTickIn(Clock::time_point now) const
{
    // Animating, or a new state to put up (also the first picture after the animation).
    if (m_requested == TrayIconState::Busy || m_applied == TrayIconState::Busy || m_requested != m_applied)
        return kFrameInterval;
    if (!m_messagePending)
        return std::nullopt;
    const Clock::duration due = m_messageTime + kMessageLifetime + std::chrono::milliseconds(1) - now;
    return due > Clock::duration::zero() ? due : Clock::duration::zero();
}
