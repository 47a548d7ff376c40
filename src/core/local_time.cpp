/*
 * Formats and parses local wall-clock time. Each formatter breaks a time point into local fields
 * with localtime_r and renders them with strftime; ParseLocalFileStamp reverses LocalFileStamp,
 * range-checking every field before mktime applies the zone's rules.
 */
#include "core/local_time.h"

#include <cstdio>

namespace {

std::tm LocalParts(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

std::string Format(const char* format, const std::tm& parts)
{
    char text[64];
    // strftime returns 0 when the text would not fit in 64 bytes, which yields an empty string.
    const size_t n = std::strftime(text, sizeof text, format, &parts);
    return std::string(text, n);
}

int Digits(const std::string& text, size_t at, size_t count)
{
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        // Any non-digit turns the whole field into -1, which the range checks reject; the caller
        // must keep at + count within the text.
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, since it indexes kDays directly.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

WallClock SystemWallClock()
{
    return [] { return std::chrono::system_clock::now(); };
}

std::string LocalTimeOfDay(std::chrono::system_clock::time_point when)
{
    return Format("%H:%M:%S", LocalParts(when));
}

std::string LocalTimeOfDayMillis(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    // Whole seconds rounded down, also before the epoch, so the milliseconds stay 0..999.
    const auto second = floor<seconds>(when);
    // For 1.25 s before the epoch, floor gives -2 s and the remainder 750 ms, where truncation
    // would give -250.
    const auto millis = duration_cast<milliseconds>(when - second).count();
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", static_cast<int>(millis));
    return Format("%H:%M:%S", LocalParts(second)) + suffix;
}

std::string LocalFileStamp(std::chrono::system_clock::time_point when)
{
    return Format("%Y%m%d-%H%M%S", LocalParts(when));
}

std::string LocalDateTime(std::time_t when)
{
    return Format("%Y-%m-%d %H:%M:%S", LocalParts(std::chrono::system_clock::from_time_t(when)));
}

std::time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;  // whatever the zone's rule says for that day
    return std::mktime(&parts);
}

bool ParseLocalFileStamp(const std::string& stamp, std::time_t* when)
{
    if (stamp.size() != 15 || stamp[8] != '-')
        return false;
    const int year = Digits(stamp, 0, 4), month = Digits(stamp, 4, 2), day = Digits(stamp, 6, 2);
    const int hour = Digits(stamp, 9, 2), minute = Digits(stamp, 11, 2), second = Digits(stamp, 13, 2);
    // Checking the day against DaysInMonth refuses day 30 of month 2, which mktime would otherwise
    // roll into the next month.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return false;
    const std::time_t t = MakeLocalTime(year, month, day, hour, minute, second);
    // mktime reports failure as -1, and *when stays untouched on every false return.
    if (t == static_cast<std::time_t>(-1))
        return false;
    *when = t;
    return true;
}

std::string CurrentLogTime()
{
    return LocalTimeOfDayMillis(std::chrono::system_clock::now());
}
