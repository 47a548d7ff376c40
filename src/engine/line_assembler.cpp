#include "engine/line_assembler.h"

#include <cstring>

void LineAssembler::Feed(std::string_view bytes, const LineHandler& onLine)
{
    size_t start = 0;
    while (start < bytes.size()) {
        const void* found = std::memchr(bytes.data() + start, '\n', bytes.size() - start);
        if (!found) {
            m_pending.append(bytes.data() + start, bytes.size() - start);
            return;
        }
        const size_t newline = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
        m_pending.append(bytes.data() + start, newline - start);
        start = newline + 1;
        // Taken out before the handler runs, so the next line starts empty whatever
        // the handler does.
        std::string line;
        line.swap(m_pending);
        if (!line.empty() || m_blanks == BlankLines::Keep)
            onLine(line);
    }
}

std::vector<std::string> LineAssembler::Feed(std::string_view bytes)
{
    std::vector<std::string> lines;
    Feed(bytes, [&lines](const std::string& line) { lines.push_back(line); });
    return lines;
}
