#pragma once

#include <string>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace platform {

// Asks the desktop (the XDG desktop portal's Inhibit, on the session bus) to hold off
// suspend and idle while a run lasts. The desktops' own power managers honour this where
// they may ignore logind's idle lock. The request lasts until Release, the object's end
// or the end of its bus connection, which is therefore kept open meanwhile.
//
// Asynchronous: Take does not wait for the portal (which the bus may first have to
// start); a Release before the answer closes the request as soon as it comes. Without a
// portal nothing happens.
class PortalInhibitor {
public:
    static constexpr char kBusName[] = "org.freedesktop.portal.Desktop";
    static constexpr char kObjectPath[] = "/org/freedesktop/portal/desktop";
    static constexpr char kInterface[] = "org.freedesktop.portal.Inhibit";
    // The portal's flags for suspend (4) and idle (8).
    static constexpr unsigned kSuspendAndIdle = 4 | 8;

    // `busAddress`: the session bus to use; empty for the user's own.
    explicit PortalInhibitor(std::string busAddress = {});
    ~PortalInhibitor();
    PortalInhibitor(const PortalInhibitor&) = delete;
    PortalInhibitor& operator=(const PortalInhibitor&) = delete;

    // Sends the request (nothing when one is held or on its way). False when there is no
    // session bus or no portal on it right now.
    bool Take(const std::string& reason);
    void Release();
    // The request object the portal answered with; empty while none is held.
    const std::string& Handle() const { return m_handle; }

private:
    static void OnReply(GObject* source, GAsyncResult* result, void* self);
    void CloseRequest(const std::string& handle);

    std::string m_busAddress;
    GDBusConnection* m_bus = nullptr;
    GCancellable* m_cancellable = nullptr;
    std::string m_handle;
    bool m_pending = false;  // a request is on its way
    bool m_wanted = false;   // Take without Release since
};

}  // namespace platform
