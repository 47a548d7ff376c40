// Engine output as the main window reads it during a backup, check or prune: the bytes
// are cut into lines (in pieces of a size the input picks, as reads arrive), every line
// goes through the three patterns and the percentage reader on its own, then through the
// whole line handler, as standard output and as standard error, with hooks that only
// check what they are given.
#include "engine/engine_patterns.h"
#include "engine/line_assembler.h"
#include "fuzz_support.h"
#include "run/engine_output.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

using fuzzsupport::IsUtf8;
using fuzzsupport::Within;

namespace {

bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void CheckPatterns(const std::string& line)
{
    EngineLogFields fields;
    if (MatchEngineLogLine(line, fields)) {
        FUZZ_CHECK(Within(line, fields.time) && Within(line, fields.level) && Within(line, fields.identifier) &&
                   Within(line, fields.message));
        // "HH:MM:SS." and one digit at least; the other groups are "+" groups.
        FUZZ_CHECK(fields.time.size() >= 10 && !fields.level.empty() && !fields.identifier.empty() &&
                   !fields.message.empty());
        const std::string padded = PadEngineTime(fields.time);
        FUZZ_CHECK(padded.size() >= 12 && padded.compare(0, fields.time.size(), fields.time) == 0);
        IsFailureLevel(fields.level);
    }

    std::string_view text, percent;
    if (MatchUploadProgress(line, text, percent)) {
        FUZZ_CHECK(Within(line, text) && Within(line, percent) && !text.empty() && !percent.empty());
        const double fraction = PercentToFraction(percent);
        FUZZ_CHECK(std::isfinite(fraction) && fraction >= 0);
    }

    std::string_view digits;
    if (MatchCompletedRevision(line, digits))
        FUZZ_CHECK(Within(line, digits) && AllDigits(digits));

    const double any = PercentToFraction(line);
    FUZZ_CHECK(std::isfinite(any) && any >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Rows and status texts reach the toolkit as UTF-8, whatever bytes the engine printed.
    EngineOutputHooks hooks{
        [](const std::string& time, const std::string& message) {
            FUZZ_CHECK(IsUtf8(time) && IsUtf8(message));
        },
        [](const std::string& text) { FUZZ_CHECK(IsUtf8(text)); },
        [](const std::string& text, double fraction) {
            FUZZ_CHECK(IsUtf8(text) && std::isfinite(fraction) && fraction >= 0);
        },
        [] {},
    };
    EngineOutput output(std::move(hooks), [] { return std::chrono::system_clock::time_point{}; });

    // Pieces of 1 to 64 bytes: a line cut across reads must come out once, whole.
    const size_t piece = size > 0 ? data[0] % 64 + 1 : 1;
    LineAssembler lines(LineAssembler::BlankLines::Keep);
    size_t expectedStart = 0;
    const auto handleLine = [&output](const std::string& line) {
        CheckPatterns(line);
        output.HandleOutputLine(line);
        output.HandleErrorLine(line);
    };
    const auto assembled = [&](const std::string& line) {
        const size_t newline = bytes.find('\n', expectedStart);
        FUZZ_CHECK(newline != std::string_view::npos && bytes.substr(expectedStart, newline - expectedStart) == line);
        expectedStart = newline + 1;
        handleLine(line);
    };
    for (size_t at = 0; at < bytes.size(); at += piece)
        lines.Feed(bytes.substr(at, piece), assembled);
    FUZZ_CHECK(lines.Pending() == bytes.substr(expectedStart));
    // The reader never shows an unfinished last line, but its bytes are a line all the
    // same to the handlers: an input need not end in a newline to reach them.
    if (!lines.Pending().empty())
        handleLine(lines.Pending());
    FUZZ_CHECK(IsUtf8(output.ErrorText()));
    FUZZ_CHECK(output.LastRevision() >= 0);
    return 0;
}
