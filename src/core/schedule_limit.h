#pragma once

#include "core/job.h"
#include "core/service_account.h"

#include <cstdint>
#include <vector>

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

// What a change of user does to the jobs, in list order and in memory: each takes the new
// account's pruning rule and report settings (ApplyServiceDefaults, as reading it at the
// next start would) and no interval longer than its frequency. Returns the jobs whose
// interval changed.
std::vector<Job*> ApplyAccountToJobs(JobList& jobs, const ServiceDefaults& defaults);
