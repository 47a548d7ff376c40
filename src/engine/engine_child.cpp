#include "engine/engine_child.h"

#include "engine/line_assembler.h"

#include <glib.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

struct EngineChild::Shared {
    Handlers handlers;
    std::chrono::milliseconds batchInterval;
    platform::ChildProcess child;
    std::thread reader;

    // Held while a reader-thread handler runs, so the owner can go knowing none runs.
    std::mutex handlerLock;
    bool abandoned = false;  // the owner is gone: no handler is called any more
    // Wakes a reader that `backlogFull` holds (waited on with handlerLock).
    std::condition_variable resume;

    // Deliveries to the GUI thread.
    std::mutex deliveryLock;
    bool deliveryScheduled = false;
    std::chrono::steady_clock::time_point lastDelivery{};
    bool running = false;  // from Start until `ended` ran (GUI thread only)

    // Signals never reach a process id that was reaped and may be another process's.
    std::mutex reapLock;
    bool reaped = false;
};

namespace {

using Shared = EngineChild::Shared;

constexpr size_t kGatherBelowBytes = 16384;
constexpr auto kGatherPause = std::chrono::milliseconds(1);

// A reference to the shared state for a GLib source, dropped with the source.
gpointer Hold(const std::shared_ptr<Shared>& shared)
{
    return new std::shared_ptr<Shared>(shared);
}

void Drop(gpointer data)
{
    delete static_cast<std::shared_ptr<Shared>*>(data);
}

Shared& Held(gpointer data)
{
    return **static_cast<std::shared_ptr<Shared>*>(data);
}

gboolean Deliver(gpointer data)
{
    Shared& shared = Held(data);
    {
        std::lock_guard<std::mutex> lock(shared.deliveryLock);
        shared.deliveryScheduled = false;
        shared.lastDelivery = std::chrono::steady_clock::now();
    }
    bool abandoned;
    {
        std::lock_guard<std::mutex> lock(shared.handlerLock);
        abandoned = shared.abandoned;
    }
    if (!abandoned && shared.running && shared.handlers.deliver)
        shared.handlers.deliver();
    return G_SOURCE_REMOVE;
}

// Reader thread: asks the GUI thread to pick up what the lines produced, no sooner than
// one batch interval after the last time.
void ScheduleDelivery(const std::shared_ptr<Shared>& shared)
{
    std::lock_guard<std::mutex> lock(shared->deliveryLock);
    if (shared->deliveryScheduled)
        return;
    shared->deliveryScheduled = true;
    const auto due = shared->lastDelivery + shared->batchInterval;
    const auto now = std::chrono::steady_clock::now();
    const auto delay = due > now ? std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() : 0;
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay), Deliver, Hold(shared), Drop);
}

struct EndNotice {
    std::shared_ptr<Shared> shared;
    int exitCode;
};

gboolean AnnounceEnd(gpointer data)
{
    auto* notice = static_cast<EndNotice*>(data);
    Shared& shared = *notice->shared;
    bool abandoned;
    {
        std::lock_guard<std::mutex> lock(shared.handlerLock);
        abandoned = shared.abandoned;
    }
    if (abandoned || !shared.running)
        return G_SOURCE_REMOVE;
    // Whatever the last lines produced comes first, then the end; the object may be
    // destroyed by `ended`, so nothing of it is touched afterwards.
    if (shared.handlers.deliver)
        shared.handlers.deliver();
    shared.running = false;
    const auto ended = shared.handlers.ended;
    if (ended)
        ended(notice->exitCode);
    return G_SOURCE_REMOVE;
}

void DropEndNotice(gpointer data)
{
    delete static_cast<EndNotice*>(data);
}

// Reader thread: waits while the owner's backlog is full, making sure the GUI thread is
// on its way to take it.
void WaitForRoom(const std::shared_ptr<Shared>& shared)
{
    if (!shared->handlers.backlogFull)
        return;
    std::unique_lock<std::mutex> lock(shared->handlerLock);
    while (!shared->abandoned && shared->handlers.backlogFull()) {
        ScheduleDelivery(shared);
        // ResumeReading notifies; the timeout only guards against a wake-up the owner forgot.
        shared->resume.wait_for(lock, std::chrono::milliseconds(100));
    }
}

// Calls a reader-thread handler unless the owner has gone.
template <typename Call>
void Handle(Shared& shared, Call call)
{
    std::lock_guard<std::mutex> lock(shared.handlerLock);
    if (!shared.abandoned)
        call();
}

