/*
 * Computes the schedule and overdue rules and the status strings the page and tray show, always
 * from a Job and an explicit `now`. LongestScheduleGap feeds Overdue, and both LastBackupLine and
 * TrayStatusLine use its result. SpanText formats every duration, and WhenText renders local times
 * relative to `now`. ProgressFromTransfer splits the engine's progress text into a RunProgress,
 * which ProgressLine and TrayStatusLine render.
 */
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
    // The local date fields are read back as if they were UTC and divided by kDay. The result
    // depends only on the calendar date, so zone offsets and DST cannot move it. For example,
    // 1970-01-02 12:00 gives 129600 / 86400 = 1.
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
    // This counts calendar dates, not elapsed hours: 23:50 yesterday seen at 00:10 today gives 1,
    // "yesterday".
    const long long daysBack = LocalDayNumber(now) - LocalDayNumber(when);
    if (daysBack == 0)
        return "today " + Clock(parts);
    if (daysBack == 1)
        return "yesterday " + Clock(parts);
    // A `when` later than `now` gives a negative daysBack and falls through to the full date.
    if (daysBack > 1 && daysBack < 7)
        return std::string(kWeekdays[parts.tm_wday]) + " " + Clock(parts);
    char date[48];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    return std::string(date) + " " + Clock(parts);
}

}  // namespace

long long LongestScheduleGap(const Job& job)
{
    // Bit 0 is the first day of the slot numbering, which starts at Monday 00:00; only the low
    // seven bits count.
    const int days = job.ScheduleDays & 127;
    if (days == 0)
        return kWeek;
    std::vector<long long> slots;  // seconds from Monday 00:00
    for (int day = 0; day < 7; ++day) {
        if (!(days & (1 << day)))
            continue;
        // Each ticked day gets runs at ScheduleTime and then every interval until midnight. For
        // example, Monday only, at 3600 every 21600, gives slots 3600, 25200, 46800 and 68400.
        long long at = std::clamp<long long>(job.ScheduleTime, 0, kDay - 1);
        do {
            slots.push_back(day * kDay + at);
            at += job.ScheduleInterval > 0 ? job.ScheduleInterval : kDay;
        } while (at < kDay);
    }
    // slots is non-empty because each ticked day pushes at least once, and it is sorted because
    // days and times ascend. In the Monday example the wrap is 3600 + 604800 − 68400 = 540000, the
    // longest gap.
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
    // For every day at 00:00 with interval 0, the gap is 86400, so allowed = max(172800, 172800),
    // two days. For Mon–Fri (days 31), the gap Fri→Mon is 259200, so allowed = 345600.
    const long long allowed =
        (job.ScheduleDays & 127) == 127 ? std::max(2 * interval, gap + interval) : gap + kDay;
    // A job that never succeeded is measured from ScheduledSince, and below it gets a flat one-day
    // limit instead of `allowed`.
    const long long since = job.LastSuccessTime > 0 ? job.LastSuccessTime : job.ScheduledSince;
    if (since <= 0)
        return state;
    const long long age = static_cast<long long>(now) - since;
    if (age <= 0)
        return state;  // the clock went back
    // Truncates: an age of 172799 s counts as 1 day.
    state.days = age / kDay;
    state.seconds = age;
    state.overdue = job.LastSuccessTime > 0 ? age > allowed : age > kDay;
    return state;
}

std::string SpanText(long long seconds)
{
    if (seconds < 60)
        return std::to_string(std::max(0LL, seconds)) + " s";
    // For example, 90 s gives 2 min.
    const long long minutes = (seconds + 59) / 60;  // "next in 1 min" until it is due
    if (minutes < 60)
        return std::to_string(minutes) + " min";
    if (seconds < kDay) {
        const long long hours = seconds / 3600;
        const long long rest = (seconds % 3600) / 60;
        // Hours and minutes truncate: 11130 s gives "3 h 5 min". An exact hour leaves the minutes
        // out, so 7200 gives "2 h".
        return std::to_string(hours) + " h" + (rest > 0 ? " " + std::to_string(rest) + " min" : "");
    }
    const long long days = seconds / kDay;
    // Truncates: 172799 s gives "1 day".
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
        // A next run time at or before `now` reads "due now" instead of a negative span.
        line += toGo > 0 ? " \xc2\xb7 next in " + SpanText(toGo) : " \xc2\xb7 due now";
    }
    const OverdueState overdue = Overdue(job, now);
    // This check ignores the run state, so a running job can show both "backing up now" and "not
    // backed up for".
    if (overdue.overdue)
        line += " \xc2\xb7 not backed up for " + SpanText(overdue.seconds);
    return line;
}

