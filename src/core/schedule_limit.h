#pragma once

#include "core/job.h"

#include <cstdint>

// What a change of user does to the jobs' schedules: the new account's service backs up
// at most every `frequency` seconds, so no job may keep a longer interval than that.

// The job's interval under that limit: its own when it is not longer than the service's
// frequency, else the frequency. A service that names no positive frequency limits
// nothing (an interval of 0 or less would leave the job without a usable schedule).
int LimitedScheduleInterval(int interval, int32_t serviceFrequency);

// Applies LimitedScheduleInterval to every job of the list, in list order, in memory
// only: the preferences store sees the change when the job is next saved. Returns how
// many jobs changed.
int ShortenJobIntervals(JobList& jobs, int32_t serviceFrequency);
