/*
 * Routes each line of a live engine run through the shared log-line matcher to the hooks, the run
 * log and two pieces of state, the error text and the last revision, which callers read once the
 * run ends. Arrival times come from the injected wall clock. Flush throttling uses the monotonic
 * steady clock instead, so a change to the wall clock cannot alter the flush pacing.
 */
#include "run/engine_output.h"

#include "engine/engine_patterns.h"
#include "engine/engine_text.h"
#include "run/run_log.h"

#include <charconv>

namespace {

bool SetsStatusText(std::string_view identifier)
{
    // Only these four identifiers replace the status text. Any other engine line is only shown as
    // a row.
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

    // Unlike PlanCommandOutput, a failure does not end handling here: the line still goes to the
    // run log and gets a row of its own.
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
        // Returning before addRow keeps every UPLOAD_PROGRESS line out of the log view, even one
        // whose message does not match.
        return;
    }
    if (fields.identifier == "BACKUP_END") {
        std::string_view digits;
        int revision = 0;
        if (MatchCompletedRevision(fields.message, digits)) {
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), revision);
            // Only a fully numeric, in-range number is kept. "12a" or an overflowing value leaves
            // the previous m_lastRevision as it was.
            if (error == std::errc() && end == digits.data() + digits.size())
                m_lastRevision = revision;
        }
    } else if (SetsStatusText(fields.identifier)) {
        m_hooks.setStatusMessage(std::string(fields.message));
        if (fields.identifier == "PACK_END" && m_hooks.filePacked)
            m_hooks.filePacked();
    }
    m_hooks.addRow(PadEngineTime(fields.time), std::string(fields.message));
}

void EngineOutput::HandleErrorLine(const std::string& line)
{
    m_hooks.addRow(ArrivalTime(), EngineBytesToText(line));
}

void EngineOutput::FlushRunLog(bool now)
{
    if (!m_runLog)
        return;
    const auto time = std::chrono::steady_clock::now();
    // Without `now`, a call less than a second after the last flush returns without flushing, so
    // per-line calls cost little.
    if (!now && time - m_lastFlush < std::chrono::seconds(1))
        return;
    m_lastFlush = time;
    m_runLog->Flush();
    const std::string writeError = m_runLog->TakeWriteError();
    if (!writeError.empty())
        m_hooks.addRow(ArrivalTime(), writeError);
}
