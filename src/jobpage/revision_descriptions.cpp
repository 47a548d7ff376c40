/*
 * Matches the engine's revision listing lines by hand, without a regex library. PrefixAt checks
 * the timestamp and SNAPSHOT_INFO marker at one start position, and DescriptionAt checks a
 * "revision <digits> " word followed by more text. MatchRevisionDescription tries every start
 * position, then takes the latest qualifying description after it.
 */
#include "jobpage/revision_descriptions.h"

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Length of "DDDD-DD-DD DD:DD:DD.D+ INFO SNAPSHOT_INFO " at `at`, or 0.
size_t PrefixAt(std::string_view line, size_t at)
{
    static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd.";
    // Callers only pass at < line.size(), so this subtraction cannot wrap.
    if (line.size() - at < shape.size())
        return 0;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = line[at + i];
        if (shape[i] == 'd' ? !IsDigit(c) : c != shape[i])
            return 0;
    }
    size_t i = at + shape.size();
    const size_t digits = i;
    while (i < line.size() && IsDigit(line[i]))
        ++i;
    static constexpr std::string_view rest = " INFO SNAPSHOT_INFO ";
    // At least one fraction digit is required, as [0-9]+ demands.
    if (i == digits || line.substr(i, rest.size()) != rest)
        return 0;
    return i + rest.size() - at;
}

// "revision [0-9]+ .+" at `at`.
bool DescriptionAt(std::string_view line, size_t at)
{
    static constexpr std::string_view word = "revision ";
    if (line.substr(at, word.size()) != word)
        return false;
    size_t i = at + word.size();
    const size_t digits = i;
    while (i < line.size() && IsDigit(line[i]))
        ++i;
    // i + 1 < size requires at least one character after the blank, the final .+ of the pattern.
    return i > digits && i + 1 < line.size() && line[i] == ' ';
}

}  // namespace

std::optional<std::string_view> MatchRevisionDescription(std::string_view line)
{
    for (size_t start = 0; start < line.size(); ++start) {
        const size_t prefix = PrefixAt(line, start);
        if (prefix == 0)
            continue;
        // ".+ " before the group: at least one character, then the blank before "revision".
        const size_t earliest = start + prefix + 2;
        // Searching backwards from the end finds the last qualifying "revision", as the greedy .+
        // would. Requiring at >= earliest keeps one character and a blank before it, so line[at -
        // 1] is in range.
        for (size_t at = line.rfind("revision "); at != std::string_view::npos && at >= earliest;
             at = at == 0 ? std::string_view::npos : line.rfind("revision ", at - 1)) {
            if (line[at - 1] == ' ' && DescriptionAt(line, at))
                return line.substr(at);
        }
    }
    return std::nullopt;
}

std::vector<std::string> RevisionDescriptions(const std::vector<std::string>& outputLines)
{
    std::vector<std::string> descriptions;
    for (const std::string& line : outputLines) {
        if (const auto description = MatchRevisionDescription(line))
            descriptions.emplace_back(*description);
    }
    return descriptions;
}
