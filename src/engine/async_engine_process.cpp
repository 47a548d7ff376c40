#include "engine/async_engine_process.h"

#include "platform/child_process.h"

#include <glib.h>

namespace {

constexpr unsigned kPollMilliseconds = 100;
constexpr unsigned kOrphanPollMilliseconds = 100;

// Takes over a child whose owner went away and reaps it once it exits, so no zombie stays.
// Its output is read and dropped meanwhile: a child blocked on a full pipe would never exit.
gboolean ReapOrphan(gpointer data)
{
    auto* child = static_cast<platform::ChildProcess*>(data);
    using Stream = platform::ChildProcess::Stream;
    std::string sink;
    for (Stream stream : {Stream::Output, Stream::Error}) {
        while (child->ReadAvailable(stream, sink, 65536) > 0)
            sink.clear();
    }
    if (!child->TryWait(nullptr))
        return G_SOURCE_CONTINUE;
    delete child;
    return G_SOURCE_REMOVE;
}

}  // namespace

AsyncEngineProcess::AsyncEngineProcess(EndHandler onEnded)
    : m_onEnded(std::move(onEnded)), m_child(std::make_unique<platform::ChildProcess>())
{
}

AsyncEngineProcess::~AsyncEngineProcess()
{
    if (m_watch != 0)
        g_source_remove(m_watch);
    if (m_child->Started() && !m_child->TryWait(nullptr))
        g_timeout_add(kOrphanPollMilliseconds, ReapOrphan, m_child.release());
}

bool AsyncEngineProcess::Start(const std::vector<std::string>& argv, const std::string& folder, std::string* error)
{
    if (m_child->Started()) {
        if (error)
            *error = "the process was already started";
        return false;
    }
    if (!m_child->Start(argv, folder, error))
        return false;
    m_watch = g_timeout_add(kPollMilliseconds, &AsyncEngineProcess::OnPoll, this);
    return true;
}

int AsyncEngineProcess::OnPoll(void* data)
{
    auto* self = static_cast<AsyncEngineProcess*>(data);
    int exitCode = -1;
    if (!self->m_child->TryWait(&exitCode))
        return G_SOURCE_CONTINUE;
    self->m_watch = 0;
    // The handler may destroy `self`: take what is needed first and touch nothing after.
    EndHandler handler = self->m_onEnded;
    if (handler)
        handler(exitCode);
    return G_SOURCE_REMOVE;
}

bool AsyncEngineProcess::Running() const
{
    return m_watch != 0;
}

pid_t AsyncEngineProcess::Pid() const
{
    return m_child->Started() ? m_child->Pid() : -1;
}

bool AsyncEngineProcess::Interrupt()
{
    return Running() && m_child->Interrupt();
}

bool AsyncEngineProcess::Kill()
{
    return Running() && m_child->Kill();
}

EnginePipeReader AsyncEngineProcess::OutputReader()
{
    return OutputReaderOf(*m_child);
}

EnginePipeReader AsyncEngineProcess::ErrorReader()
{
    return ErrorReaderOf(*m_child);
}
