/*
 * Turns the facts at the end of one engine operation into an outcome, log and status texts and the
 * follow-ups it calls for, and turns the last outcome of a chain into the job's next state and
 * report. DecideOperationEnd runs once per operation and reads only its inputs. FinishRunChain
 * runs once when no follow-up starts; it changes the job's manual-run mark, retry count and next
 * run through ComputeNextRun. The day of the last successful prune passes between the two as a
 * plain value that the caller keeps.
 */
#include "run/operation_end_rules.h"

#include "core/local_time.h"
#include "core/schedule.h"
#include "run/run_log.h"
#include "run/run_report.h"

#include <chrono>

const char* OperationKindText(OperationKind kind)
{
    switch (kind) {
    case OperationKind::Backup:
        return "Backup";
    case OperationKind::Check:
        return "Check";
    case OperationKind::Prune:
        return "Prune";
    }
    // Reached only for a value outside the three enumerators, which then reads as a backup.
    return "Backup";
}

int LocalDayOfYear(std::time_t when)
{
    std::tm parts{};
    localtime_r(&when, &parts);
    return parts.tm_yday + 1;
}

OperationEndDecision DecideOperationEnd(const Job& job, const OperationEnd& end)
{
    OperationEndDecision decision;
    const std::string kindText = OperationKindText(end.kind);
    decision.errorText = end.errorText;
    bool aborted = false;
    // Error lines from the engine win over the exit code, and only a nonzero exit without them
    // gets a generated text. Exit code 2 with no lines gives "program exited with status code 2"
    // and a failure. Exit code 1 moves that text to the log line and empties the error text, so
    // the operation counts as aborted, not failed.
    if (decision.errorText.empty() && end.exitCode != 0) {
        decision.errorText = "program exited with status code " + std::to_string(end.exitCode);
        if (end.exitCode == 1) {
            decision.exitLogLine = decision.errorText;
            decision.errorText.clear();
            aborted = true;
        }
    }

    if (!decision.errorText.empty()) {
        decision.outcome = OperationOutcome::Failed;
        decision.statusMessage = kindText + " operation failed";
        // The header's time is `end.now` in local time of day, so a fixed `now` gives a fixed
        // header.
        decision.errorHeader = OperationErrorHeader(
            LocalTimeOfDay(std::chrono::system_clock::from_time_t(end.now)), job.Repository, kindText);
        return decision;  // nothing follows a failure
    }
    if (aborted) {
        decision.outcome = OperationOutcome::Aborted;
        decision.statusMessage = kindText + " operation (" + job.Repository + ") was aborted";
        return decision;
    }

    decision.outcome = OperationOutcome::Succeeded;
    decision.statusMessage = kindText + " operation (" + job.Repository + ") successfully completed";

    if (end.kind == OperationKind::Backup) {
        // The order only chooses which log line is shown, since all three branches set checkDue. A
        // backup started at 1000 and ending at 605801 has run 604801 seconds and gets the
        // long-backup line even when it also made revision 1.
        if (end.now - end.backupStartTime >= kLongBackupSeconds) {
            decision.checkDue = true;
            decision.checkLogLine = "Running the check command for a long backup job";
        } else if (end.lastRevision == 1) {
            decision.checkDue = true;
            decision.checkLogLine = "Running the check command for an initial backup";
        } else if (job.CheckAfterBackup) {
            decision.checkDue = true;
        }
    }
    // Set regardless of checkDue; the caller decides what runs first. A scheduled job whose last
    // prune was on local day 45 and whose operation ends on day 45 gets no prune, while an
    // unscheduled job prunes every time.
    if ((end.kind == OperationKind::Backup || end.kind == OperationKind::Check) && job.PruneEnabled)
        decision.pruneDue = !(job.IsScheduled != 0 && end.lastPruneDay == LocalDayOfYear(end.now));
    return decision;
}

ChainEndDecision FinishRunChain(Job& job, OperationKind kind, OperationOutcome outcome, std::time_t now,
                                int lastPruneDay)
{
    ChainEndDecision decision;
    decision.lastPruneDay = lastPruneDay;
    if (kind == OperationKind::Prune && outcome == OperationOutcome::Succeeded)
        decision.lastPruneDay = LocalDayOfYear(now);

    // Copied and cleared before any branch, so the manual-run mark applies to this chain alone,
    // however it ends.
    const Job::ManualRun manual = job.manualRun;
    job.manualRun = Job::ManualRun::None;
    // An unscheduled job, an aborted run or a "then stop" request stops with no retry and no
    // report. The prune day above is still updated.
    if (job.IsScheduled == 0 || outcome == OperationOutcome::Aborted || manual == Job::ManualRun::ThenStop) {
        decision.state = RunState::Stopped;
        decision.pageStopped = true;
        return decision;
    }
    if (manual == Job::ManualRun::ThenSchedule) {
        // A run the user asked for leaves the schedule as it was: no retry, no report,
        // the next regular time.
        job.retryCount = 0;
        ComputeNextRun(job, false, now);
        decision.state = RunState::Waiting;
        return decision;
    }

    const bool failed = outcome == OperationOutcome::Failed;
    // A true return is taken as a pending retry. Only a failed backup asks for one, so a failed
    // check or prune goes to the regular next run and may send a failure report.
    if (ComputeNextRun(job, kind == OperationKind::Backup && failed, now)) {
        decision.state = RunState::RetryWaiting;
        return decision;
    }
    // The retry count resets only once the regular next run is reached.
    job.retryCount = 0;
    if (RunReportDue(job, failed))
        decision.report = failed ? RunReport::Failure : RunReport::Success;
    decision.state = RunState::Waiting;
    return decision;
}
