#include "core/schedule.h"

namespace {

constexpr int kSecondsPerDay = 86400;

std::tm LocalTime(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Monday is bit 0 of the day mask, tm_wday counts from Sunday.
int DayBit(const std::tm& tm)
{
    return (tm.tm_wday + 6) % 7;
}

}  // namespace

bool ComputeNextRun(Job& job, bool retry)
{
    return ComputeNextRun(job, retry, std::time(nullptr));
}

bool ComputeNextRun(Job& job, bool retry, std::time_t now)
{
    if (retry) {
        const int before = job.retryCount++;
        if (before < job.MaxRetries) {
            job.nextRunTime = static_cast<int>(now + 10 * job.retryCount);
            return true;
        }
    }

    const std::time_t earliest = now + 1;
    job.nextRunTime = 0;
    const int hours = job.ScheduleTime / 3600;
    const int minutes = job.ScheduleTime % 3600 / 60;
    const int seconds = job.ScheduleTime % 60;
    // A missing or hand-edited interval must not loop forever: one run a day then.
    const int interval = job.ScheduleInterval > 0 ? job.ScheduleInterval : kSecondsPerDay;

    const std::tm today = LocalTime(now);
    for (int d = 0; d <= 7; ++d) {
        std::tm day = today;
        day.tm_mday += d;
        day.tm_hour = 12;  // noon is safe from daylight-saving gaps when normalising the date
        day.tm_min = day.tm_sec = 0;
        day.tm_isdst = -1;
        std::mktime(&day);
        if (!(job.ScheduleDays & (1 << DayBit(day))))
            continue;

        std::tm at = day;
        at.tm_hour = hours;
        at.tm_min = minutes;
        at.tm_sec = seconds;
        at.tm_isdst = -1;
        std::time_t candidate = std::mktime(&at);
        while (candidate < earliest && LocalTime(candidate).tm_mday == day.tm_mday)
            candidate += interval;
        if (LocalTime(candidate).tm_mday == day.tm_mday) {
            job.nextRunTime = candidate < 0 || candidate > 2147483646 ? -1 : static_cast<int>(candidate);
            break;
        }
    }
    return false;
}
