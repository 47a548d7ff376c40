#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Cuts one byte stream (an engine pipe) into lines. Reads arrive in arbitrary pieces, so
// the bytes after the last newline are kept until a later piece completes them: a line
// cut across two reads comes out once, whole. Only the newline (10) ends a line; a
// carriage return is an ordinary byte. The bytes are not decoded here.
//
// A line is at most kMaxLineBytes long: an engine printing without end must not grow the
// application's memory without bound. The bytes past the limit are dropped up to the
// next newline, and the line comes out with " [... N bytes of this line dropped]" at its
// end, so whoever reads it knows.
//
// Used by the run dialog and by the reader of backup, check and prune output (one
// assembler per pipe).
class LineAssembler {
public:
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    enum class BlankLines { Skip, Keep };
    using LineHandler = std::function<void(const std::string& line)>;

    explicit LineAssembler(BlankLines blanks = BlankLines::Skip, std::size_t maxLineBytes = kMaxLineBytes)
        : m_blanks(blanks), m_maxLineBytes(maxLineBytes)
    {
    }

    // Appends the bytes and calls `onLine` with every line they complete, in order,
    // without its newline. With BlankLines::Skip an empty line is never handed out.
    void Feed(std::string_view bytes, const LineHandler& onLine);

    // The same, collecting the completed lines.
    std::vector<std::string> Feed(std::string_view bytes);

    // The unfinished line carried over to the next Feed.
    const std::string& Pending() const { return m_pending; }

    // Forgets the unfinished line (a new operation starts).
    void Clear()
    {
        m_pending.clear();
        m_dropped = 0;
    }

private:
    void Append(const char* data, std::size_t size);

    BlankLines m_blanks;
    std::size_t m_maxLineBytes;
    std::string m_pending;
    std::string m_line;  // the line being handed out; its buffer is reused
    std::size_t m_dropped = 0;  // bytes of the pending line past the limit
};
