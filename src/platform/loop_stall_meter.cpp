/*
 * Measures how long the GUI event loop is blocked. The constructor opens the file and registers a
 * 5 ms timeout on the default main context with `this` as data. Beat records the largest gap
 * between runs and writes it once per second. The destructor removes that source before closing
 * the file, so Beat never writes to a closed file.
 */
#include "platform/loop_stall_meter.h"

#include <glib.h>

#include <algorithm>

namespace platform {

LoopStallMeter::LoopStallMeter(const std::string& path) : m_file(std::fopen(path.c_str(), "a"))
{
    if (!m_file)
        return;
    m_lastBeat = m_secondStart = g_get_monotonic_time();
    m_source = g_timeout_add_full(G_PRIORITY_DEFAULT, kBeatMilliseconds, reinterpret_cast<GSourceFunc>(Beat), this,
                                  nullptr);
}

LoopStallMeter::~LoopStallMeter()
{
    if (m_source != 0)
        g_source_remove(m_source);
    if (m_file)
        std::fclose(m_file);
}

int LoopStallMeter::Beat(void* data)
{
    auto* self = static_cast<LoopStallMeter*>(data);
    const long long now = g_get_monotonic_time();
    self->m_longestGap = std::max(self->m_longestGap, now - self->m_lastBeat);
    self->m_lastBeat = now;
    // For example, beats 5, 5 and then 40 ms apart report 40.0 for that second, and the maximum
    // then starts again from zero.
    if (now - self->m_secondStart >= G_USEC_PER_SEC) {
        std::fprintf(self->m_file, "%.3f %.1f\n", now / 1e6, self->m_longestGap / 1e3);
        std::fflush(self->m_file);
        self->m_secondStart = now;
        self->m_longestGap = 0;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace platform
