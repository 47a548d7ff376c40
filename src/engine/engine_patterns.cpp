/*
 * Matchers for the engine's log lines, upload progress and completed revisions, each trying every
 * likely start position and running a fixed pattern there through a Cursor. MatchEngineLogLine
 * splits a line into time, level, identifier and message, and the other two matchers search within
 * such a message. Every result is a string_view into the input, so it stays valid only while that
 * text lives. PercentToFraction and PadEngineTime turn the captured percent and time into a
 * fraction and a fixed-width time.
 */
#include "engine/engine_patterns.h"

#include <charconv>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

bool IsDigitOrPoint(char c)
{
    return IsDigit(c) || c == '.';
}

// Cursor over a text for the fixed parts of a pattern. Every repeated class below is
// followed by a character outside the class, so taking the longest run is the only way
// the rest can match: no backtracking is ever needed before the final ".+".
class Cursor {
public:
    Cursor(std::string_view text, size_t at) : m_text(text), m_at(at) {}

    size_t At() const { return m_at; }
    bool AtEnd() const { return m_at >= m_text.size(); }

    bool Literal(std::string_view expected)
    {
        // compare clamps the length at the text's end, so a literal running past the end fails
        // instead of reading beyond it.
        if (m_text.compare(m_at, expected.size(), expected) != 0)
            return false;
        m_at += expected.size();
        return true;
    }

    bool Char(char expected)
    {
        if (AtEnd() || m_text[m_at] != expected)
            return false;
        ++m_at;
        return true;
    }

    template <typename Class>
    bool Exactly(size_t count, Class inClass)
    {
        // On failure m_at is left after the characters that did match; callers then give up the
        // whole attempt, so that position is never used.
        for (size_t i = 0; i < count; ++i, ++m_at) {
            if (AtEnd() || !inClass(m_text[m_at]))
                return false;
        }
        return true;
    }

    template <typename Class>
    bool OneOrMore(Class inClass)
    {
        const size_t start = m_at;
        while (!AtEnd() && inClass(m_text[m_at]))
            ++m_at;
        return m_at > start;
    }

private:
    std::string_view m_text;
    size_t m_at;
};

// Tries "date time.fraction LEVEL IDENT message" at exactly `start`; `fields` is written only
// after the whole pattern has matched.
bool LogLineAt(std::string_view line, size_t start, EngineLogFields& fields)
{
    Cursor c(line, start);
    if (!(c.Exactly(4, IsDigit) && c.Char('-') && c.Exactly(2, IsDigit) && c.Char('-') && c.Exactly(2, IsDigit) &&
          c.Char(' ')))
        return false;
    const size_t timeStart = c.At();
    if (!(c.Exactly(2, IsDigit) && c.Char(':') && c.Exactly(2, IsDigit) && c.Char(':') && c.Exactly(2, IsDigit) &&
          c.Char('.') && c.OneOrMore(IsDigit)))
        return false;
    const size_t timeEnd = c.At();
    if (!c.Char(' '))
        return false;
    const size_t levelStart = c.At();
    if (!c.OneOrMore(IsUpper))
        return false;
    const size_t levelEnd = c.At();
    if (!c.Char(' '))
        return false;
    const size_t idStart = c.At();
    if (!c.OneOrMore([](char ch) { return IsUpper(ch) || ch == '_'; }))
        return false;
    const size_t idEnd = c.At();
    if (!c.Char(' ') || c.AtEnd())  // ".+" wants one character at least
        return false;
    fields.time = line.substr(timeStart, timeEnd - timeStart);
    fields.level = line.substr(levelStart, levelEnd - levelStart);
    fields.identifier = line.substr(idStart, idEnd - idStart);
    fields.message = line.substr(c.At());
    return true;
}

