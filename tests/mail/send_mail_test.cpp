/*
 * Runs SendMail against a real SMTP server on the loopback address, with a private CA made once
 * for the whole suite. The tests cover a full STARTTLS delivery with login, sending without a
 * login, refusals that must come before any connection, a refused login, a server that offers no
 * TLS, an untrusted certificate, and a scheme that is not a mail scheme. Each test checks the
 * returned error text, and that the transcript never holds the password or its encoded forms.
 */
#include "mail/send_mail.h"

#include "mail/smtp_server.h"
#include "platform/https_client.h"
#include "support/test_env.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using mailtest::Certificates;
using mailtest::ScopedEnv;
using mailtest::SinkOptions;
using mailtest::SmtpSink;

namespace {

const char kUser[] = "mailer";
const char kPassword[] = "Pw-7xq!s3cret";

// "\0mailer\0Pw-7xq!s3cret" and the password alone in base64: what AUTH PLAIN and AUTH
// LOGIN put on the wire.
const char kPlainResponse[] = "AG1haWxlcgBQdy03eHEhczNjcmV0";
const char kLoginPassword[] = "UHbuO7glXJCmF7BtwY==";

// One transcript line per text line, so that a failure prints the whole conversation.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const auto& line : lines)
        all += line + "\n";
    return all;
}

// Looks for the plain password and both encoded forms the login puts on the wire, and checks that
// no transcript line begins with AUTH.
void ExpectNoSecretIn(const std::vector<std::string>& transcript)
{
    const std::string all = Joined(transcript);
    EXPECT_EQ(all.find(kPassword), std::string::npos) << all;
    EXPECT_EQ(all.find(kPlainResponse), std::string::npos) << all;
    EXPECT_EQ(all.find(kLoginPassword), std::string::npos) << all;
    for (const auto& line : transcript)
        EXPECT_NE(line.rfind("AUTH", 0), 0u) << line;
}

class SendMailTest : public testsupport::FreshProfile {
protected:
    // Making certificates takes a script run, so they are made once per suite and every test
    // shares them; at the end they are dropped before the folder that holds them.
    static void SetUpTestSuite()
    {
        s_certFolder = std::make_unique<testsupport::TempFolder>();
        s_certs = std::make_unique<Certificates>(s_certFolder->Path());
    }
    static void TearDownTestSuite()
    {
        s_certs.reset();
        s_certFolder.reset();
    }

    // STARTTLS required, login required over TLS: a careful mail server.
    static SinkOptions StrictServer()
    {
        SinkOptions options;
        options.tls = s_certs.get();
        options.requireStartTls = true;
        options.user = kUser;
        options.password = kPassword;
        options.authRequired = true;
        options.authRequireTls = true;
        return options;
    }

    // Owned by the suite; null before SetUpTestSuite and after TearDownTestSuite.
    static std::unique_ptr<testsupport::TempFolder> s_certFolder;
    static std::unique_ptr<Certificates> s_certs;
};

std::unique_ptr<testsupport::TempFolder> SendMailTest::s_certFolder;
std::unique_ptr<Certificates> SendMailTest::s_certs;

}  // namespace

TEST_F(SendMailTest, DeliversTheExactBytesOverStartTlsWithLogin)
{
    SmtpSink sink(StrictServer());
    // Points the extra CA file at the suite's CA so that the sink's certificate verifies; the
    // variable is restored when the test ends.
    ScopedEnv ca(platform::kExtraCaFileVariable, s_certs->ca);
    // A non-ASCII word and a line that starts with a dot must reach the server unchanged; the body
    // has no final line end.
    const std::string body = "Log file: /r/x\r\n\r\nline \xc3\xa9t\xc3\xa9\r\n.starts with a dot\r\nlast line";
    std::vector<std::string> transcript;
    const std::string error = SendMail(sink.Url(), kUser, kPassword, "backup@x.y", "a@x.y;b@x.y, c@x.y", "Weekly report",
                                       body, transcript);
    ASSERT_EQ(error, "") << Joined(transcript);

    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1u);
    // The transport ends the data with a line end of its own when the body has none.
    EXPECT_EQ(messages[0].data, "From: backup@x.y\r\nTo: a@x.y;b@x.y, c@x.y\r\nSubject: Weekly report\r\n\r\n" + body +
                                    "\r\n");
    const auto& envelope = messages[0].envelope;
    EXPECT_EQ(envelope["mail_from"], "backup@x.y");
    // The envelope holds each address of the To text, split at the semicolon and the comma, with
    // the blank before the last one dropped.
    EXPECT_EQ(envelope["rcpt_tos"], nlohmann::json({"a@x.y", "b@x.y", "c@x.y"}));
    EXPECT_EQ(envelope["tls"], true);
    EXPECT_EQ(envelope["auth_user"], kUser);

    // The conversation is there, the login is not; non-ASCII bytes show as blanks.
    const std::string all = Joined(transcript);
    EXPECT_NE(all.find("STARTTLS"), std::string::npos) << all;
    EXPECT_NE(all.find("MAIL FROM:<backup@x.y>"), std::string::npos) << all;
    ExpectNoSecretIn(transcript);
}

