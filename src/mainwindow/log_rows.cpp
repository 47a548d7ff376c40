/*
 * Holds the log rows in a deque whose rows are numbered by a running sequence, so dropping the
 * oldest only advances m_firstSequence. Beside them it keeps a queue of width candidates whose
 * front is always the widest held row. Append drops outshone candidates from the back, and
 * RemoveOldest drops candidates for removed rows from the front.
 */
#include "mainwindow/log_rows.h"

#include "core/local_time.h"

// Keep is clamped to trimAt, so in ApplyLimit the count size - keep never underflows.
LogRowStore::LogRowStore(std::size_t trimAt, std::size_t keep) : m_trimAt(trimAt), m_keep(keep < trimAt ? keep : trimAt)
{
}

void LogRowStore::Append(std::string time, std::string message, int width)
{
    const std::uint64_t sequence = m_firstSequence + m_rows.size();
    m_rows.push_back(LogRow{std::move(time), std::move(message), width});
    // A row that is at least as wide as older candidates outlives them in the window,
    // so they can never be the widest again.
    while (!m_widest.empty() && m_widest.back().second <= width)
        m_widest.pop_back();
    m_widest.emplace_back(sequence, width);
}

std::size_t LogRowStore::ApplyLimit()
{
    if (m_rows.size() < m_trimAt)
        return 0;
    // With the defaults, 10001 rows give 1001 removed and 9000 kept.
    return RemoveOldest(m_rows.size() - m_keep);
}

std::size_t LogRowStore::RemoveOldest(std::size_t count)
{
    if (count > m_rows.size())
        count = m_rows.size();
    m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(count));
    m_firstSequence += count;
    // For example, widths 50, 30, 40 leave candidates (0,50) and (2,40); removing row 0 makes 40
    // the widest.
    while (!m_widest.empty() && m_widest.front().first < m_firstSequence)
        m_widest.pop_front();
    return count;
}

void LogRowStore::Clear()
{
    RemoveOldest(m_rows.size());
}

int LogRowStore::WidestMessage() const
{
    return m_widest.empty() ? 0 : m_widest.front().second;
}

std::string LogRowStore::CopyText(const std::vector<std::size_t>& rows) const
{
    std::string text;
    auto add = [&](const LogRow& row) {
        text += row.time;
        text += "    ";
        text += row.message;
        text += "\r\n";
    };
    if (rows.empty()) {
        for (const LogRow& row : m_rows)
            add(row);
    } else {
        for (std::size_t index : rows)
            if (index < m_rows.size())
                add(m_rows[index]);
    }
    return text;
}
