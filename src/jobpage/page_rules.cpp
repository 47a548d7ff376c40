/*
 * Converts between the job page's control values and the job's stored fields with plain functions.
 * The fixed threads and frequency tables are static vectors built once on first use, and lookups
 * walk them in order. Unknown values fall back to defaults rather than failing. Typed numbers pass
 * through PageNumber, which trims and clamps them. Day masks and clock times convert in both
 * directions.
 */
#include "jobpage/page_rules.h"

#include "core/job.h"

#include <climits>
#include <cstdlib>

namespace {

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n\f\v";
    const size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return "";
    // begin found a non-blank, so find_last_not_of cannot return npos here, and the length reaches
    // the last non-blank.
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

}  // namespace

const std::vector<std::string>& ThreadChoices()
{
    static const std::vector<std::string> choices = {"1",  "2",  "4",  "6",  "8",  "10", "12",
                                                     "16", "20", "24", "32", "48", "64"};
    return choices;
}

int ThreadChoiceIndex(int threads)
{
    const auto& choices = ThreadChoices();
    const std::string text = std::to_string(threads);
    for (size_t i = 0; i < choices.size(); ++i) {
        if (choices[i] == text)
            return static_cast<int>(i);
    }
    // An unlisted count such as 3 falls back to index 0, the entry "1".
    return 0;
}

int ThreadsFromChoice(const std::string& selected, bool anySelected)
{
    return anySelected ? PageNumber(selected) : 1;
}

int PageNumber(const std::string& text)
{
    const std::string trimmed = Trim(text);
    // strtol stops at the first non-digit, so "12abc" gives 12 and "abc" gives 0. long may be
    // wider than int, hence the clamps.
    const long value = std::strtol(trimmed.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

const std::vector<FrequencyEntry>& FrequencyTable()
{
    static const std::vector<FrequencyEntry> table = {
        {1800, "every 30 minutes"}, {3600, "every hour"},     {7200, "every 2 hours"},  {10800, "every 3 hours"},
        {14400, "every 4 hours"},   {21600, "every 6 hours"}, {43200, "every 12 hours"}, {86400, "daily"},
    };
    return table;
}

std::string FrequencyText(int seconds)
{
    for (const auto& entry : FrequencyTable()) {
        if (entry.seconds == seconds)
            return entry.text;
    }
    return "Undefined";
}

int FrequencySeconds(const std::string& text)
{
    for (const auto& entry : FrequencyTable()) {
        if (text == entry.text)
            return entry.seconds;
    }
    return 86400;
}

std::vector<std::string> OfferedFrequencies(int serviceFrequency)
{
    std::vector<std::string> offered;
    for (const auto& entry : FrequencyTable()) {
        // With serviceFrequency 3600, every entry from every hour to daily is offered, and 30
        // minutes is dropped.
        if (entry.seconds >= serviceFrequency)
            offered.push_back(entry.text);
    }
    return offered;
}

int FrequencySelection(const std::vector<std::string>& offered, int interval)
{
    if (offered.empty())
        return -1;
    if (interval <= 0)
        return offered.size() > 1 ? 1 : 0;
    const std::string text = FrequencyText(interval);
    for (size_t i = 0; i < offered.size(); ++i) {
        if (offered[i] == text)
            return static_cast<int>(i);
    }
    return 0;
}

DayBoxes DayBoxesFromMask(int mask)
{
    DayBoxes boxes{};
    for (int i = 0; i < 7; ++i)
        boxes[i] = (mask >> i) & 1;
    return boxes;
}

int DayMaskFromBoxes(const DayBoxes& boxes)
{
    int mask = 0;
    for (int i = 0; i < 7; ++i) {
        if (boxes[i])
            mask |= 1 << i;
    }
    // Ticking Monday and Wednesday gives 1|4 = 5.
    return mask == 0 ? 127 : mask;
}

ClockTime ClockTimeFromSeconds(int seconds)
{
    // The C++ remainder keeps the sign, so -60 stays -60 here. The correction turns it into 86340,
    // which is 23:59:00.
    int inDay = seconds % 86400;
    if (inDay < 0)
        inDay += 86400;
    ClockTime time;
    time.hours = inDay / 3600;
    time.minutes = inDay / 60 - 60 * time.hours;
    time.seconds = inDay % 60;
    return time;
}

int SecondsFromClockTime(const ClockTime& time)
{
    return time.hours * 3600 + time.minutes * 60 + time.seconds;
}

bool PageLooksStarted(const Job& job)
{
    // Both conditions must hold. Any state other than Stopped counts as started, unless the run is
    // a ThenStop one.
    return job.runState != RunState::Stopped && job.manualRun != Job::ManualRun::ThenStop;
}
