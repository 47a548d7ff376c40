#include "platform/portal_inhibitor.h"

#include "platform/logind.h"
#include "platform/session_bus.h"

#include <gio/gio.h>

namespace platform {
namespace {
constexpr char kRequestInterface[] = "org.freedesktop.portal.Request";
// The portal may have to be started by the bus first.
constexpr int kCallTimeoutMs = 25000;
}  // namespace

PortalInhibitor::PortalInhibitor(std::string busAddress) : m_busAddress(std::move(busAddress)) {}

PortalInhibitor::~PortalInhibitor()
{
    Release();
    if (m_cancellable) {
        g_cancellable_cancel(m_cancellable);
        g_object_unref(m_cancellable);
    }
    if (m_bus) {
        // The close request must leave before the connection ends.
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }
}

bool PortalInhibitor::Take(const std::string& reason)
{
    m_wanted = true;
    if (!m_handle.empty() || m_pending)
        return true;
    if (!m_bus)
        m_bus = m_busAddress.empty() ? OpenSessionBus() : logind::OpenBus(m_busAddress, nullptr);
    if (!m_bus)
        return false;
    if (!m_cancellable)
        m_cancellable = g_cancellable_new();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason.c_str()));
    m_pending = true;
    // No window to name: the request stands for the application, not for a window.
    g_dbus_connection_call(m_bus, kBusName, kObjectPath, kInterface, "Inhibit",
                           g_variant_new("(su@a{sv})", "", kSuspendAndIdle, g_variant_builder_end(&options)),
                           G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, m_cancellable,
                           &PortalInhibitor::OnReply, this);
    // Whether it will be granted is known later; what can be known now is whether there
    // is a portal to ask.
    return NameHasOwner(m_bus, kBusName);
}

void PortalInhibitor::OnReply(GObject* source, GAsyncResult* result, void* data)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (!reply) {
        // Cancelled: the object is gone. Refused or no portal: nothing is held.
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        if (!cancelled)
            static_cast<PortalInhibitor*>(data)->m_pending = false;
        return;
    }
    auto* self = static_cast<PortalInhibitor*>(data);
    self->m_pending = false;
    const char* handle = nullptr;
    g_variant_get(reply, "(&o)", &handle);
    const std::string granted = handle ? handle : "";
    g_variant_unref(reply);
    if (self->m_wanted)
        self->m_handle = granted;
    else
        self->CloseRequest(granted);  // the run ended while the request was on its way
}

void PortalInhibitor::Release()
{
    m_wanted = false;
    if (m_handle.empty())
        return;
    CloseRequest(m_handle);
    m_handle.clear();
}

void PortalInhibitor::CloseRequest(const std::string& handle)
{
    if (!m_bus || handle.empty())
        return;
    g_dbus_connection_call(m_bus, kBusName, handle.c_str(), kRequestInterface, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

}  // namespace platform
