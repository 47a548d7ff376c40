#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Cuts one byte stream (an engine pipe) into lines. Reads arrive in arbitrary pieces, so
// the bytes after the last newline are kept until a later piece completes them: a line
// cut across two reads comes out once, whole. Only the newline (10) ends a line; a
// carriage return is an ordinary byte. The bytes are not decoded here.
//
// Used by the run dialog and by the main window's reader of backup, check and prune
// output (one assembler per pipe).
class LineAssembler {
public:
    enum class BlankLines { Skip, Keep };
    using LineHandler = std::function<void(const std::string& line)>;

    explicit LineAssembler(BlankLines blanks = BlankLines::Skip) : m_blanks(blanks) {}

    // Appends the bytes and calls `onLine` with every line they complete, in order,
    // without its newline. With BlankLines::Skip an empty line is never handed out.
    void Feed(std::string_view bytes, const LineHandler& onLine);

    // The same, collecting the completed lines.
    std::vector<std::string> Feed(std::string_view bytes);

    // The unfinished line carried over to the next Feed.
    const std::string& Pending() const { return m_pending; }

    // Forgets the unfinished line (a new operation starts).
    void Clear() { m_pending.clear(); }

private:
    BlankLines m_blanks;
    std::string m_pending;
};
