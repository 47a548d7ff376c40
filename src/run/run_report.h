#pragma once

#include "core/job.h"

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

// The report e-mail after a scheduled run: the run log file sent with the job's mail
// settings.

// Whether a run's end calls for a report: `SendEmail` on, and then failures are reported
// when `SendEmailOnFailure` is on, successes when it is off. The caller also makes sure
// the job is scheduled and waits for its next regular run (no retry pending).
bool RunReportDue(const Job& job, bool failed);

struct RunReportMail {
    std::string subject;
    std::string body;  // CR LF line ends
};

// What a report tells of the run that just ended.
struct RunReportFacts {
    bool failed = false;
    // The job's folder and when the run ended: the body's first line says the outcome
    // ("Backup of <folder> succeeded at <time>"); none without a folder.
    std::string repository;
    std::time_t endTime = 0;
    // The run's log file (kept after the run) and its end (at most kReportLogLimit
    // bytes, the whole file when it is smaller); no content when it could not be read.
    std::string logPath;
    std::optional<std::string> logContent;
    std::size_t logSize = 0;  // the whole file's size
    // Why a scheduled backup could not start at all; empty when it ran. Such a run has
    // no log file of its own: the reason is the report.
    std::string notStarted;
    // The first failure to write the run log; empty when the file is whole.
    std::string logWriteError;
    // The "SendEmailTimeout" setting, read where settings are read (the report itself
    // may go out from another thread); empty reads it when sending.
    std::string mailTimeout;
};

// A report carries at most this much of the run log, its end, where the outcome is; the
// whole log stays in the file the report names.
inline constexpr std::size_t kReportLogLimit = 256 * 1024;

// Subject and body of the report. Nothing is returned when no report goes out (a run
// that did not fail, while only failures are reported). The body says the outcome first
// ("Backup of <folder> failed at 2026-12-16 14:02:05" and an empty line), then
// "Log file: <path>",
// an empty line and the log; a log cut short by a failed write says so first, a log
// longer than kReportLogLimit is cut at a line start with a note saying how much went.
std::optional<RunReportMail> ComposeRunReport(const std::string& emailSubject, bool sendEmailOnFailure,
                                              const RunReportFacts& facts);

// The log view texts after sending: on failure "Failed to send the email: <error>" and
// "CURL: " with every transcript line; on success "Log file <path> has been emailed to
// <recipients>" (for a run that never started, "The report has been emailed to
// <recipients>").
std::vector<std::string> RunReportLogLines(const std::string& error, const std::vector<std::string>& transcript,
                                           const RunReportFacts& facts, const std::string& recipients);

// Reads the run log named in `facts` (when the run had one), composes the report for the
// job and sends it with SendMail, waiting for the server. Returns the texts for the log
// view (none when no report was due by the subject rule). The caller shows a busy cursor
// meanwhile.
std::vector<std::string> SendRunReport(const Job& job, RunReportFacts facts);
