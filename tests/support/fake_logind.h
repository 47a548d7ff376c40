#pragma once

#include "support/test_env.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GMainContext GMainContext;
typedef struct _GVariant GVariant;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;

namespace testsupport {

// A message bus of the test's own: a dbus-daemon child on a socket in a temporary folder,
// ended when the object goes. Address() is empty when it could not be started.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& Address() const { return m_address; }
    const std::string& Error() const { return m_error; }

private:
    TempFolder m_folder;
    pid_t m_pid = -1;
    std::string m_address;
    std::string m_error;
};

// Stands in for systemd-logind on a private bus: owns org.freedesktop.login1, answers
// Manager.Inhibit with one end of a pipe (keeping the other, so it can see the lock's
// release) and emits PrepareForSleep. It runs on a thread of its own, so callers may
// block on it.
class FakeLogind {
public:
    struct Lock {
        std::string what, who, why, mode;
    };

    explicit FakeLogind(const std::string& busAddress);
    ~FakeLogind();
    FakeLogind(const FakeLogind&) = delete;
    FakeLogind& operator=(const FakeLogind&) = delete;

    // True once the name is owned and the object is exported.
    bool Ready() const { return m_ready; }

    std::vector<Lock> Locks() const;
    size_t LockCount() const;
    // True once every copy of the descriptor handed out for lock `index` is closed.
    bool IsReleased(size_t index) const;

    // Answer Inhibit with org.freedesktop.DBus.Error.AccessDenied from now on.
    void RefuseInhibit(bool refuse) { m_refuse = refuse; }

    void EmitPrepareForSleep(bool start);

private:
    void Run(const std::string& busAddress);
    static void OnMethodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, void* self);

    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_refuse{false};
    std::atomic<GMainContext*> m_context{nullptr};
    GDBusConnection* m_bus = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Lock> m_locks;
    std::vector<int> m_readEnds;
};

// Dispatches the default GLib main context until the condition holds or the deadline
// passes; the result is the condition's last value. For tests without a wx event loop.
bool PumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(20));

}  // namespace testsupport
