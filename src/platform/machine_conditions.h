#pragma once

#include <functional>
#include <memory>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusProxy GDBusProxy;

namespace platform {

// What the machine runs on, as the system's services tell it.
struct MachineConditions {
    bool onBattery = false;       // UPower's OnBattery
    bool meteredNetwork = false;  // NetworkManager's Metered says yes, or guesses so

    bool operator==(const MachineConditions& other) const
    {
        return onBattery == other.onBattery && meteredNetwork == other.meteredNetwork;
    }
    bool operator!=(const MachineConditions& other) const { return !(*this == other); }
};

// NetworkManager's NMMetered: 1 (yes) and 3 (guessed yes) are metered; 0 (unknown), 2
// (no) and 4 (guessed no) are not.
bool IsMeteredValue(unsigned value);

// Follows UPower's OnBattery and NetworkManager's Metered on the system bus, and their
// PropertiesChanged signals. Whatever is missing (no system bus, no UPower, no
// NetworkManager, a service that leaves the bus) counts as clear: mains power and an
// unmetered network. Nothing is reported to the user; the machine simply has no
// conditions then.
//
// Everything happens on the caller's thread-default main context (the GUI thread), without
// blocking it: Current() is clear until the services have answered.
class MachineConditionsWatcher {
public:
    // `changed` is called on every change of Current(). `busAddress`: the message bus
    // where the services are found; empty for the system bus.
    explicit MachineConditionsWatcher(std::function<void()> changed, std::string busAddress = {});
    ~MachineConditionsWatcher();
    MachineConditionsWatcher(const MachineConditionsWatcher&) = delete;
    MachineConditionsWatcher& operator=(const MachineConditionsWatcher&) = delete;

    MachineConditions Current() const { return m_current; }

    // Both services were looked for (each found or not): Current() says what they
    // reported. For tests.
    bool Settled() const { return m_pending == 0; }

private:
    struct Glib;
    struct Answer;
    enum Service { kUPower = 0, kNetworkManager = 1 };
    void OnConnected(GDBusConnection* bus);
    void OnProxy(Service service, GDBusProxy* proxy);
    void Settle();
    void Update();

    std::function<void()> m_changed;
    std::unique_ptr<Glib> m_glib;
    MachineConditions m_current;
    int m_pending = 2;
};

}  // namespace platform
