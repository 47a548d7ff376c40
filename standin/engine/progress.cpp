/*
 * Provides the interrupt flag set by SIGINT and SIGTERM, a monotonic clock, a rate cap shared by
 * threads, progress and duration text, and a bounded worker queue. The signal handler only stores
 * to a sig_atomic_t, which is read through Interrupted.
 */
#include "progress.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace tessellor {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int) { g_interrupted = 1; }

}  // namespace

void InstallInterruptHandler()
{
    struct sigaction action{};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocking wait for the storage lock returns
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Ignoring SIGPIPE makes a write to a closed pipe fail with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool Interrupted() { return g_interrupted != 0; }

double MonotonicSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

RateLimiter::RateLimiter(long long kilobytesPerSecond)
    : m_bytesPerSecond(static_cast<double>(kilobytesPerSecond) * 1024.0), m_start(MonotonicSeconds())
{
}

void RateLimiter::Consume(size_t bytes)
{
    if (m_bytesPerSecond <= 0)
        return;
    double due;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_total += static_cast<double>(bytes);
        // The deadline is when the total so far is due at the cap: at 100 KB/s (102400 bytes/s),
        // 204800 bytes in all are due 2 s after construction. Sleeping happens outside the lock so
        // other threads can keep accounting.
        due = m_start + m_total / m_bytesPerSecond;
    }
    // Short sleeps, so an interrupt is noticed at once.
    for (;;) {
        const double left = due - MonotonicSeconds();
        if (left <= 0 || Interrupted())
            return;
        std::this_thread::sleep_for(std::chrono::duration<double>(left < 0.05 ? left : 0.05));
    }
}

std::string FormatRate(double bytesPerSecond)
{
    char text[32];
    if (bytesPerSecond >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.2fMB/s", bytesPerSecond / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.2fKB/s", bytesPerSecond / 1024.0);
    return text;
}

std::string FormatDuration(double seconds)
{
    // NaN and negatives give 0, anything above 359999 s is held at 99:59:59; e.g. 3725.4 s prints
    // 01:02:05.
    if (!(seconds >= 0) || seconds > 359999)
        seconds = seconds > 0 ? 359999 : 0;
    const long s = static_cast<long>(seconds + 0.5);
    char text[64];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

std::string ProgressText(long long chunk, size_t size, double done, double total, double started)
{
    const double elapsed = MonotonicSeconds() - started;
    // Under one millisecond elapsed, rate and remaining time stay 0; a total of 0 shows 100%.
    const double rate = elapsed > 0.001 ? done / elapsed : 0;
    const double remaining = rate > 0 && total > done ? (total - done) / rate : 0;
    double percent = total > 0 ? 100.0 * done / total : 100.0;
    if (percent > 100.0)
        percent = 100.0;
    char text[160];
    std::snprintf(text, sizeof text, "chunk %lld size %zu, %s %s %.1f%%", chunk, size, FormatRate(rate).c_str(),
                  FormatDuration(remaining).c_str(), percent);
    return text;
}

WorkQueue::WorkQueue(unsigned threads, size_t capacity) : m_capacity(capacity < 1 ? 1 : capacity)
{
    if (threads < 1)
        threads = 1;
    for (unsigned i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { Run(); });
}

WorkQueue::~WorkQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Workers return only once the queue is empty, so tasks already submitted still run before
        // the joins return.
        m_stopping = true;
    }
    m_changed.notify_all();
    for (auto& t : m_threads)
        t.join();
}

void WorkQueue::Submit(std::function<void()> task)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.size() < m_capacity; });
    m_queue.push_back(std::move(task));
    // One condition variable serves submitters, workers and WaitIdle, hence notify_all.
    m_changed.notify_all();
}

void WorkQueue::WaitIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && m_running == 0; });
}

void WorkQueue::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return;
        std::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        // Raised under the same lock that pops the task, so WaitIdle never sees an empty queue and
        // no running task while a taken task is unfinished.
        ++m_running;
        m_changed.notify_all();
        lock.unlock();
        task();
        lock.lock();
        --m_running;
        m_changed.notify_all();
    }
}

}  // namespace tessellor