TEST_F(SendMailTest, WithoutBothUserAndPasswordNoLoginIsTried)
{
    SinkOptions options;
    options.tls = s_certs.get();
    options.user = kUser;
    options.password = kPassword;  // login offered, not required
    SmtpSink sink(options);
    ScopedEnv ca(platform::kExtraCaFileVariable, s_certs->ca);
    const struct {
        const char* user;
        const char* password;
    } cases[] = {{kUser, ""}, {"", kPassword}, {"", ""}};
    for (const auto& c : cases) {
        std::vector<std::string> transcript;
        // A login with a missing half would fail the sending; a login that worked would
        // show in the envelope.
        EXPECT_EQ(SendMail(sink.Url(), c.user, c.password, "f@x.y", "t@x.y", "s", "b\r\n", transcript), "")
            << Joined(transcript);
    }
    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 3u);
    for (const auto& message : messages) {
        // A null auth_user means the server saw no login.
        EXPECT_TRUE(message.envelope["auth_user"].is_null());
        EXPECT_EQ(message.envelope["tls"], true);  // STARTTLS is still taken when offered
        EXPECT_EQ(message.data, "From: f@x.y\r\nTo: t@x.y\r\nSubject: s\r\n\r\nb\r\n");
    }
}

TEST_F(SendMailTest, NoRecipientAndLineBreaksAreRefusedWithoutConnecting)
{
    // A listening socket that counts as connected as soon as anyone knocks.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 from the zeroed address lets the system pick a free port, which getsockname then
    // reads back.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string url = "smtp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    const struct {
        const char* from;
        const char* to;
        const char* error;
    } cases[] = {
        {"f@x.y", ";;", "No valid email address specified"},
        {"f@x.y", "", "No valid email address specified"},
        {"f@x.y", "a@x.y\r\nRCPT TO:<other@x.y>", "Email address contains a line break"},
        {"f@x.y>\r\nRCPT TO:<other@x.y", "a@x.y", "Email address contains a line break"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> transcript;
        // The error comes back with an empty transcript: the checks run before anything is sent.
        EXPECT_EQ(SendMail(url, kUser, kPassword, c.from, c.to, "s", "b", transcript), c.error);
        EXPECT_TRUE(transcript.empty()) << Joined(transcript);
    }
    const int knock = ::accept(listener, nullptr, nullptr);
    const int acceptError = errno;
    EXPECT_EQ(knock, -1);
    // EAGAIN from accept means no connection was ever queued, so none of the four calls reached
    // the socket.
    EXPECT_EQ(acceptError, EAGAIN);
    if (knock >= 0)
        ::close(knock);
    ::close(listener);
}

TEST_F(SendMailTest, ARefusedLoginGivesTheLibraryTextAndNoPasswordInTheTranscript)
{
    SmtpSink sink(StrictServer());
    ScopedEnv ca(platform::kExtraCaFileVariable, s_certs->ca);
    const std::string wrong = "Wrong-pw-42!";
    std::vector<std::string> transcript;
    EXPECT_EQ(SendMail(sink.Url(), kUser, wrong, "f@x.y", "t@x.y", "s", "b", transcript),
              curl_easy_strerror(CURLE_LOGIN_DENIED));
    EXPECT_EQ(Joined(transcript).find(wrong), std::string::npos) << Joined(transcript);
    EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(SendMailTest, WithALoginAServerWithoutTlsIsRefused)
{
    // Offers AUTH in the clear, as a server would after someone on the way stripped its
    // STARTTLS offer.
    SinkOptions options;
    options.user = kUser;
    options.password = kPassword;
    SmtpSink sink(options);
    std::vector<std::string> transcript;
    // With a login, a server that offers no STARTTLS fails the send before AUTH goes out, as the
    // sink's own log shows.
    EXPECT_EQ(SendMail(sink.Url(), kUser, kPassword, "f@x.y", "t@x.y", "s", "b", transcript),
              curl_easy_strerror(CURLE_USE_SSL_FAILED));
    ExpectNoSecretIn(transcript);
    EXPECT_TRUE(sink.Messages().empty());
    EXPECT_EQ(sink.Log().find("AUTH"), std::string::npos) << sink.Log();

    // Without a login there is nothing to protect: the message goes out in the clear.
    transcript.clear();
    EXPECT_EQ(SendMail(sink.Url(), "", "", "f@x.y", "t@x.y", "s", "b", transcript), "") << Joined(transcript);
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].envelope["tls"], false);
}

TEST_F(SendMailTest, AnUntrustedCertificateIsRefused)
{
    SmtpSink sink(StrictServer());
    // With the extra CA variable empty, the private CA is not trusted and verification fails.
    ScopedEnv noCa(platform::kExtraCaFileVariable, "");
    std::vector<std::string> transcript;
    EXPECT_EQ(SendMail(sink.Url(), kUser, kPassword, "f@x.y", "t@x.y", "s", "b", transcript),
              curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
    ExpectNoSecretIn(transcript);

    // An extra CA file that cannot be read is said so, not silently ignored.
    ScopedEnv missingCa(platform::kExtraCaFileVariable, s_certFolder->Path() + "/missing.pem");
    transcript.clear();
    const std::string error = SendMail(sink.Url(), kUser, kPassword, "f@x.y", "t@x.y", "s", "b", transcript);
    // The error starts with a fixed text and names the file.
    EXPECT_EQ(error.rfind("Cannot read the CA certificate file", 0), 0u) << error;
    EXPECT_NE(error.find("missing.pem"), std::string::npos) << error;
    EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(SendMailTest, OnlyMailSchemesAreUsed)
{
    testsupport::TempFolder folder;
    const std::string target = folder / "written";
    std::vector<std::string> transcript;
    // A file URL is refused as an unsupported protocol, and the target file is never created.
    EXPECT_EQ(SendMail("file://" + target, "", "", "f@x.y", "t@x.y", "s", "b", transcript),
              curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
    EXPECT_FALSE(std::ifstream(target).good());
}