RunProgress ProgressFromTransfer(const std::string& text, double fraction, long long filesDone)
{
    RunProgress progress;
    progress.fraction = fraction;
    progress.filesDone = filesDone;
    // Text without a blank yields npos, so all of it becomes the rate and timeLeft stays empty.
    const std::size_t blank = text.find(' ');
    progress.rate = text.substr(0, blank);
    if (blank != std::string::npos)
        progress.timeLeft = text.substr(blank + 1);
    return progress;
}

std::string ProgressLine(const RunProgress& progress)
{
    std::vector<std::string> parts;
    if (progress.fraction >= 0)
        parts.push_back(std::to_string(static_cast<int>(std::clamp(progress.fraction, 0.0, 1.0) * 100)) + " %");
    if (!progress.rate.empty())
        parts.push_back(progress.rate);
    if (!progress.timeLeft.empty())
        parts.push_back(progress.timeLeft + " left");
    if (progress.filesDone > 0)
        parts.push_back(std::to_string(progress.filesDone) + (progress.filesDone == 1 ? " file" : " files"));
    if (parts.empty())
        return "Starting\xe2\x80\xa6";
    std::string line = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i)
        line += " \xc2\xb7 " + parts[i];
    return line;
}

std::string TrayStatusLine(const JobList& jobs, std::time_t now, const RunProgress* running)
{
    const Job* mostOverdue = nullptr;
    long long longest = -1;
    const Job* failing = nullptr;
    bool started = false;
    for (const auto& job : jobs) {
        // The first running job in list order decides the line at once. Overdue and failing jobs
        // matter only when no job runs.
        if (job->runState == RunState::Running) {
            std::string line = "Backing up " + JobDisplayName(*job) + "\xe2\x80\xa6";
            if (running && running->fraction >= 0)
                line += " " + std::to_string(static_cast<int>(std::clamp(running->fraction, 0.0, 1.0) * 100)) + " %";
            return line;
        }
        if (job->runState == RunState::Stopped)
            continue;
        started = true;
        const OverdueState overdue = Overdue(*job, now);
        // The strict comparison keeps the earlier job on ties.
        if (overdue.overdue && overdue.seconds > longest) {
            longest = overdue.seconds;
            mostOverdue = job.get();
        }
        // This is the first started job in list order whose last failure is newer than its last
        // success. It is used only when no job is overdue.
        if (!failing && job->LastFailureTime > job->LastSuccessTime)
            failing = job.get();
    }
    if (mostOverdue) {
        const std::string name = JobDisplayName(*mostOverdue);
        if (mostOverdue->LastSuccessTime <= 0)
            return name + ": never backed up";
        return name + ": last backup " + SpanText(now - mostOverdue->LastSuccessTime) + " ago";
    }
    if (failing)
        return JobDisplayName(*failing) + ": last backup failed";
    // `started` is set by any job that is not stopped, scheduled or not. So "No backups scheduled"
    // appears only for an empty list or all jobs stopped.
    return started ? "All backups up to date" : "No backups scheduled";
}

bool FolderBeingBackedUp(const JobList& jobs, const std::string& folder)
{
    const auto plain = [](std::string path) {
        // Trailing slashes are trimmed but a lone "/" is kept, so "/data/" matches a Repository of
        // "/data". An empty folder never matches.
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    };
    const std::string wanted = plain(folder);
    return !wanted.empty() && std::any_of(jobs.begin(), jobs.end(), [&](const std::unique_ptr<Job>& job) {
               return job->runState == RunState::Running && plain(job->Repository) == wanted;
           });
}
