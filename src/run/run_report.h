#pragma once

#include "core/job.h"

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

// Subject and body of the report. `logContent` is the run log file's content, or nothing
// when it could not be read. Nothing is returned when no report goes out (a run that did
// not fail, while only failures are reported).
std::optional<RunReportMail> ComposeRunReport(const std::string& emailSubject, bool sendEmailOnFailure, bool failed,
                                              const std::string& logPath,
                                              const std::optional<std::string>& logContent);

// The log view texts after sending: on failure "Failed to send the email: <error>" and
// "CURL: " with every transcript line; on success "Log file <path> has been emailed to
// <recipients>".
std::vector<std::string> RunReportLogLines(const std::string& error, const std::vector<std::string>& transcript,
                                           const std::string& logPath, const std::string& recipients);

// Reads the run log at `logPath`, composes the report for the job and sends it with
// SendMail, waiting for the server. Returns the texts for the log view (none when no
// report was due by the subject rule). The caller shows a busy cursor meanwhile.
//
//   if (RunReportDue(job, failed)) {
//       wxBusyCursor busy;
//       for (const std::string& text : SendRunReport(job, failed, m_runLog.Path()))
//           AppendLog(wxString::FromUTF8(text));
//   }
std::vector<std::string> SendRunReport(const Job& job, bool failed, const std::string& logPath);
