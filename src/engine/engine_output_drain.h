#pragma once

#include "engine/line_assembler.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform {
class ChildProcess;
}

// One pipe of an engine child as the drain step sees it: whether a read would not block,
// and a read that appends at most `max` of the bytes available now and returns their count
// (0 when nothing came).
struct EnginePipeReader {
    std::function<bool()> hasData;
    std::function<size_t(std::string& into, size_t max)> read;
};

// Readers over a running child's standard output and standard error.
EnginePipeReader OutputReaderOf(platform::ChildProcess& child);
EnginePipeReader ErrorReaderOf(platform::ChildProcess& child);

struct DrainLimits {
    // Reading goes on while no more than this has passed since the step began, so a
    // talkative engine cannot keep the GUI thread from its events.
    std::chrono::milliseconds budget{799};
    // Bytes taken per read.
    size_t blockSize = 8191;
};

using DrainClock = std::function<std::chrono::steady_clock::time_point()>;

// A complete line of either pipe (bytes, without newline); returns the fraction of the
// work done (0..1) or anything outside that range when it cannot be told.
using DrainLineHandler = std::function<float(const std::string& line)>;

// One drain step of an engine's two pipes. Standard output is always served first;
// standard error only while standard output has nothing waiting. Every complete
// non-empty line goes to `onLine`; unfinished lines stay in the assemblers for the next
// step. Returns the step's progress: the result of the last line handled, or -1 when no
// complete line arrived.
float DrainEngineOutput(const EnginePipeReader& output, LineAssembler& outputLines, const EnginePipeReader& error,
                        LineAssembler& errorLines, const DrainLineHandler& onLine,
                        const DrainClock& clock = std::chrono::steady_clock::now, const DrainLimits& limits = {});

// Position of a progress bar with the given range for a step's progress, or nothing when
// the bar should pulse (progress outside 0..1, or not a number).
std::optional<int> GaugePositionFor(float progress, int range);
