/*
 * Drives SendRunReport against a local SMTP sink and checks both the exact message that arrives
 * and the lines returned for the run's log. The fixture builds a scheduled job with mail switched
 * on, plus the facts of a finished run. Each test changes only what it exercises: the failure
 * flag, an unreadable or long log, a send that cannot connect, or a backup that never started.
 */
#include "run/run_report.h"

#include "mail/send_mail.h"
#include "mail/smtp_server.h"
#include "support/test_env.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

using mailtest::ScopedEnv;
using mailtest::SinkOptions;
using mailtest::SmtpSink;

namespace {

class RunReportSendTest : public testsupport::FreshProfile {
protected:
    // A job that mails its reports, with the given server; tests add the on-failure flag or a
    // login as they need.
    Job ScheduledJob(const std::string& server)
    {
        Job job;
        job.key = "1";
        job.Repository = m_root / "repo";
        job.IsScheduled = 1;
        job.SendEmail = true;
        job.EmailServer = server;
        job.EmailFrom = "backup@x.y";
        job.EmailTo = "owner@x.y";
        job.EmailSubject = "Documents backup";
        return job;
    }

    static RunReportFacts Facts(bool failed, const std::string& logPath)
    {
        RunReportFacts facts;
        facts.failed = failed;
        facts.logPath = logPath;
        return facts;
    }
};

}  // namespace

TEST_F(RunReportSendTest, AFailedRunSendsTheLogWithCrLfLineEnds)
{
    SmtpSink sink(SinkOptions{});
    const std::string log = m_root / "backup-log-20240301-000500";
    testsupport::WriteFile(log, "2024-03-01 00:05:01.100 INFO BACKUP_START Backup started\n"
                                "2024-03-01 00:05:02.200 ERROR UPLOAD_FAILED Upload failed\n");
    Job job = ScheduledJob(sink.Url());
    job.SendEmailOnFailure = true;

    // A failed run puts "[FAILED] " before the subject. The body starts with the log's path and an
    // empty line, and the log's LF line ends become CR LF; the single returned line reports the
    // delivery.
    EXPECT_EQ(SendRunReport(job, Facts(true, log)),
              std::vector<std::string>{"Log file " + log + " has been emailed to owner@x.y"});
    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].data, "From: backup@x.y\r\nTo: owner@x.y\r\nSubject: [FAILED] Documents backup\r\n\r\n"
                                "Log file: " + log + "\r\n\r\n"
                                "2024-03-01 00:05:01.100 INFO BACKUP_START Backup started\r\n"
                                "2024-03-01 00:05:02.200 ERROR UPLOAD_FAILED Upload failed\r\n");
}

TEST_F(RunReportSendTest, AnUnreadableLogStillSendsAReport)
{
    SmtpSink sink(SinkOptions{});
    const std::string missing = m_root / "gone/backup-log-20240301-000500";
    // A log that cannot be opened gives a body that says so, and the same delivery line comes
    // back.
    EXPECT_EQ(SendRunReport(ScheduledJob(sink.Url()), Facts(false, missing)),
              std::vector<std::string>{"Log file " + missing + " has been emailed to owner@x.y"});
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].data, "From: backup@x.y\r\nTo: owner@x.y\r\nSubject: Documents backup\r\n\r\n"
                                       "Failed to open the log file " + missing + "\r\n");
}

TEST_F(RunReportSendTest, AFailedSendingIsLoggedWithTheTranscript)
{
    // A port nobody listens on: connecting is refused at once.
    int port;
    {
        SmtpSink gone(SinkOptions{});
        port = gone.Port();
    }
    const std::string log = m_root / "backup-log-20240301-000500";
    testsupport::WriteFile(log, "x\n");
    Job job = ScheduledJob("127.0.0.1:" + std::to_string(port));
    job.EmailUser = "mailer";
    job.EmailPassword = "Never-shown-9";
    const auto lines = SendRunReport(job, Facts(false, log));
    ASSERT_GE(lines.size(), 2u);
    // The first line carries the library's error text; every following line is transcript,
    // prefixed "CURL: ", and none holds the password.
    EXPECT_EQ(lines[0], std::string("Failed to send the email: ") + curl_easy_strerror(CURLE_COULDNT_CONNECT));
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("CURL: ", 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].find("Never-shown-9"), std::string::npos) << lines[i];
    }
}

TEST_F(RunReportSendTest, ASuccessIsNotReportedWhenOnlyFailuresAre)
{
    Job job = ScheduledJob("127.0.0.1:1");
    job.SendEmailOnFailure = true;
    // With only failures reported, a successful run returns no line at all; a send to port 1 would
    // otherwise have given a failure line.
    EXPECT_TRUE(SendRunReport(job, Facts(false, m_root / "log")).empty());
}

TEST_F(RunReportSendTest, ALongLogSendsItsEndAndABackupThatNeverStartedSendsTheReason)
{
    SmtpSink sink(SinkOptions{});
    const std::string log = m_root / "backup-log-20240301-000500";
    std::string text;
    // The log grows past three times kReportLogLimit, so the report must cut it.
    for (int i = 0; text.size() < 3 * kReportLogLimit; ++i)
        text += "2024-03-01 00:05:01.100 INFO PACK_END Packed file " + std::to_string(i) + "\n";
    text += "2024-03-01 00:09:00.000 ERROR UPLOAD_FAILED The last line\n";
    testsupport::WriteFile(log, text);
    Job job = ScheduledJob(sink.Url());
    job.SendEmailOnFailure = true;
    SendRunReport(job, Facts(true, log));

    RunReportFacts notStarted;
    notStarted.failed = true;
    notStarted.notStarted = "The backup of /gone could not start:\nthe folder does not exist";
    // When the backup never started, its reason is the body, with LF turned into CR LF, and the
    // returned line names the report instead of a log file.
    EXPECT_EQ(SendRunReport(job, notStarted), std::vector<std::string>{"The report has been emailed to owner@x.y"});

    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 2u);
    const std::string& data = messages[0].data;
    // The whole message, headers and note included, stays under kReportLogLimit plus an eighth of
    // it.
    EXPECT_LT(data.size(), kReportLogLimit + kReportLogLimit / 8);
    EXPECT_NE(data.find("\r\n\r\nLog file: " + log + "\r\n\r\n[The first "), std::string::npos);
    // The cut falls at a line start: the note is followed at once by a full line beginning with
    // its date.
    EXPECT_NE(data.find(" bytes of the run log are left out here; the whole log is in the file above.]\r\n2024-"),
              std::string::npos);
    // The message's last 60 bytes are the log's last line without its LF (58 bytes) plus CR LF, so
    // the end of the log arrives whole.
    EXPECT_EQ(data.substr(data.size() - 60), text.substr(text.size() - 59, 58) + "\r\n");
    EXPECT_EQ(messages[1].data, "From: backup@x.y\r\nTo: owner@x.y\r\nSubject: [FAILED] Documents backup\r\n\r\n"
                                "The backup of /gone could not start:\r\nthe folder does not exist\r\n");
}
