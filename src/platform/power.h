#pragma once

#include "platform/portal_inhibitor.h"

#include <string>

namespace platform {

// Keeps the machine from idle sleep while a backup runs: a systemd-logind "idle"
// inhibitor lock ("block" mode) shown as "Tessellor running", and the same asked of the
// desktop through its portal (suspend and idle), whose power manager may not honour
// logind's lock. Only idle sleep is held off; the user can still suspend the machine.
// Both last until Release or the object's end.
class IdleSleepInhibitor {
public:
    // `busAddress`: the message bus where logind is found; empty for the system bus.
    // `sessionBusAddress`: where the portal is found; empty for the user's session bus.
    explicit IdleSleepInhibitor(std::string busAddress = {}, std::string sessionBusAddress = {});
    ~IdleSleepInhibitor();
    IdleSleepInhibitor(const IdleSleepInhibitor&) = delete;
    IdleSleepInhibitor& operator=(const IdleSleepInhibitor&) = delete;

    // Takes the lock and asks the portal (true at once when the lock is already held).
    // False, with logind's reason in `error`, when logind refuses and there is no portal
    // to ask either.
    bool Take(std::string* error = nullptr);
    // Lets the machine idle-sleep again; nothing happens when no lock is held.
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    const PortalInhibitor& Portal() const { return m_portal; }

private:
    std::string m_busAddress;
    PortalInhibitor m_portal;
    int m_fd = -1;
};

}  // namespace platform
