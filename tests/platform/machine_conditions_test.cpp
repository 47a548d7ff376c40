// The watcher of the machine's power and network against stand-ins for UPower and
// NetworkManager on a private message bus, served from the test's own main context.
#include "platform/machine_conditions.h"
#include "support/fake_logind.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using platform::MachineConditions;
using testsupport::PumpUntil;

// One system service with one property, on its own connection to the bus: it answers
// Get and GetAll, and emits PropertiesChanged when the test changes the value.
class StandinService {
public:
    // The service connects on its own, so it can leave the bus without taking the watcher's
    // connection or the other service with it. Ready is true only if both the object registration
    // and the name request succeeded.
    StandinService(const std::string& busAddress, const char* name, const char* path, const char* interface,
                   const char* property, GVariant* value)
        : m_path(path), m_interface(interface), m_property(property), m_value(g_variant_ref_sink(value))
    {
        // As a message-bus connection it introduces itself to the bus and gets a unique name
        // before any call.
        const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        m_bus = g_dbus_connection_new_for_address_sync(busAddress.c_str(), flags, nullptr, nullptr, nullptr);
        if (!m_bus)
            return;
        // Closing this connection in Leave must not end the test process.
        g_dbus_connection_set_exit_on_close(m_bus, FALSE);
        const std::string xml = std::string("<node><interface name='") + interface + "'><property name='" + property +
                                "' type='" + g_variant_get_type_string(m_value) +
                                "' access='read'/></interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
        // Only the property getter is set. There are no methods, and the property cannot be
        // written.
        static const GDBusInterfaceVTable vtable = {nullptr, &StandinService::GetProperty, nullptr, {}};
        m_object = g_dbus_connection_register_object(m_bus, path, node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // Owning the well-known name is what lets the watcher find the service. Without a reply,
        // Ready stays false.
        GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        m_ready = reply != nullptr && m_object != 0;
        if (reply)
            g_variant_unref(reply);
    }

    ~StandinService() { Leave(); }

    bool Ready() const { return m_ready; }

    // Set takes over the new, usually floating, value and puts it in the PropertiesChanged signal
    // itself. The flush sends the signal before Set returns, so the test's pumping can already see
    // it.
    void Set(GVariant* value)
    {
        g_variant_unref(m_value);
        m_value = g_variant_ref_sink(value);
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changed, "{sv}", m_property.c_str(), m_value);
        g_dbus_connection_emit_signal(m_bus, nullptr, m_path.c_str(), "org.freedesktop.DBus.Properties",
                                      "PropertiesChanged",
                                      g_variant_new("(sa{sv}as)", m_interface.c_str(), &changed, nullptr), nullptr);
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    }

    // The service goes away, as when it is stopped.
    void Leave()
    {
        // g_clear_object leaves m_bus null. The destructor's call after an explicit Leave then
        // returns here, so the value is released only once.
        if (!m_bus)
            return;
        g_dbus_connection_unregister_object(m_bus, m_object);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_clear_object(&m_bus);
        g_variant_unref(m_value);
    }

private:
    static GVariant* GetProperty(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                                 gpointer self)
    {
        // GDBus takes the returned reference, so a new one is added rather than handing over the
        // service's own.
        return g_variant_ref(static_cast<StandinService*>(self)->m_value);
    }

    GDBusConnection* m_bus = nullptr;
    unsigned m_object = 0;
    bool m_ready = false;
    std::string m_path, m_interface, m_property;
    GVariant* m_value;
};

// Returned bare; each test puts it in a unique_ptr.
StandinService* UPower(const std::string& bus, bool onBattery)
{
    return new StandinService(bus, "org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower",
                              "OnBattery", g_variant_new_boolean(onBattery));
}

StandinService* NetworkManager(const std::string& bus, unsigned metered)
{
    return new StandinService(bus, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                              "org.freedesktop.NetworkManager", "Metered", g_variant_new_uint32(metered));
}

TEST(MachineConditions, MeteredValuesOfNetworkManager)
{
    // Only 1 and 3 count as metered; 0, 2, 4 and the unlisted 9 do not.
    const std::map<unsigned, bool> metered = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false}, {9, false}};
    for (const auto& [value, expected] : metered)
        EXPECT_EQ(platform::IsMeteredValue(value), expected) << value;
}

TEST(MachineConditions, WithoutBusOrServicesNothingHolds)
{
    int changes = 0;
    // An address with nothing behind it must still let the watcher settle rather than hang.
    platform::MachineConditionsWatcher noBus([&] { ++changes; }, "unix:path=/nonexistent/meridox-bus");
    ASSERT_TRUE(PumpUntil([&] { return noBus.Settled(); }));

    testsupport::PrivateBus bus;
    ASSERT_FALSE(bus.Address().empty()) << bus.Error();
    platform::MachineConditionsWatcher empty([&] { ++changes; }, bus.Address());
    ASSERT_TRUE(PumpUntil([&] { return empty.Settled(); }));
    // Both end at the default conditions and neither called back, since nothing was ever known.
    EXPECT_EQ(noBus.Current(), MachineConditions{});
    EXPECT_EQ(empty.Current(), MachineConditions{});
    EXPECT_EQ(changes, 0);
}

TEST(MachineConditions, FollowsTheServicesAndTheirLeaving)
{
    testsupport::PrivateBus bus;
    ASSERT_FALSE(bus.Address().empty()) << bus.Error();
    std::unique_ptr<StandinService> upower(UPower(bus.Address(), true));
    std::unique_ptr<StandinService> network(NetworkManager(bus.Address(), 3));
    ASSERT_TRUE(upower->Ready() && network->Ready());

    // A watcher that goes before the services answered hears nothing of them.
    int changes = 0;
    // The watcher is destroyed before the loop runs, so replies to its first queries arrive after
    // it is gone. Pumping 300 ms with a never-true condition gives them time and shows the
    // callback never runs.
    auto early = std::make_unique<platform::MachineConditionsWatcher>([&] { ++changes; }, bus.Address());
    early.reset();
    PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(changes, 0);

    platform::MachineConditionsWatcher watcher([&] { ++changes; }, bus.Address());
    // The first field follows UPower's OnBattery and the second the metered value, here true and
    // 3.
    ASSERT_TRUE(PumpUntil([&] { return watcher.Current() == MachineConditions{true, true}; }));

    // Mains power: told at once.
    const int before = changes;
    upower->Set(g_variant_new_boolean(false));
    ASSERT_TRUE(PumpUntil([&] { return watcher.Current() == MachineConditions{false, true}; }));
    // One change of power gives exactly one callback.
    EXPECT_EQ(changes, before + 1);

    // 4 is not metered and 1 is, as in the table above.
    network->Set(g_variant_new_uint32(4));
    ASSERT_TRUE(PumpUntil([&] { return watcher.Current() == MachineConditions{false, false}; }));
    network->Set(g_variant_new_uint32(1));
    ASSERT_TRUE(PumpUntil([&] { return watcher.Current().meteredNetwork; }));

    // NetworkManager stops: what it said no longer holds.
    network->Leave();
    // The wait ends only when every field is back at its default, the metered one included.
    ASSERT_TRUE(PumpUntil([&] { return watcher.Current() == MachineConditions{}; }));
}

}  // namespace
