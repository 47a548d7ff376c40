#include "platform/machine_conditions.h"

#include <gio/gio.h>

#include <array>
#include <memory>

namespace platform {
namespace {

struct ServiceName {
    const char* bus;
    const char* path;
    const char* interface;
};

constexpr std::array<ServiceName, 2> kServices = {{
    {"org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower"},
    {"org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager"},
}};

// A cached property of the expected type, or nullptr (missing, wrong type, service gone).
GVariant* Property(GDBusProxy* proxy, const char* name, const GVariantType* type)
{
    if (!proxy)
        return nullptr;
    GVariant* value = g_dbus_proxy_get_cached_property(proxy, name);
    if (value && !g_variant_is_of_type(value, type)) {
        g_variant_unref(value);
        return nullptr;
    }
    return value;
}

}  // namespace

bool IsMeteredValue(unsigned value)
{
    return value == 1 || value == 3;
}

// What an asynchronous call hands to its answer: the watcher, unless it has gone since
// (its cancellable, which the answer holds on to, says so).
struct MachineConditionsWatcher::Answer {
    MachineConditionsWatcher* self;
    Service service;
    GCancellable* cancellable;

    Answer(MachineConditionsWatcher* watcher, Service to, GCancellable* watcherCancellable)
        : self(watcher), service(to), cancellable(G_CANCELLABLE(g_object_ref(watcherCancellable)))
    {
    }
    ~Answer() { g_object_unref(cancellable); }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    static gpointer Make(MachineConditionsWatcher* self, Service service, GCancellable* cancellable)
    {
        return new Answer(self, service, cancellable);
    }
    static std::unique_ptr<Answer> Take(gpointer data) { return std::unique_ptr<Answer>(static_cast<Answer*>(data)); }
    bool WatcherGone() const { return g_cancellable_is_cancelled(cancellable); }
};

struct MachineConditionsWatcher::Glib {
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* bus = nullptr;
    std::array<GDBusProxy*, 2> proxies{};
};

MachineConditionsWatcher::MachineConditionsWatcher(std::function<void()> changed, std::string busAddress)
    : m_changed(std::move(changed)), m_glib(std::make_unique<Glib>())
{
    if (busAddress.empty()) {
        // Only reads DBUS_SYSTEM_BUS_ADDRESS or gives the usual socket: nothing blocks.
        gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        if (!system) {
            m_pending = 0;
            return;
        }
        busAddress = system;
        g_free(system);
    }
    // A private connection: the shared one would end the process should the system bus
    // go away.
    const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                         G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    g_dbus_connection_new_for_address(
        busAddress.c_str(), flags, nullptr, m_glib->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Answer> answer = Answer::Take(data);
            GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, nullptr);
            if (answer->WatcherGone()) {
                g_clear_object(&bus);
                return;
            }
            answer->self->OnConnected(bus);
        },
        Answer::Make(this, kUPower, m_glib->cancellable));
}

MachineConditionsWatcher::~MachineConditionsWatcher()
{
    g_cancellable_cancel(m_glib->cancellable);
    for (GDBusProxy* proxy : m_glib->proxies) {
        if (!proxy)
            continue;
        g_signal_handlers_disconnect_by_data(proxy, this);
        g_object_unref(proxy);
    }
    if (m_glib->bus) {
        g_dbus_connection_close(m_glib->bus, nullptr, nullptr, nullptr);
        g_object_unref(m_glib->bus);
    }
    g_object_unref(m_glib->cancellable);
}

void MachineConditionsWatcher::OnConnected(GDBusConnection* bus)
{
    if (!bus) {
        // No system bus: nothing holds a backup back.
        m_pending = 0;
        return;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    m_glib->bus = bus;
    for (Service service : {kUPower, kNetworkManager}) {
        const ServiceName& name = kServices[service];
        // Properties are cached and kept current from PropertiesChanged; a service that
        // is not running is not started for us, and the proxy notices when it comes.
        const auto flags =
            static_cast<GDBusProxyFlags>(G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START | G_DBUS_PROXY_FLAGS_GET_INVALIDATED_PROPERTIES);
        g_dbus_proxy_new(
            bus, flags, nullptr, name.bus, name.path, name.interface, m_glib->cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                const std::unique_ptr<Answer> answer = Answer::Take(data);
                GDBusProxy* proxy = g_dbus_proxy_new_finish(result, nullptr);
                if (answer->WatcherGone()) {
                    g_clear_object(&proxy);
                    return;
                }
                answer->self->OnProxy(answer->service, proxy);
            },
            Answer::Make(this, service, m_glib->cancellable));
    }
}

void MachineConditionsWatcher::OnProxy(Service service, GDBusProxy* proxy)
{
    if (proxy) {
        m_glib->proxies[service] = proxy;
        // A changed value, and a service that leaves the bus (its cached values go) or
        // comes back (they are read again).
        const auto changed = +[](GDBusProxy*, GVariant*, GStrv, gpointer self) {
            static_cast<MachineConditionsWatcher*>(self)->Update();
        };
        const auto owner = +[](GObject*, GParamSpec*, gpointer self) {
            static_cast<MachineConditionsWatcher*>(self)->Update();
        };
        g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(changed), this);
        g_signal_connect(proxy, "notify::g-name-owner", G_CALLBACK(owner), this);
    }
    Settle();
}

void MachineConditionsWatcher::Settle()
{
    if (m_pending > 0)
        --m_pending;
    Update();
}

void MachineConditionsWatcher::Update()
{
    MachineConditions now;
    if (GVariant* onBattery = Property(m_glib->proxies[kUPower], "OnBattery", G_VARIANT_TYPE_BOOLEAN)) {
        now.onBattery = g_variant_get_boolean(onBattery);
        g_variant_unref(onBattery);
    }
    if (GVariant* metered = Property(m_glib->proxies[kNetworkManager], "Metered", G_VARIANT_TYPE_UINT32)) {
        now.meteredNetwork = IsMeteredValue(g_variant_get_uint32(metered));
        g_variant_unref(metered);
    }
    if (now == m_current)
        return;
    m_current = now;
    if (m_changed)
        m_changed();
}

}  // namespace platform
