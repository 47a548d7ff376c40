#pragma once

#include "core/job.h"

#include <ctime>
#include <string>

// What happens when one engine operation of a job's run ends, free of widgets. A run is a
// chain: the backup, then maybe a check of the revision it made, then maybe a prune. The
// main window carries these decisions out; here they can be walked through at exact
// seconds and days.

enum class OperationKind { Backup, Check, Prune };
// "Backup", "Check", "Prune".
const char* OperationKindText(OperationKind kind);

enum class OperationOutcome {
    Succeeded,
    Failed,   // the engine reported errors, or exited with a code other than 0 and 1
    Aborted,  // exit code 1 without errors: the user stopped it
};

// The facts at the end of one operation.
struct OperationEnd {
    OperationKind kind = OperationKind::Backup;
    int exitCode = 0;
    std::string errorText;           // "LEVEL message\n" per error line the engine printed
    std::time_t now = 0;
    std::time_t backupStartTime = 0;  // when the run's backup was launched
    int lastRevision = 0;             // the revision the backup reported
    int lastPruneDay = 0;             // day of the year (1..366) of the last successful prune, 0 none
};

// A backup that took this long or longer (more than seven days) is always checked.
inline constexpr std::time_t kLongBackupSeconds = 604801;

struct OperationEndDecision {
    OperationOutcome outcome = OperationOutcome::Succeeded;
    // The operation's error text afterwards: the engine's errors, or "program exited with
    // status code N" for an exit code other than 0 and 1 without any; empty unless failed.
    std::string errorText;
    // For the log view: "program exited with status code 1" when aborted, else empty.
    std::string exitLogLine;
    // For the status bar: "<Kind> operation failed", "<Kind> operation (<repository>) was
    // aborted" or "<Kind> operation (<repository>) successfully completed".
    std::string statusMessage;
    // Failed only: "[HH:MM:SS] <repository> <Kind> operation returned an error:\n", the
    // head of the block for the run log file and the error window (then the error text
    // and "\n").
    std::string errorHeader;

    // A check of the backup's revision is due (successful backups only): after a long
    // backup, after the first revision, or when the job asks for it. `checkLogLine` is
    // "Running the check command for a long backup job", "... for an initial backup", or
    // empty for the job's own request.
    bool checkDue = false;
    std::string checkLogLine;
    // A prune is due unless a check comes first (or when the check cannot be started):
    // after a successful backup or check of a job with pruning on, except for a scheduled
    // job when some job already pruned successfully today.
    bool pruneDue = false;
};

// Day of the year (1..366) in local time.
int LocalDayOfYear(std::time_t when);

OperationEndDecision DecideOperationEnd(const Job& job, const OperationEnd& end);

// What the report e-mail after a run says, if one goes out.
enum class RunReport { None, Failure, Success };

struct ChainEndDecision {
    RunState state = RunState::Stopped;
    bool pageStopped = false;    // the job page shows "Start" again
    int lastPruneDay = 0;        // the new value (today after a successful prune)
    RunReport report = RunReport::None;
};

// The end of a run's chain (no follow-up started): the job's next run, its retry or its
// stop, and which report goes out. A run the user asked for with "Back Up Now" neither
// retries nor reports: a scheduled job goes back to its regular next time, a stopped one
// stops again. Updates `job.nextRunTime` and `job.retryCount` as
// ComputeNextRun does (a failed scheduled backup is retried 10, 20, 30 ... seconds later
// while retries are left); the regular next run resets the retry count.
ChainEndDecision FinishRunChain(Job& job, OperationKind kind, OperationOutcome outcome, std::time_t now,
                                int lastPruneDay);