void ReadUntilTheEnd(std::shared_ptr<Shared> shared)
{
    using Stream = platform::ChildProcess::Stream;
    platform::ChildProcess& child = shared->child;
    LineAssembler outputLines(LineAssembler::BlankLines::Keep);
    LineAssembler errorLines(LineAssembler::BlankLines::Keep);
    std::string block;
    size_t bytesRead = 0;
    const auto feed = [&](Stream stream) {
        LineAssembler& lines = stream == Stream::Output ? outputLines : errorLines;
        const auto& handler = stream == Stream::Output ? shared->handlers.outputLine : shared->handlers.errorLine;
        bool any = false;
        // Up to 1 MiB per stream and turn: the other stream is never starved.
        for (int i = 0; i < 16; ++i) {
            WaitForRoom(shared);
            block.clear();
            if (child.ReadAvailable(stream, block, 65536) == 0)
                break;
            bytesRead += block.size();
            Handle(*shared, [&] {
                lines.Feed(block, [&](const std::string& line) {
                    any = true;
                    if (handler)
                        handler(line);
                });
            });
        }
        return any;
    };

    while (!child.AtEnd(Stream::Output) || !child.AtEnd(Stream::Error)) {
        pollfd fds[2];
        nfds_t count = 0;
        for (Stream stream : {Stream::Output, Stream::Error}) {
            if (!child.AtEnd(stream))
                fds[count++] = {child.Fd(stream), POLLIN, 0};
        }
        // The timeout only lets `idle` run while an engine is quiet (a run log flushes
        // within a second).
        if (::poll(fds, count, 1000) < 0 && errno != EINTR)
            break;
        const size_t before = bytesRead;
        bool any = feed(Stream::Output);
        any = feed(Stream::Error) || any;
        // An engine that writes line by line would otherwise wake this thread for every
        // line, and each wake-up costs the engine a context switch on a busy machine: a
        // short pause lets its lines gather in the pipe (far from filling it) and be
        // taken in one read.
        if (any && bytesRead - before < kGatherBelowBytes)
            std::this_thread::sleep_for(kGatherPause);
        Handle(*shared, [&] {
            if (shared->handlers.idle)
                shared->handlers.idle();
        });
        if (any)
            ScheduleDelivery(shared);
    }

    // Both pipes are closed: wait for the end without reaping, so that no signal can
    // reach a reused process id, then reap.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(child.Pid()), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int exitCode;
    {
        std::lock_guard<std::mutex> lock(shared->reapLock);
        exitCode = child.Wait();
        shared->reaped = true;
    }
    Handle(*shared, [&] {
        if (shared->handlers.idle)
            shared->handlers.idle();
    });
    g_idle_add_full(G_PRIORITY_DEFAULT, AnnounceEnd, new EndNotice{shared, exitCode}, DropEndNotice);
}

}  // namespace

EngineChild::EngineChild(Handlers handlers, std::chrono::milliseconds batchInterval)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->handlers = std::move(handlers);
    m_shared->batchInterval = batchInterval;
}

EngineChild::~EngineChild()
{
    {
        // Waits for a handler that runs now; none runs afterwards.
        std::lock_guard<std::mutex> lock(m_shared->handlerLock);
        m_shared->abandoned = true;
    }
    m_shared->resume.notify_all();
    m_shared->running = false;
    // The thread holds the shared state and goes when the child has ended.
    if (m_shared->reader.joinable())
        m_shared->reader.detach();
}

bool EngineChild::Start(const std::vector<std::string>& argv, const std::string& folder, std::string* error)
{
    if (m_shared->child.Started() || m_shared->reader.joinable()) {
        if (error)
            *error = "the process was already started";
        return false;
    }
    if (!m_shared->child.Start(argv, folder, error))
        return false;
    m_shared->running = true;
    m_shared->reader = std::thread(ReadUntilTheEnd, m_shared);
    return true;
}

platform::ChildProcess::StartFailure EngineChild::StartFailed() const
{
    return m_shared->child.StartFailed();
}

bool EngineChild::Running() const
{
    return m_shared->running;
}

pid_t EngineChild::Pid() const
{
    return m_shared->child.Started() ? m_shared->child.Pid() : -1;
}

void EngineChild::ResumeReading()
{
    // Taking the lock first means a reader between its look at the backlog and its wait
    // is already waiting, so this wake-up cannot pass it by.
    { std::lock_guard<std::mutex> lock(m_shared->handlerLock); }
    m_shared->resume.notify_all();
}

bool EngineChild::Interrupt()
{
    std::lock_guard<std::mutex> lock(m_shared->reapLock);
    return m_shared->child.Started() && !m_shared->reaped && ::kill(m_shared->child.Pid(), SIGINT) == 0;
}

bool EngineChild::Kill()
{
    std::lock_guard<std::mutex> lock(m_shared->reapLock);
    return m_shared->child.Started() && !m_shared->reaped && ::kill(m_shared->child.Pid(), SIGKILL) == 0;
}
