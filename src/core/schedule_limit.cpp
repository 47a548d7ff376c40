/*
 * Caps job intervals at a service's backup frequency. Both list walks go through
 * LimitedScheduleInterval, skip null entries and touch only jobs whose capped interval differs, so
 * a second run with the same frequency changes nothing.
 */
#include "core/schedule_limit.h"

#include "core/job_store.h"

int LimitedScheduleInterval(int interval, int32_t serviceFrequency)
{
    if (serviceFrequency <= 0)
        return interval;
    // Example: interval 86400 under frequency 3600 gives 3600, and interval 600 stays 600.
    return interval > serviceFrequency ? static_cast<int>(serviceFrequency) : interval;
}

int ShortenJobIntervals(JobList& jobs, int32_t serviceFrequency)
{
    int changed = 0;
    for (auto& job : jobs) {
        if (!job)
            continue;
        const int limited = LimitedScheduleInterval(job->ScheduleInterval, serviceFrequency);
        if (limited != job->ScheduleInterval) {
            job->ScheduleInterval = limited;
            ++changed;
        }
    }
    return changed;
}

std::vector<Job*> ApplyAccountToJobs(JobList& jobs, const ServiceDefaults& defaults)
{
    std::vector<Job*> rescheduled;
    for (auto& job : jobs) {
        if (!job)
            continue;
        ApplyServiceDefaults(*job, defaults);
        const int limited = LimitedScheduleInterval(job->ScheduleInterval, defaults.frequency);
        if (limited != job->ScheduleInterval) {
            job->ScheduleInterval = limited;
            // Only jobs whose interval shrank are returned; a job that took the new defaults but
            // kept its interval is not.
            rescheduled.push_back(job.get());
        }
    }
    return rescheduled;
}
