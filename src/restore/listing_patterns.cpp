/*
 * Matches three kinds of engine output line and reads two kinds of number without a regular
 * expression engine. Each Match function finds each occurrence of its keyword from the left and
 * tries a parse starting there; the first that succeeds gives the result, as a leftmost regex
 * match would. Parsing moves a Cursor forward over fixed text and greedy runs. Only the download
 * line's free text is found by searching back from the line's end.
 */
#include "restore/listing_patterns.h"

#include <limits>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHex(char c)
{
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// [[:space:]] in the C locale.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Steps over the fixed parts of a pattern. Each repeated class is followed by something
// outside it, so its longest run is the only one the rest can follow: nothing before the
// final free-text group ever needs backtracking.
class Cursor {
public:
    Cursor(std::string_view text, size_t at) : m_text(text), m_at(at) {}

    size_t At() const { return m_at; }

    // Compares at the current place and advances only on a match; near the end substr yields a
    // shorter piece, which then compares unequal.
    bool Literal(std::string_view expected)
    {
        if (m_text.substr(m_at, expected.size()) != expected)
            return false;
        m_at += expected.size();
        return true;
    }

    template <typename Class>
    bool Exactly(size_t count, Class inClass)
    {
        // On failure the cursor has already moved past the characters checked; each caller then
        // gives up on this start position.
        for (size_t i = 0; i < count; ++i, ++m_at) {
            if (m_at >= m_text.size() || !inClass(m_text[m_at]))
                return false;
        }
        return true;
    }

    template <typename Class>
    size_t Run(Class inClass)
    {
        // Greedy: takes every following character in the class and returns how many, 0 when the
        // next one is outside it.
        const size_t start = m_at;
        while (m_at < m_text.size() && inClass(m_text[m_at]))
            ++m_at;
        return m_at - start;
    }

    // "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"
    bool DateTime()
    {
        return Exactly(4, IsDigit) && Literal("-") && Exactly(2, IsDigit) && Literal("-") && Exactly(2, IsDigit) &&
               Literal(" ") && Exactly(2, IsDigit) && Literal(":") && Exactly(2, IsDigit) && Literal(":") &&
               Exactly(2, IsDigit);
    }

private:
    std::string_view m_text;
    size_t m_at;
};

bool SnapshotFileAt(std::string_view line, size_t start, SnapshotFileFields& fields)
{
    Cursor c(line, start);
    // The keyword needs at least one white-space character after it; "SNAPSHOT_FILEX" fails here,
    // and the caller tries the next occurrence.
    if (!c.Literal("SNAPSHOT_FILE") || c.Run(IsSpace) == 0)
        return false;
    const size_t sizeStart = c.At();
    if (c.Run(IsDigit) == 0)
        return false;
    const size_t sizeEnd = c.At();
    if (!c.Literal(" "))
        return false;
    const size_t timeStart = c.At();
    if (!c.DateTime())
        return false;
    const size_t timeEnd = c.At();
    if (!c.Literal(" "))
        return false;
    // The optional hash: a hex run can only be followed by white space if it is the
    // whole run, and without a hash the white space has to come at once.
    const size_t hashStart = c.At();
    // After "... 12:00:00 abc12  dir/f" the hash is "abc12" and the path "dir/f"; a folder line
    // with a blank straight after the time gives an empty hash.
    c.Run(IsHex);
    const size_t hashEnd = c.At();
    const size_t spaces = c.Run(IsSpace);
    if (spaces == 0)
        return false;
    size_t pathStart = c.At();
    if (pathStart >= line.size()) {
        // ".+" still needs a character: the white space run gives back its last one.
        if (spaces < 2)
            return false;
        // A line ending in three blanks after the hash gets a path of one blank.
        pathStart = line.size() - 1;
    }
    // The fields are views into line and stay valid only as long as the text it refers to.
    fields.size = line.substr(sizeStart, sizeEnd - sizeStart);
    fields.time = line.substr(timeStart, timeEnd - timeStart);
    fields.hash = line.substr(hashStart, hashEnd - hashStart);
    fields.path = line.substr(pathStart);
    return true;
}

bool DownloadProgressAt(std::string_view line, size_t start, std::string_view& text, std::string_view& percent)
{
    Cursor c(line, start);
    // Everything up to ", " is fixed text with two digit runs; the free text starts right after
    // it.
    if (!c.Literal("DOWNLOAD_PROGRESS Downloaded chunk ") || c.Run(IsDigit) == 0 || !c.Literal(" size ") ||
        c.Run(IsDigit) == 0 || !c.Literal(", "))
        return false;
    const size_t textStart = c.At();
    // "(.+) ([0-9]+\.[0-9])%": the match runs to the last place where the tail fits, and
    // the digits before the point are then the whole run after the last blank.
    for (size_t end = line.size(); end > textStart; --end) {
        const size_t percentSign = end - 1;
        // A '%' at index 3 or more leaves room for a digit, the point and the digit after it; the
        // rightmost '%' is tried first.
        if (line[percentSign] != '%' || percentSign < 3)
            continue;
        const size_t lastDigit = percentSign - 1;
        const size_t point = percentSign - 2;
        if (!IsDigit(line[lastDigit]) || line[point] != '.')
            continue;
        size_t digitsStart = point;
        // Walks back over the digits before the point, but never into the free text's first
        // character.
        while (digitsStart > textStart && IsDigit(line[digitsStart - 1]))
            --digitsStart;
        // Rejects this '%' unless there is at least one digit before the point, a blank just
        // before those digits, and at least one character of text before that blank; a '%' further
        // left is tried next.
        if (digitsStart == point || digitsStart < textStart + 2 || line[digitsStart - 1] != ' ')
            continue;
        // For the tail "2.1 MB/s 42.5%", text is "2.1 MB/s" and percent is "42.5".
        text = line.substr(textStart, digitsStart - 1 - textStart);
        percent = line.substr(digitsStart, percentSign - digitsStart);
        return true;
    }
    return false;
}

}  // namespace

