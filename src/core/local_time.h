#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

// The wall clock, injectable so that time stamps and ages can be tested at exact seconds.
using WallClock = std::function<std::chrono::system_clock::time_point()>;
WallClock SystemWallClock();

// Local time texts used by the log view, the run log files and their names.
std::string LocalTimeOfDay(std::chrono::system_clock::time_point when);        // "%H:%M:%S"
std::string LocalTimeOfDayMillis(std::chrono::system_clock::time_point when);  // "%H:%M:%S.mmm"
std::string LocalFileStamp(std::chrono::system_clock::time_point when);        // "%Y%m%d-%H%M%S"
std::string LocalDateTime(std::time_t when);                                   // "%Y-%m-%d %H:%M:%S"
// The time of a log view row made now ("%H:%M:%S.mmm").
std::string CurrentLogTime();

// The moment a local date and time names, with whatever daylight saving rule the zone has
// for that day (month 1..12). -1 when it cannot be represented.
std::time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second);

// Reads a "%Y%m%d-%H%M%S" stamp (exactly 15 characters) as local time. False for a text
// of another shape or a date or time that does not exist.
bool ParseLocalFileStamp(const std::string& stamp, std::time_t* when);
