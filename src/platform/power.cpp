#include "platform/power.h"

#include "platform/logind.h"

#include <gio/gio.h>
#include <unistd.h>

namespace platform {

namespace {
const char kReason[] = "Tessellor running";
}  // namespace

IdleSleepInhibitor::IdleSleepInhibitor(std::string busAddress, std::string sessionBusAddress)
    : m_busAddress(std::move(busAddress)), m_portal(std::move(sessionBusAddress))
{
}

IdleSleepInhibitor::~IdleSleepInhibitor()
{
    Release();
}

bool IdleSleepInhibitor::Take(std::string* error)
{
    const bool portal = m_portal.Take(kReason);
    if (IsHeld())
        return true;
    // The lock lives in the descriptor, not in the connection, so the connection is only
    // kept for the call: a bus restarted between two backups does not matter.
    GDBusConnection* bus = logind::OpenBus(m_busAddress, error);
    if (!bus)
        return portal;
    m_fd = logind::Inhibit(bus, {"idle", "MERIDOX", kReason, "block"}, error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return IsHeld() || portal;
}

void IdleSleepInhibitor::Release()
{
    m_portal.Release();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

}  // namespace platform
