#pragma once

#include <functional>
#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;

// The few calls to systemd-logind that power management needs, over D-Bus.
namespace platform::logind {

inline constexpr char kBusName[] = "org.freedesktop.login1";
inline constexpr char kObjectPath[] = "/org/freedesktop/login1";
inline constexpr char kManagerInterface[] = "org.freedesktop.login1.Manager";

// Opens a private connection to the message bus at `address`, or to the system bus when
// the address is empty. A private connection, unlike the shared one, does not end the
// process when the bus goes away. nullptr, with the reason in `error`, when there is no bus.
GDBusConnection* OpenBus(const std::string& address, std::string* error);

// What an inhibitor lock blocks and how; the texts logind shows for it.
struct InhibitRequest {
    std::string what;  // "idle", "sleep", ...
    std::string who;
    std::string why;
    std::string mode;  // "block" or "delay"
};

// Manager.Inhibit: the lock lasts while the returned descriptor is open (close-on-exec,
// so engine children do not keep it). -1 with the reason in `error` on refusal.
int Inhibit(GDBusConnection* bus, const InhibitRequest& request, std::string* error);

// The same without blocking the caller: `done` gets the descriptor (or -1 and the
// reason) on the thread-default main context of the caller. Not called once
// `cancellable` is cancelled.
void InhibitAsync(GDBusConnection* bus, const InhibitRequest& request, GCancellable* cancellable,
                  std::function<void(int fd, const std::string& error)> done);

}  // namespace platform::logind
