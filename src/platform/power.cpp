#include "platform/power.h"

#include "platform/logind.h"

#include <gio/gio.h>
#include <unistd.h>

namespace platform {

IdleSleepInhibitor::IdleSleepInhibitor(std::string busAddress) : m_busAddress(std::move(busAddress)) {}

IdleSleepInhibitor::~IdleSleepInhibitor()
{
    Release();
}

bool IdleSleepInhibitor::Take(std::string* error)
{
    if (IsHeld())
        return true;
    // The lock lives in the descriptor, not in the connection, so the connection is only
    // kept for the call: a bus restarted between two backups does not matter.
    GDBusConnection* bus = logind::OpenBus(m_busAddress, error);
    if (!bus)
        return false;
    m_fd = logind::Inhibit(bus, {"idle", "MERIDOX", "Tessellor running", "block"}, error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return IsHeld();
}

void IdleSleepInhibitor::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

}  // namespace platform
