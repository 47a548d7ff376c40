#pragma once

#include <string>

namespace platform {

// Keeps the machine from idle sleep while a backup runs: a systemd-logind "idle"
// inhibitor lock ("block" mode) shown as "Tessellor running". Only idle sleep is held
// off; the user can still suspend the machine. The lock lasts until Release or the
// object's end.
class IdleSleepInhibitor {
public:
    // `busAddress`: the message bus where logind is found; empty for the system bus.
    explicit IdleSleepInhibitor(std::string busAddress = {});
    ~IdleSleepInhibitor();
    IdleSleepInhibitor(const IdleSleepInhibitor&) = delete;
    IdleSleepInhibitor& operator=(const IdleSleepInhibitor&) = delete;

    // Takes the lock (true at once when it is already held). False, with the reason in
    // `error`, when there is no system bus or logind refuses.
    bool Take(std::string* error = nullptr);
    // Lets the machine idle-sleep again; nothing happens when no lock is held.
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    std::string m_busAddress;
    int m_fd = -1;
};

}  // namespace platform
