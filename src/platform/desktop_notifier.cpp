/*
 * Shows desktop notices over D-Bus and passes the user's choice back to a callback by tag. The
 * constructor opens a private session-bus connection and subscribes to the notification service's
 * signals. Notify sends an asynchronous Notify call, and its reply, handled by OnNotifyReply,
 * records the service's notice id against the tag in m_tags. OnSignal looks that id up: an
 * ActionInvoked for "show" or "default" calls the show callback with the tag, and
 * NotificationClosed drops the entry. The destructor cancels calls still in flight before it
 * unsubscribes and releases the connection.
 */
#include "platform/desktop_notifier.h"

#include <gio/gio.h>

#include <memory>

namespace platform {
namespace {

constexpr char kService[] = "org.freedesktop.Notifications";
constexpr char kPath[] = "/org/freedesktop/Notifications";
constexpr char kInterface[] = "org.freedesktop.Notifications";
// A service that takes longer than this is not waited for (nothing waits anyway).
constexpr int kCallTimeoutMs = 10000;

// A private connection to the session bus: unlike the shared one, it does not end the
// process when the bus goes away.
GDBusConnection* OpenSessionBus()
{
    // The session bus address is resolved and then connected to directly instead of going through
    // the shared connection. A null address leaves m_bus null, so Notify and the subscription are
    // skipped for the notifier's whole life.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!address)
        return nullptr;
    // With MESSAGE_BUS_CONNECTION set, GIO registers with the bus after connecting. That
    // registration is what lets this connection send method calls to a named service and receive
    // its signals.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
    g_free(address);
    // Turning exit-on-close off means that losing the bus only stops the notices.
    if (bus)
        g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

// Carries the tag through the asynchronous call, because the id it must be stored under is known
// only from the reply. It is allocated in Notify and owned by OnNotifyReply, which frees it on
// every path.
struct PendingNotice {
    DesktopNotifier* notifier;
    std::string tag;
};

}  // namespace

DesktopNotifier::DesktopNotifier(std::function<void(const std::string& tag)> show)
    : m_show(std::move(show)), m_bus(OpenSessionBus()), m_cancellable(g_cancellable_new())
{
    if (!m_bus)
        return;
    // Both ActionInvoked and NotificationClosed: the first shows the job, the second
    // forgets the notice.
    m_subscription = g_dbus_connection_signal_subscribe(m_bus, kService, kInterface, nullptr, kPath, nullptr,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, &DesktopNotifier::OnSignal, this,
                                                        nullptr);
}

DesktopNotifier::~DesktopNotifier()
{
    g_cancellable_cancel(m_cancellable);
    if (m_bus) {
        g_dbus_connection_signal_unsubscribe(m_bus, m_subscription);
        g_object_unref(m_bus);
    }
    g_object_unref(m_cancellable);
}

void DesktopNotifier::Notify(const std::string& tag, const std::string& summary, const std::string& body)
{
    if (!m_bus)
        return;
    // A tag already on screen passes its id as replaces_id, so the service updates that notice in
    // place; 0 asks for a new one. For example, with m_tags {7: "job-a"}, Notify("job-a", ...)
    // sends 7.
    unsigned replaces = 0;
    for (const auto& [id, shownTag] : m_tags)
        if (shownTag == tag)
            replaces = id;

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // "default" is a click on the notice itself; "show" the button.
    for (const char* text : {"default", "Show", "show", "Show"})
        g_variant_builder_add(&actions, "s", text);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("meridox"));

    auto* pending = new PendingNotice{this, tag};
    // The final -1 leaves the expiry to the service. The reply must have the shape (u), otherwise
    // OnNotifyReply takes its error branch. The cancellable lets the destructor end the wait.
    g_dbus_connection_call(m_bus, kService, kPath, kInterface, "Notify",
                           g_variant_new("(susssasa{sv}i)", kApplicationName, replaces, kIconName, summary.c_str(),
                                         body.c_str(), &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, m_cancellable,
                           &DesktopNotifier::OnNotifyReply, pending);
}

void DesktopNotifier::OnNotifyReply(GObject* source, GAsyncResult* result, void* data)
{
    std::unique_ptr<PendingNotice> pending(static_cast<PendingNotice*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // No service, or the notifier is gone (cancelled): nothing to remember.
        g_error_free(error);
        return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    // The stored id is the key that OnSignal looks up. Signals about ids never recorded here match
    // nothing and are ignored.
    pending->notifier->m_tags[id] = pending->tag;
}

void DesktopNotifier::OnSignal(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                               GVariant* parameters, void* self)
{
    auto* notifier = static_cast<DesktopNotifier*>(self);
    // The parameter shape is checked before g_variant_get, which expects exactly the format it is
    // given.
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        const auto shown = notifier->m_tags.find(id);
        if (shown != notifier->m_tags.end() && (g_strcmp0(action, "show") == 0 || g_strcmp0(action, "default") == 0)) {
            const std::string tag = shown->second;
            if (notifier->m_show)
                notifier->m_show(tag);
        }
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0, reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        // Erasing an id that is not in the map does nothing. The reason is read only to unpack the
        // whole tuple.
        notifier->m_tags.erase(id);
    }
}

}  // namespace platform
