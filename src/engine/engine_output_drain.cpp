/*
 * Wraps a child's two pipes as readers and runs one time-bounded drain step over them, feeding
 * blocks to line assemblers and keeping the last line's progress. It also turns that progress into
 * a progress bar position.
 */
#include "engine/engine_output_drain.h"

#include "platform/child_process.h"

namespace {

EnginePipeReader ReaderOf(platform::ChildProcess& child, platform::ChildProcess::Stream stream)
{
    // The lambdas capture the child by reference, so a reader must not outlive the child it was
    // made from.
    return {[&child, stream] { return child.HasData(stream); },
            [&child, stream](std::string& into, size_t max) { return child.ReadAvailable(stream, into, max); }};
}

}  // namespace

EnginePipeReader OutputReaderOf(platform::ChildProcess& child)
{
    return ReaderOf(child, platform::ChildProcess::Stream::Output);
}

EnginePipeReader ErrorReaderOf(platform::ChildProcess& child)
{
    return ReaderOf(child, platform::ChildProcess::Stream::Error);
}

float DrainEngineOutput(const EnginePipeReader& output, LineAssembler& outputLines, const EnginePipeReader& error,
                        LineAssembler& errorLines, const DrainLineHandler& onLine, const DrainClock& clock,
                        const DrainLimits& limits)
{
    float progress = -1;
    // Each handled line overwrites `progress`, so only the last complete line of the step counts;
    // with no handler it stays -1.
    const auto handle = [&](const std::string& line) { progress = onLine ? onLine(line) : -1.0f; };
    const auto start = clock();
    std::string block;
    while (clock() - start <= limits.budget) {
        const EnginePipeReader* reader;
        LineAssembler* lines;
        if (output.hasData()) {
            reader = &output;
            lines = &outputLines;
        } else if (error.hasData()) {
            reader = &error;
            lines = &errorLines;
        } else {
            break;
        }
        block.clear();
        // A read that brings nothing goes back to the checks; the budget still bounds the loop.
        if (reader->read(block, limits.blockSize) == 0)
            continue;
        lines->Feed(block, handle);
    }
    return progress;
}

std::optional<int> GaugePositionFor(float progress, int range)
{
    // Written so that a NaN also pulses.
    if (!(progress >= 0.0f && progress <= 1.0f))
        return std::nullopt;
    // For example 0.5 with range 1000 gives 500; the cast truncates.
    return static_cast<int>(progress * static_cast<float>(range));
}
