#pragma once

#include "core/job.h"
#include "core/job_store.h"

#include <ctime>
#include <string>

// Whether backups happen, as the user is told: the page's "Last backup:" line, the
// overdue rule, and the tray's one-line summary. Plain functions of the jobs and "now",
// so every boundary can be tested at exact seconds.

// The longest time, in seconds, between two consecutive runs that the job's schedule
// allows over a week (its days, first time and interval; one run a day when the
// interval is 0 or less). A week when no day is ticked.
long long LongestScheduleGap(const Job& job);

struct OverdueState {
    bool overdue = false;
    long long days = 0;  // whole days since the last success (or since the job was first armed)
    long long seconds = 0;  // the same in seconds
};

// A started, scheduled job is overdue when its last success is older than
//   - every-day schedules: twice its interval, and at least its longest gap (the night
//     between the last run of one day and the first of the next) plus one interval;
//   - weekday schedules: the longest gap the schedule allows plus a day;
// or, when it never succeeded, a day after it was first armed (ScheduledSince). A clock
// that went back makes nothing overdue. Stopped or unscheduled jobs are never overdue:
// nobody expects them to run.
OverdueState Overdue(const Job& job, std::time_t now);

// "Last backup: today 14:02 · next in 29 min", "Last backup: never", with "yesterday",
// a weekday name within the week, or the date beyond it; " · backing up now" while it
// runs; " · not backed up for 3 days" (SpanText) when overdue.
std::string LastBackupLine(const Job& job, std::time_t now);

// A span as the page says it: "45 s", "29 min", "3 h 5 min", "2 days".
std::string SpanText(long long seconds);

// How far a running backup has come, from the engine's progress lines.
struct RunProgress {
    double fraction = -1;      // 0..1; below 0 before the first progress line
    std::string rate;          // "12.34MB/s"
    std::string timeLeft;      // as the engine prints it, "00:01:05"
    long long filesDone = 0;   // files the engine has packed so far
};

// A progress line's text ("12.34MB/s 00:01:05": the rate, a blank, the time left) and
// fraction, with the files done so far.
RunProgress ProgressFromTransfer(const std::string& text, double fraction, long long filesDone);

// "45 % · 12.34MB/s · 00:01:05 left · 120 files", leaving out what is not known yet;
// "Starting…" before anything is.
std::string ProgressLine(const RunProgress& progress);

// The tray's one-line summary of all jobs: "Backing up beta… 45 %" while one runs, else
// the most overdue job ("gamma: last backup 3 days ago", "gamma: never backed up"), else
// a started job whose last run failed ("gamma: last backup failed"), else "All backups up
// to date"; "No backups scheduled" when no job is started. `running` is the progress of
// the running job, if any.
std::string TrayStatusLine(const JobList& jobs, std::time_t now, const RunProgress* running);

// Whether one of the jobs is backing up `folder` now (a trailing "/" makes no other
// folder): a restore into it would meet the engine at work there.
bool FolderBeingBackedUp(const JobList& jobs, const std::string& folder);
