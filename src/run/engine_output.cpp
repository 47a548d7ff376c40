#include "run/engine_output.h"

#include "engine/engine_patterns.h"
#include "engine/engine_text.h"
#include "platform/child_process.h"
#include "run/run_log.h"

#include <charconv>

namespace {

bool SetsStatusText(std::string_view identifier)
{
    return identifier == "SNAPSHOT_DOWNLOAD_LATEST" || identifier == "BACKUP_START" || identifier == "PACK_END" ||
           identifier == "BACKUP_INDEXING";
}

}  // namespace

EngineOutput::EngineOutput(EngineOutputHooks hooks, WallClock clock)
    : m_hooks(std::move(hooks)), m_clock(std::move(clock))
{
}

std::string EngineOutput::ArrivalTime() const
{
    return LocalTimeOfDayMillis(m_clock());
}

void EngineOutput::HandleOutputLine(const std::string& line)
{
    // A byte that is not UTF-8 shows as an escape instead of losing the line.
    const std::string text = EngineBytesToText(line);
    EngineLogFields fields;
    if (!MatchEngineLogLine(text, fields)) {
        m_hooks.addRow(ArrivalTime(), text);
        return;
    }

    if (IsFailureLevel(fields.level)) {
        m_errorText.append(fields.level);
        m_errorText += ' ';
        m_errorText.append(fields.message);
        m_errorText += '\n';
    }
    if (m_runLog)
        m_runLog->WriteLine(line);  // as the engine printed it

    if (fields.identifier == "UPLOAD_PROGRESS") {
        std::string_view rate, percent;
        if (MatchUploadProgress(fields.message, rate, percent))
            m_hooks.setTransferProgress(std::string(rate), PercentToFraction(percent));
        return;
    }
    if (fields.identifier == "BACKUP_END") {
        std::string_view digits;
        int revision = 0;
        if (MatchCompletedRevision(fields.message, digits)) {
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), revision);
            if (error == std::errc() && end == digits.data() + digits.size())
                m_lastRevision = revision;
        }
    } else if (SetsStatusText(fields.identifier)) {
        m_hooks.setStatusMessage(std::string(fields.message));
    }
    m_hooks.addRow(PadEngineTime(fields.time), std::string(fields.message));
}

void EngineOutput::HandleErrorLine(const std::string& line)
{
    m_hooks.addRow(ArrivalTime(), EngineBytesToText(line));
}

void EngineOutput::Read(platform::ChildProcess& child, const EngineReadLimits& limits)
{
    ReadPipes(child, limits.blockSize, Stop::AtDeadline, limits.clock, limits.clock() + limits.budget);
}

void EngineOutput::ReadRemaining(platform::ChildProcess& child, size_t blockSize)
{
    ReadPipes(child, blockSize, Stop::WhenDry, std::chrono::steady_clock::now, {});
}

void EngineOutput::ReadPipes(platform::ChildProcess& child, size_t blockSize, Stop stop,
                             const std::function<std::chrono::steady_clock::time_point()>& clock,
                             std::chrono::steady_clock::time_point deadline)
{
    using Stream = platform::ChildProcess::Stream;
    const auto drain = [&](Stream stream, LineAssembler& lines, void (EngineOutput::*handle)(const std::string&)) {
        do {
            m_block.clear();
            // The pipes do not block: nothing there, or the end, reads as 0.
            if (child.ReadAvailable(stream, m_block, blockSize) == 0)
                return;
            lines.Feed(m_block, [this, handle](const std::string& line) { (this->*handle)(line); });
        } while (stop == Stop::WhenDry || clock() < deadline);
    };
    drain(Stream::Output, m_outputLines, &EngineOutput::HandleOutputLine);
    drain(Stream::Error, m_errorLines, &EngineOutput::HandleErrorLine);

    if (m_runLog) {
        m_runLog->Flush();
        const std::string writeError = m_runLog->TakeWriteError();
        if (!writeError.empty())
            m_hooks.addRow(ArrivalTime(), writeError);
    }
}
