#include "platform/background_task.h"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

struct BackgroundTask::Shared {
    std::mutex lock;
    bool dropped = false;
    std::atomic<bool> running{true};
    std::thread thread;
};

namespace {

struct Posted {
    std::shared_ptr<BackgroundTask::Shared> shared;
    std::function<void()> call;
};

gboolean RunPosted(gpointer data)
{
    auto* posted = static_cast<Posted*>(data);
    bool dropped;
    {
        std::lock_guard<std::mutex> lock(posted->shared->lock);
        dropped = posted->shared->dropped;
    }
    // The call may drop the task (destroy the object); it holds its own reference.
    if (!dropped && posted->call)
        posted->call();
    return G_SOURCE_REMOVE;
}

void DropPosted(gpointer data)
{
    delete static_cast<Posted*>(data);
}

void PostToGui(const std::shared_ptr<BackgroundTask::Shared>& shared, std::function<void()> call)
{
    // Idle sources of one priority run in the order they were added.
    g_idle_add_full(G_PRIORITY_DEFAULT, RunPosted, new Posted{shared, std::move(call)}, DropPosted);
}

}  // namespace

BackgroundTask::BackgroundTask(Work work, std::function<void()> done) : m_shared(std::make_shared<Shared>())
{
    m_shared->thread = std::thread([shared = m_shared, work = std::move(work), done = std::move(done)] {
        const Post post = [shared](std::function<void()> call) { PostToGui(shared, std::move(call)); };
        work(post);
        PostToGui(shared, [shared, done] {
            shared->running = false;
            if (done)
                done();
        });
    });
}

BackgroundTask::~BackgroundTask()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->lock);
        m_shared->dropped = true;
    }
    m_shared->running = false;
    // The thread holds the shared state itself and goes when its work is done.
    if (m_shared->thread.joinable())
        m_shared->thread.detach();
}

bool BackgroundTask::Running() const
{
    return m_shared->running;
}

}  // namespace platform