bool MatchSnapshotFile(std::string_view line, SnapshotFileFields& fields)
{
    // Searching again from at + 1 tries every later occurrence, one inside a failed attempt's text
    // included.
    for (size_t at = line.find("SNAPSHOT_FILE"); at != std::string_view::npos; at = line.find("SNAPSHOT_FILE", at + 1)) {
        if (SnapshotFileAt(line, at, fields))
            return true;
    }
    return false;
}

bool MatchSnapshotEntries(std::string_view line, std::string_view& count)
{
    for (size_t at = line.find("SNAPSHOT_ENTRIES"); at != std::string_view::npos;
         at = line.find("SNAPSHOT_ENTRIES", at + 1)) {
        // 16 is the length of "SNAPSHOT_ENTRIES", so the cursor starts just after the keyword.
        Cursor c(line, at + 16);
        if (c.Run(IsSpace) == 0 || !c.Literal("Entries: "))
            continue;
        const size_t digitsStart = c.At();
        if (c.Run(IsDigit) == 0)
            continue;
        // "SNAPSHOT_ENTRIES  Entries: 1234 files" gives "1234"; the first non-digit ends the run.
        count = line.substr(digitsStart, c.At() - digitsStart);
        return true;
    }
    return false;
}

bool MatchDownloadProgress(std::string_view line, std::string_view& text, std::string_view& percent)
{
    for (size_t at = line.find("DOWNLOAD_PROGRESS"); at != std::string_view::npos;
         at = line.find("DOWNLOAD_PROGRESS", at + 1)) {
        if (DownloadProgressAt(line, at, text, percent))
            return true;
    }
    return false;
}

int32_t ReadLeadingInt(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t value = 0;
    // The limit is the largest magnitude the sign allows, 2147483648 for negatives, so negating it
    // still fits int32. Clamping at each step keeps the int64 from overflowing: "99999999999"
    // gives 2147483647 and "-99999999999" gives -2147483648.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit)
            value = limit;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t RevisionNumberOf(std::string_view description)
{
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t i = 0;
    // Token 0 is skipped whole; on token 1 the loop stops at its first character. A missing token
    // returns 0 at once.
    for (int token = 0; token < 2; ++token) {
        while (i < description.size() && separator(description[i]))
            ++i;
        if (i >= description.size())
            return 0;
        if (token == 1)
            break;
        while (i < description.size() && !separator(description[i]))
            ++i;
    }
    size_t end = i;
    while (end < description.size() && !separator(description[end]))
        ++end;
    // "revision 12 created" gives 12; "revision x12" gives 0, since the token has no leading
    // digits.
    return ReadLeadingInt(description.substr(i, end - i));
}
