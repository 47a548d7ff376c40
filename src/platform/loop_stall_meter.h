#pragma once

#include <cstdio>
#include <string>

namespace platform {

// A benchmark switch: how long the GUI thread's event loop (the default GLib main
// context) is kept from running. A heartbeat is due every few milliseconds; once a
// second the longest gap between two beats in that second is appended to a file as
// "<CLOCK_MONOTONIC seconds> <longest gap in milliseconds>", so a benchmark can pick the
// seconds of the work it watched. Meant for benchmarks only: the heartbeat keeps the
// loop from ever sleeping.
class LoopStallMeter {
public:
    static constexpr int kBeatMilliseconds = 5;

    // Starts when `path` can be opened for appending; otherwise measures nothing.
    explicit LoopStallMeter(const std::string& path);
    ~LoopStallMeter();
    LoopStallMeter(const LoopStallMeter&) = delete;
    LoopStallMeter& operator=(const LoopStallMeter&) = delete;

    bool Measuring() const { return m_source != 0; }

private:
    static int Beat(void* self);

    std::FILE* m_file = nullptr;
    unsigned m_source = 0;
    long long m_lastBeat = 0;     // microseconds
    long long m_secondStart = 0;  // microseconds
    long long m_longestGap = 0;   // microseconds
};

}  // namespace platform
