#pragma once

#include "core/job.h"
#include "platform/machine_conditions.h"

#include <string>

// When a due run of a job waits for the machine: a job may ask to back up only on mains
// power and not over a metered network (a phone's connection). Plain functions of the
// job and the machine's conditions, so every combination is tested without a bus.

using platform::MachineConditions;

// What holds the job's due run back under `conditions`; RunHold::None when it may start.
// Battery goes before the network when both hold. A run the user asked for now ("Back Up
// Now", or "Back Up Anyway" at Start) never waits.
RunHold RunHoldFor(const Job& job, const MachineConditions& conditions);

// "on battery power", "metered network"; empty for none.
std::string RunHoldText(RunHold hold);

// The log row and status text: "Backup of <repository> postponed: on battery power".
std::string PostponedMessage(const Job& job, RunHold hold);

// What the page asks when the user starts a job whose run would wait: why, and whether
// to back up anyway or wait.
std::string HoldQuestion(RunHold hold);
