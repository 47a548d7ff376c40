/*
 * Splits a stream of byte pieces into newline-ended lines. Feed searches each piece for newlines,
 * and Append adds bytes to the pending line only up to the length cap and counts the excess. Each
 * completed line is tagged with its drop count, swapped out and handed to the handler.
 */
#include "engine/line_assembler.h"

#include <algorithm>
#include <cstring>

void LineAssembler::Append(const char* data, std::size_t size)
{
    // With a cap of 10 and 8 bytes pending, a 5-byte piece keeps 2 and counts 3 as dropped.
    const std::size_t room = m_maxLineBytes > m_pending.size() ? m_maxLineBytes - m_pending.size() : 0;
    const std::size_t kept = std::min(room, size);
    m_pending.append(data, kept);
    m_dropped += size - kept;
}

void LineAssembler::Feed(std::string_view bytes, const LineHandler& onLine)
{
    size_t start = 0;
    while (start < bytes.size()) {
        const void* found = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
        if (!found) {
            Append(bytes.data() + start, bytes.size() - start);
            return;
        }
        const size_t newline = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
        Append(bytes.data() + start, newline - start);
        start = newline + 1;
        // The note is appended after the cap is applied, so a cut line comes out longer than the
        // cap.
        if (m_dropped > 0) {
            m_pending += " [... " + std::to_string(m_dropped) + " bytes of this line dropped]";
            m_dropped = 0;
        }
        // Taken out before the handler runs, so the next line starts empty whatever the
        // handler does; the two buffers take turns and keep their room.
        m_line.swap(m_pending);
        m_pending.clear();
        if (!m_line.empty() || m_blanks == BlankLines::Keep)
            onLine(m_line);
        m_line.clear();
    }
}

std::vector<std::string> LineAssembler::Feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    Feed(bytes, [&lines](const std::string& line) { lines.push_back(line); });
    return lines;
}
