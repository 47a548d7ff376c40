#include "run/job_status.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr long long kDay = 86400;
constexpr long long kWeek = 7 * kDay;

std::tm LocalTime(std::time_t when)
{
    std::tm parts{};
    localtime_r(&when, &parts);
    return parts;
}

// Days from 1970-01-01 of the local date of `when`, to compare dates.
long long LocalDayNumber(std::time_t when)
{
    std::tm parts = LocalTime(when);
    parts.tm_hour = 12;
    parts.tm_min = parts.tm_sec = 0;
    parts.tm_isdst = -1;
    return static_cast<long long>(timegm(&parts)) / kDay;
}

std::string Clock(const std::tm& parts)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour, parts.tm_min);
    return text;
}

std::string WhenText(std::time_t when, std::time_t now)
{
    static const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                            "Saturday"};
    const std::tm parts = LocalTime(when);
    const long long daysBack = LocalDayNumber(now) - LocalDayNumber(when);
    if (daysBack == 0)
        return "today " + Clock(parts);
    if (daysBack == 1)
        return "yesterday " + Clock(parts);
    if (daysBack > 1 && daysBack < 7)
        return std::string(kWeekdays[parts.tm_wday]) + " " + Clock(parts);
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return std::string(date) + " " + Clock(parts);
}

}  // namespace

long long LongestScheduleGap(const Job& job)
{
    const int days = job.ScheduleDays & 127;
    if (days == 0)
        return kWeek;
    std::vector<long long> slots;  // seconds from Monday 00:00
    for (int day = 0; day < 7; ++day) {
        if (!(days & (1 << day)))
            continue;
        long long at = std::clamp<long long>(job.ScheduleTime, 0, kDay - 1);
        do {
            slots.push_back(day * kDay + at);
            at += job.ScheduleInterval > 0 ? job.ScheduleInterval : kDay;
        } while (at < kDay);
    }
    long long longest = slots.front() + kWeek - slots.back();  // round the end of the week
    for (size_t i = 1; i < slots.size(); ++i)
        longest = std::max(longest, slots[i] - slots[i - 1]);
    return longest;
}

OverdueState Overdue(const Job& job, std::time_t now)
{
    OverdueState state;
    if (job.IsScheduled == 0 || job.runState == RunState::Stopped)
        return state;
    const long long gap = LongestScheduleGap(job);
    const long long interval = job.ScheduleInterval > 0 ? job.ScheduleInterval : kDay;
    const long long allowed =
        (job.ScheduleDays & 127) == 127 ? std::max(2 * interval, gap + interval) : gap + kDay;
    const long long since = job.LastSuccessTime > 0 ? job.LastSuccessTime : job.ScheduledSince;
    if (since <= 0)
        return state;
    const long long age = static_cast<long long>(now) - since;
    if (age <= 0)
        return state;  // the clock went back
    state.days = age / kDay;
    state.seconds = age;
    state.overdue = job.LastSuccessTime > 0 ? age > allowed : age > kDay;
    return state;
}

std::string SpanText(long long seconds)
{
    if (seconds < 60)
        return std::to_string(std::max(0LL, seconds)) + " s";
    const long long minutes = (seconds + 59) / 60;  // "next in 1 min" until it is due
    if (minutes < 60)
        return std::to_string(minutes) + " min";
    if (seconds < kDay) {
        const long long hours = seconds / 3600;
        const long long rest = (seconds % 3600) / 60;
        return std::to_string(hours) + " h" + (rest > 0 ? " " + std::to_string(rest) + " min" : "");
    }
    const long long days = seconds / kDay;
    return std::to_string(days) + (days == 1 ? " day" : " days");
}

std::string LastBackupLine(const Job& job, std::time_t now)
{
    std::string line = "Last backup: ";
    line += job.LastSuccessTime > 0 ? WhenText(static_cast<std::time_t>(job.LastSuccessTime), now) : "never";
    if (job.runState == RunState::Running) {
        line += " \xc2\xb7 backing up now";
    } else if ((job.runState == RunState::Waiting || job.runState == RunState::RetryWaiting) && job.nextRunTime > 0) {
        const long long toGo = static_cast<long long>(job.nextRunTime) - static_cast<long long>(now);
        line += toGo > 0 ? " \xc2\xb7 next in " + SpanText(toGo) : " \xc2\xb7 due now";
    }
    const OverdueState overdue = Overdue(job, now);
    if (overdue.overdue)
        line += " \xc2\xb7 not backed up for " + SpanText(overdue.seconds);
    return line;
}
