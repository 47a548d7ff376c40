#pragma once

#include <array>
#include <string>
#include <vector>

struct Job;

// How the job page turns its controls' values into job fields and back, without
// widgets: the threads and frequency choices, the rate limit and prune numbers, the
// day boxes and the time of the first backup.

// The threads choice's entries, in order.
const std::vector<std::string>& ThreadChoices();
// The entry showing `threads`; the first one when it is not offered.
int ThreadChoiceIndex(int threads);
// The job's threads for the selected entry; 1 when nothing is selected (empty text).
int ThreadsFromChoice(const std::string& selected, bool anySelected);

// A number typed into the page, read as the C library's atoi reads it after trimming:
// leading digits count, anything else gives 0. Values beyond int are clamped.
int PageNumber(const std::string& text);

// The frequency table: interval seconds <-> the text shown.
struct FrequencyEntry {
    int seconds;
    const char* text;
};
const std::vector<FrequencyEntry>& FrequencyTable();
// "Undefined" for an interval that is not in the table.
std::string FrequencyText(int seconds);
// 86400 for a text that is not in the table (an empty choice included).
int FrequencySeconds(const std::string& text);
// The texts the page offers when the service backs up at most every `serviceFrequency`
// seconds: every interval at least that long.
std::vector<std::string> OfferedFrequencies(int serviceFrequency);
// The entry to select among `offered` for a job's interval: for 0 or less the second
// entry (the first when there is only one); otherwise the interval's own entry, or the
// first when it is not offered. -1 when nothing is offered.
int FrequencySelection(const std::vector<std::string>& offered, int interval);

// Day boxes, Monday first: bit i of the mask is box i.
using DayBoxes = std::array<bool, 7>;
DayBoxes DayBoxesFromMask(int mask);
// The mask of the ticked boxes; with none ticked, every day (127) - the page then ticks
// them all, as a schedule without days would never run.
int DayMaskFromBoxes(const DayBoxes& boxes);

// Seconds after midnight <-> the time picker's hours, minutes and seconds. A stored value
// outside one day is brought into it, since the picker cannot show it.
struct ClockTime {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
};
ClockTime ClockTimeFromSeconds(int seconds);
int SecondsFromClockTime(const ClockTime& time);

// Whether the job's page has the started look ("Stop", settings locked): the job was
// started and has not stopped since. A stopped job that "Back Up Now" runs once keeps
// the stopped look.
bool PageLooksStarted(const Job& job);
