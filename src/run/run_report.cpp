/*
 * Decides whether a run's end is reported, then builds and sends the report mail. SendRunReport
 * reads the end of the run log. ComposeRunReport turns the facts into a subject and a CR LF body
 * ending in that log tail. SendMail sends it with the job's mail settings, and RunReportLogLines
 * turns the result into lines for the log view. RunReportDue is asked separately at the chain's
 * end, and ComposeRunReport applies the subject rule again, so it may return nothing.
 */
#include "run/run_report.h"

#include "core/local_time.h"
#include "engine/engine_text.h"
#include "mail/send_mail.h"
#include "platform/file_util.h"

#include <algorithm>

bool RunReportDue(const Job& job, bool failed)
{
    if (!job.SendEmail)
        return false;
    // With SendEmail on, exactly one of failure or success is reported, chosen by
    // SendEmailOnFailure.
    return failed ? job.SendEmailOnFailure : !job.SendEmailOnFailure;
}

namespace {

// The end of a log of `size` bytes of which `end` holds the last ones, kept to at most
// `limit` bytes and started at a line, with how many bytes went before it.
std::string LogTail(const std::string& end, std::size_t size, std::size_t limit, std::size_t& dropped)
{
    // For a 300000-byte `end` and a 262144-byte limit, start is 37856 before the line cut below.
    std::size_t start = end.size() > limit ? end.size() - limit : 0;
    // Counts file bytes that were never read into `end`. When there are any, the text starts
    // mid-line even if it fits, so it is cut at a line too.
    const std::size_t before = size > end.size() ? size - end.size() : 0;
    if (start > 0 || before > 0) {
        // Cut at a line start, unless the tail is one long line.
        const std::size_t lineStart = end.find('\n', start == 0 ? 0 : start - 1);
        // When no line feed follows, or the only one is the last byte, the tail is kept whole
        // rather than emptied.
        if (lineStart != std::string::npos && lineStart + 1 < end.size())
            start = lineStart + 1;
    }
    dropped = before + start;
    return end.substr(start);
}

}  // namespace

std::optional<RunReportMail> ComposeRunReport(const std::string& emailSubject, bool sendEmailOnFailure,
                                              const RunReportFacts& facts)
{
    RunReportMail mail;
    if (facts.failed)
        mail.subject = "[FAILED] " + emailSubject;
    else if (sendEmailOnFailure)
        return std::nullopt;
    else
        mail.subject = emailSubject;

    std::string body;
    if (!facts.repository.empty())
        body = "Backup of " + facts.repository + (facts.failed ? " failed at " : " succeeded at ") +
               LocalDateTime(facts.endTime) + "\n\n";
    // A run that never started has no log, so its reason takes the log's place.
    if (!facts.notStarted.empty()) {
        body += facts.notStarted + "\n";
    } else if (facts.logContent) {
        body += "Log file: " + facts.logPath + "\n\n";
        if (!facts.logWriteError.empty())
            body += "The run log is incomplete: " + facts.logWriteError + "\n\n";
        std::size_t dropped = 0;
        const std::string tail =
            LogTail(*facts.logContent, std::max(facts.logSize, facts.logContent->size()), kReportLogLimit, dropped);
        if (dropped > 0)
            body += "[The first " + std::to_string(dropped) + " bytes of the run log are left out here; the whole "
                    "log is in the file above.]\n";
        body += EngineBytesToText(tail);
    } else {
        body += "Failed to open the log file " + facts.logPath + "\n";
    }

    // Each LF gains a CR. The reserve assumes about one line feed per 32 bytes, plus a little.
    mail.body.reserve(body.size() + body.size() / 32 + 16);
    for (char c : body) {
        if (c == '\n')
            mail.body += '\r';
        mail.body += c;
    }
    return mail;
}

std::vector<std::string> RunReportLogLines(const std::string& error, const std::vector<std::string>& transcript,
                                           const RunReportFacts& facts, const std::string& recipients)
{
    std::vector<std::string> lines;
    if (error.empty()) {
        if (facts.notStarted.empty())
            lines.push_back("Log file " + facts.logPath + " has been emailed to " + recipients);
        else
            lines.push_back("The report has been emailed to " + recipients);
        return lines;
    }
    lines.push_back("Failed to send the email: " + error);
    for (const std::string& entry : transcript)
        lines.push_back("CURL: " + EngineBytesToText(entry));
    return lines;
}

std::vector<std::string> SendRunReport(const Job& job, RunReportFacts facts)
{
    std::string bytes;
    // The log is read only for a run that started and has a path. A failed read leaves logContent
    // empty, and the body then says the log file could not be opened.
    if (facts.notStarted.empty() && !facts.logPath.empty() &&
        platform::ReadFileTail(facts.logPath, kReportLogLimit, bytes, facts.logSize))
        facts.logContent = std::move(bytes);
    const auto mail = ComposeRunReport(job.EmailSubject, job.SendEmailOnFailure, facts);
    if (!mail)
        return {};
    std::vector<std::string> transcript;
    const std::string error =
        facts.mailTimeout.empty()
            ? SendMail(job.EmailServer, job.EmailUser, job.EmailPassword, job.EmailFrom, job.EmailTo, mail->subject,
                       mail->body, transcript)
            : SendMail(job.EmailServer, job.EmailUser, job.EmailPassword, job.EmailFrom, job.EmailTo, mail->subject,
                       mail->body, transcript, facts.mailTimeout);
    // The recipients are shown exactly as EmailTo holds them.
    return RunReportLogLines(error, transcript, facts, job.EmailTo);
}
