#include "run/run_report.h"

#include "engine/engine_text.h"
#include "mail/send_mail.h"
#include "platform/file_util.h"

bool RunReportDue(const Job& job, bool failed)
{
    if (!job.SendEmail)
        return false;
    return failed ? job.SendEmailOnFailure : !job.SendEmailOnFailure;
}

std::optional<RunReportMail> ComposeRunReport(const std::string& emailSubject, bool sendEmailOnFailure, bool failed,
                                              const std::string& logPath,
                                              const std::optional<std::string>& logContent)
{
    RunReportMail mail;
    if (failed)
        mail.subject = "[FAILED] " + emailSubject;
    else if (sendEmailOnFailure)
        return std::nullopt;
    else
        mail.subject = emailSubject;

    std::string body;
    if (logContent)
        body = "Log file: " + logPath + "\n\n" + EngineBytesToText(*logContent);
    else
        body = "Failed to open the log file " + logPath + "\n";

    mail.body.reserve(body.size() + body.size() / 32 + 16);
    for (char c : body) {
        if (c == '\n')
            mail.body += '\r';
        mail.body += c;
    }
    return mail;
}

std::vector<std::string> RunReportLogLines(const std::string& error, const std::vector<std::string>& transcript,
                                           const std::string& logPath, const std::string& recipients)
{
    std::vector<std::string> lines;
    if (error.empty()) {
        lines.push_back("Log file " + logPath + " has been emailed to " + recipients);
        return lines;
    }
    lines.push_back("Failed to send the email: " + error);
    for (const std::string& entry : transcript)
        lines.push_back("CURL: " + EngineBytesToText(entry));
    return lines;
}

std::vector<std::string> SendRunReport(const Job& job, bool failed, const std::string& logPath)
{
    std::optional<std::string> content;
    std::string bytes;
    if (!logPath.empty() && platform::ReadWholeFile(logPath, bytes))
        content = std::move(bytes);
    const auto mail = ComposeRunReport(job.EmailSubject, job.SendEmailOnFailure, failed, logPath, content);
    if (!mail)
        return {};
    std::vector<std::string> transcript;
    const std::string error = SendMail(job.EmailServer, job.EmailUser, job.EmailPassword, job.EmailFrom, job.EmailTo,
                                       mail->subject, mail->body, transcript);
    return RunReportLogLines(error, transcript, logPath, job.EmailTo);
}