// Matches "chunk N size N, " then a rate in KB/s or MB/s at `start`; the captured text begins at
// the rate.
bool ProgressAt(std::string_view message, size_t start, std::string_view& text, std::string_view& percent)
{
    Cursor c(message, start);
    if (!(c.Literal("chunk ") && c.OneOrMore(IsDigit) && c.Literal(" size ") && c.OneOrMore(IsDigit) &&
          c.Literal(", ")))
        return false;
    const size_t textStart = c.At();
    if (!(c.OneOrMore(IsDigitOrPoint) && (c.Char('K') || c.Char('M')) && c.Literal("B/s ")))
        return false;
    // ".+" takes as much as it can: the last blank that is followed by a number and "%"
    // ends it, and it must keep one character at least.
    const size_t restStart = c.At();
    // Scans blanks from the end backwards, so the first hit is the rightmost one; e.g. "chunk 3
    // size 100, 1.2MB/s up 50%" gives text "1.2MB/s up" and percent "50".
    for (size_t blank = message.size(); blank-- > restStart + 1;) {
        if (message[blank] != ' ')
            continue;
        size_t end = blank + 1;
        while (end < message.size() && IsDigitOrPoint(message[end]))
            ++end;
        // At least one digit or point must follow the blank, with a '%' right after them; anything
        // may come after the '%'.
        if (end > blank + 1 && end < message.size() && message[end] == '%') {
            text = message.substr(textStart, blank - textStart);
            percent = message.substr(blank + 1, end - blank - 1);
            return true;
        }
    }
    return false;
}

// Matches "revision <digits> completed" at `start`; e.g. "revision 42 completed" gives digits
// "42".
bool RevisionAt(std::string_view message, size_t start, std::string_view& digits)
{
    Cursor c(message, start);
    if (!c.Literal("revision "))
        return false;
    const size_t digitsStart = c.At();
    if (!c.OneOrMore(IsDigit))
        return false;
    const size_t digitsEnd = c.At();
    if (!c.Literal(" completed"))
        return false;
    digits = message.substr(digitsStart, digitsEnd - digitsStart);
    return true;
}

}  // namespace

bool MatchEngineLogLine(std::string_view line, EngineLogFields& fields)
{
    // The shortest match is 27 characters ("YYYY-MM-DD HH:MM:SS.f L I m").
    for (size_t start = 0; start + 27 <= line.size(); ++start) {
        // Every position holding a digit is tried, so text before the timestamp is skipped; the
        // first start that matches wins.
        if (IsDigit(line[start]) && LogLineAt(line, start, fields))
            return true;
    }
    return false;
}

bool MatchUploadProgress(std::string_view message, std::string_view& text, std::string_view& percent)
{
    // Each occurrence of "chunk " is tried in order, and the first full match wins.
    for (size_t start = message.find("chunk "); start != std::string_view::npos; start = message.find("chunk ", start + 1)) {
        if (ProgressAt(message, start, text, percent))
            return true;
    }
    return false;
}

bool MatchCompletedRevision(std::string_view message, std::string_view& digits)
{
    for (size_t start = message.find("revision "); start != std::string_view::npos;
         start = message.find("revision ", start + 1)) {
        if (RevisionAt(message, start, digits))
            return true;
    }
    return false;
}

// Accepts only digits with at most one point, e.g. "12.5" gives 0.125; anything else, an empty
// text included, gives 0.
double PercentToFraction(std::string_view percent)
{
    size_t digits = 0, points = 0;
    for (char c : percent) {
        if (IsDigit(c))
            ++digits;
        else if (c == '.')
            ++points;
        else
            return 0;
    }
    if (digits == 0 || points > 1)
        return 0;
    double value = 0;
    // from_chars must consume the whole text; leftover characters or a range error give 0.
    const auto [end, error] = std::from_chars(percent.data(), percent.data() + percent.size(), value,
                                              std::chars_format::fixed);
    if (error != std::errc() || end != percent.data() + percent.size())
        return 0;
    return value / 100;
}

bool IsFailureLevel(std::string_view level)
{
    return level == "ERROR" || level == "FATAL" || level == "ASSERT";
}

// Pads a time with zeros to 12 characters, e.g. "10:11:12.5" (10 characters) becomes
// "10:11:12.500"; a time of 12 or more characters stays as it is.
std::string PadEngineTime(std::string_view time)
{
    std::string padded(time);
    if (padded.size() <= 11)
        padded.append(12 - padded.size(), '0');
    return padded;
}
