#pragma once

#include <string>
#include <string_view>

// The three patterns that engine output is read with, matched by hand because they run
// on every line a talkative engine prints. Each gives exactly what a POSIX extended
// regular expression search gives for the pattern quoted with it: the leftmost match,
// then the longest, with "." matching any character (a carriage return too).

// "[0-9]{4}-[0-9]{2}-[0-9]{2} ([0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]+) ([A-Z]+) ([A-Z_]+) (.+)",
// searched anywhere in the line. The views point into `line`.
struct EngineLogFields {
    std::string_view time;        // "HH:MM:SS.f..." as printed
    std::string_view level;       // "INFO", "ERROR", ...
    std::string_view identifier;  // "BACKUP_END", ...
    std::string_view message;     // the rest of the line
};
bool MatchEngineLogLine(std::string_view line, EngineLogFields& fields);

// "chunk [0-9]+ size [0-9]+, ([0-9.]+[KM]B/s .+) ([0-9.]+)%" in an UPLOAD_PROGRESS message:
// `text` is the rate and the rest up to the last blank before the percentage ("2.31MB/s
// 00:05:10"), `percent` the number before "%".
bool MatchUploadProgress(std::string_view message, std::string_view& text, std::string_view& percent);

// "revision ([0-9]+) completed" in a BACKUP_END message.
bool MatchCompletedRevision(std::string_view message, std::string_view& digits);

// The percentage as a fraction from 0 to 1: the text read as a decimal number (digits
// with at most one point) and divided by 100; 0 when it is not such a number.
double PercentToFraction(std::string_view percent);

// The engine prints fractions of a second with as few digits as it likes; rows show
// three: a time of 11 characters or fewer is padded on the right with "0" to 12.
std::string PadEngineTime(std::string_view time);

// "ERROR", "FATAL" and "ASSERT" mark failures.
bool IsFailureLevel(std::string_view level);
