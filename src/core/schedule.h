#pragma once

#include "core/job.h"

#include <ctime>

// Sets job.nextRunTime. With `retry`, a failed run is retried 10, 20, 30 ... seconds
// later while retries are left (returns true); otherwise the next scheduled time of
// today or the next seven days is taken (0 when no day qualifies, -1 when it does not
// fit in 31 bits). Local time follows the process's time zone.
bool ComputeNextRun(Job& job, bool retry);
bool ComputeNextRun(Job& job, bool retry, std::time_t now);
