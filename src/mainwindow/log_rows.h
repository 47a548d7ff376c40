#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

// The rows of the log view, without any widget: the view shows them, tests and the
// benchmark use them directly.

struct LogRow {
    std::string time;     // "HH:MM:SS.mmm"
    std::string message;  // shown unchanged, newlines included
    int width = 0;        // the message's drawn width as the view measured it
};

class LogRowStore {
public:
    // The view holds at most 10000 rows: at 10001 the oldest go until 9000 remain, so
    // trimming happens once every thousand rows and never row by row.
    static constexpr std::size_t kTrimAt = 10001;
    static constexpr std::size_t kKeep = 9000;

    explicit LogRowStore(std::size_t trimAt = kTrimAt, std::size_t keep = kKeep);

    void Append(std::string time, std::string message, int width = 0);

    // Removes the oldest rows once the store holds the trim count or more, until the
    // kept count remains; returns how many went.
    std::size_t ApplyLimit();
    // Removes the `count` oldest rows (all of them when there are fewer).
    std::size_t RemoveOldest(std::size_t count);
    void Clear();

    std::size_t Size() const { return m_rows.size(); }
    bool Empty() const { return m_rows.empty(); }
    const LogRow& Row(std::size_t index) const { return m_rows[index]; }

    // The largest width among the rows held; 0 without rows. Kept as a running maximum
    // over the window of held rows, so neither appending nor trimming walks the rows.
    int WidestMessage() const;

    // Text for the clipboard: per row the time, four blanks, the message and "\r\n".
    // `rows` are indexes in ascending order; empty means every row.
    std::string CopyText(const std::vector<std::size_t>& rows) const;

private:
    std::deque<LogRow> m_rows;
    // Candidates for the widest row: sequence numbers with strictly falling widths.
    std::deque<std::pair<std::uint64_t, int>> m_widest;
    std::uint64_t m_firstSequence = 0;  // sequence number of m_rows.front()
    std::size_t m_trimAt;
    std::size_t m_keep;
};
