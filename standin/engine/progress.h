#pragma once

#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessellor {

// SIGINT (the application's "Stop") and SIGTERM only set a flag; every long loop looks
// at it and winds down so that the storage stays consistent.
void InstallInterruptHandler();
bool Interrupted();

double MonotonicSeconds();

// Caps a transfer at `kilobytesPerSecond` (0: no cap), shared by all worker threads.
class RateLimiter {
public:
    explicit RateLimiter(long long kilobytesPerSecond);
    // Accounts for `bytes` and sleeps as long as the transfer is ahead of the rate.
    void Consume(size_t bytes);

private:
    double m_bytesPerSecond;
    double m_start;
    double m_total = 0;
    std::mutex m_mutex;
};

// "12.34MB/s" or "512.00KB/s".
std::string FormatRate(double bytesPerSecond);
// "HH:MM:SS"
std::string FormatDuration(double seconds);

// "chunk N size M, RATE REMAINING P.P%": the shape the application reads for both
// upload and download progress.
std::string ProgressText(long long chunk, size_t size, double done, double total, double started);

// A fixed set of worker threads with a bounded queue: Submit blocks while the queue is
// full, which bounds the memory held by chunks waiting to be stored.
class WorkQueue {
public:
    WorkQueue(unsigned threads, size_t capacity);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void Submit(std::function<void()> task);
    // Waits until every submitted task has finished.
    void WaitIdle();

private:
    void Run();

    std::vector<std::thread> m_threads;
    std::deque<std::function<void()>> m_queue;
    size_t m_capacity;
    size_t m_running = 0;
    bool m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

}  // namespace tessellor
