/*
 * Opens a private connection to the session bus from its looked-up address, and asks the bus
 * daemon whether a name has an owner, so callers can tell whether a desktop service is there
 * before they use it.
 */
#include "platform/session_bus.h"

#include "platform/logind.h"

#include <gio/gio.h>

namespace platform {
namespace {
// The bus daemon answers this itself: a bus that does not is not waited for.
constexpr int kNameQueryTimeoutMs = 2000;
}  // namespace

GDBusConnection* OpenSessionBus(std::string* error)
{
    GError* failure = nullptr;
    // Only the address is looked up here; the connection itself is made by logind::OpenBus from
    // that address rather than taken from GIO's shared session connection.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (!address) {
        if (error)
            *error = failure && failure->message ? failure->message : "no session bus";
        if (failure)
            g_error_free(failure);
        return nullptr;
    }
    GDBusConnection* bus = logind::OpenBus(address, error);
    g_free(address);
    return bus;
}

bool NameHasOwner(GDBusConnection* bus, const char* name)
{
    if (!bus)
        return false;
    // Any failure, including no reply within two seconds, yields false; the error itself is
    // dropped.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kNameQueryTimeoutMs,
                                                  nullptr, nullptr);
    if (!reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

}  // namespace platform
