/*
 * Calls logind's Manager.Inhibit over GDBus, synchronously or asynchronously. OpenBus gives a
 * private connection that does not exit the process when it closes. Inhibit and InhibitAsync both
 * build their arguments with InhibitArguments. Both pass the reply to TakeInhibitFd, which
 * consumes the reply and the fd list and returns an owned close-on-exec descriptor. The async path
 * parks its callback in a heap AsyncCall that OnInhibitReply takes back and frees.
 */
#include "platform/logind.h"

#include <fcntl.h>
#include <memory>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

namespace platform::logind {
namespace {

// logind answers at once; a bus without it must not hold up the GUI thread for long.
constexpr int kCallTimeoutMs = 5000;

// Frees the error it reads, so the caller must not touch it afterwards; a null error gives
// "unknown error".
std::string TakeError(GError* error)
{
    std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

GVariant* InhibitArguments(const InhibitRequest& request)
{
    // The new variant is floating, so the call that receives it consumes it; callers do not unref
    // it.
    return g_variant_new("(ssss)", request.what.c_str(), request.who.c_str(), request.why.c_str(),
                         request.mode.c_str());
}

// The descriptor out of an Inhibit reply, or -1 with the reason.
int TakeInhibitFd(GVariant* reply, GUnixFDList* fds, std::string* error)
{
    int fd = -1;
    gint32 index = -1;
    // "(h)" is an index into the fd list, not a descriptor, hence the bounds check against the
    // list's length before fetching.
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    if (fds && index >= 0 && index < g_unix_fd_list_get_length(fds)) {
        GError* failure = nullptr;
        fd = g_unix_fd_list_get(fds, index, &failure);  // a duplicate that we own
        if (fd < 0 && error)
            *error = TakeError(failure);
        else if (failure)
            g_error_free(failure);
    } else if (error) {
        *error = "the inhibitor reply carried no file descriptor";
    }
    // Releasing the list closes its own copies, leaving the returned duplicate as the only
    // descriptor that holds the lock.
    if (fds)
        g_object_unref(fds);
    if (fd >= 0)
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    return fd;
}

// Carries `done` across the asynchronous call: allocated in InhibitAsync and owned by
// OnInhibitReply through a unique_ptr, so it is freed on every path.
struct AsyncCall {
    std::function<void(int, const std::string&)> done;
};

void OnInhibitReply(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<AsyncCall> call(static_cast<AsyncCall*>(data));
    GUnixFDList* fds = nullptr;
    GError* failure = nullptr;
    GVariant* reply =
        g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, &failure);
    if (!reply) {
        // A cancelled call belongs to an owner that is gone.
        if (g_error_matches(failure, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_error_free(failure);
            return;
        }
        call->done(-1, TakeError(failure));
        return;
    }
    std::string error;
    const int fd = TakeInhibitFd(reply, fds, &error);
    call->done(fd, error);
}

}  // namespace

GDBusConnection* OpenBus(const std::string& address, std::string* error)
{
    GError* failure = nullptr;
    std::string target = address;
    // An empty address means the system bus, whose address is looked up first.
    if (target.empty()) {
        gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &failure);
        if (!system) {
            if (error)
                *error = TakeError(failure);
            return nullptr;
        }
        target = system;
        g_free(system);
    }
    // Authenticates and registers with the bus, as a plain message-bus client.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(target.c_str(), flags, nullptr, nullptr, &failure);
    if (!bus) {
        if (error)
            *error = TakeError(failure);
        return nullptr;
    }
    // Without this, losing the bus would end the process.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

int Inhibit(GDBusConnection* bus, const InhibitRequest& request, std::string* error)
{
    if (!bus) {
        if (error)
            *error = "no system bus";
        return -1;
    }
    GUnixFDList* fds = nullptr;
    GError* failure = nullptr;
    // NO_AUTO_START: logind is not started on demand; a bus without it fails within the 5 s
    // timeout.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, kBusName, kObjectPath, kManagerInterface, "Inhibit", InhibitArguments(request), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &fds, nullptr, &failure);
    if (!reply) {
        if (error)
            *error = TakeError(failure);
        else
            g_error_free(failure);
        return -1;
    }
    // TakeInhibitFd unrefs `reply` and `fds`, so nothing here frees them.
    return TakeInhibitFd(reply, fds, error);
}

void InhibitAsync(GDBusConnection* bus, const InhibitRequest& request, GCancellable* cancellable,
                  std::function<void(int fd, const std::string& error)> done)
{
    if (!bus) {
        // With no bus, `done` runs synchronously before InhibitAsync returns, unlike the reply
        // path.
        done(-1, "no system bus");
        return;
    }
    // Ownership of the AsyncCall passes to OnInhibitReply, which frees it even when the call was
    // cancelled.
    g_dbus_connection_call_with_unix_fd_list(bus, kBusName, kObjectPath, kManagerInterface, "Inhibit",
                                             InhibitArguments(request), G_VARIANT_TYPE("(h)"),
                                             G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, cancellable,
                                             OnInhibitReply, new AsyncCall{std::move(done)});
}

}  // namespace platform::logind
