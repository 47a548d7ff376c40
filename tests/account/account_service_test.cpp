// The sign-in request against a real HTTPS server on 127.0.0.1 with certificates made for
// the test: what is sent, how every kind of answer is judged, and what the account record
// holds afterwards.
#include "account/account_service.h"
#include "account/test_https_server.h"
#include "core/build_config.h"
#include "core/service_account_writer.h"
#include "platform/https_client.h"
#include "platform/lenient_json.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

using nlohmann::json;
using testsupport::TempFolder;
using testsupport::TestCertificates;
using testsupport::TestHttpsServer;

namespace {

// The username and password that Fetch sends unless a test passes others.
const char kUser[] = "alice@example.com";
const char kPassword[] = "Pw-secret-Zq9";
// Put into m_error before every request, so a test can tell whether the request wrote an error at
// all. A successful fetch leaves it as it is.
const char kUntouched[] = "untouched";

json GoodAnswer()
{
    // A complete answer that is accepted. The "unlisted" member shows that unknown members are
    // ignored. Failing answers are made by removing or retyping one of its members.
    return json::parse(R"({
        "result": 1,
        "encryptPassword": "enc-pass",
        "availableQuota": 5000000000,
        "storageURL": "s3://storage.example/bucket/alice",
        "credentials": {"s3_id": "AKIA1", "s3_secret": "SECRET1"},
        "defaultSettings": {
            "scheduled": {"frequency": 7200},
            "email": {"server": "mail.example", "username": "mailer", "password": "mail-pass",
                      "from": "backup@example", "to": "alice@example.com", "subject": "Backup report",
                      "port": 587},
            "prune": {"olderthan": 30}
        },
        "unlisted": "ignored"
    })");
}

// A record that no answer of these tests holds, to see what a failed sign-in leaves.
ServiceAccount OldAccount()
{
    // Every field differs from GoodAnswer, so any field that a refused sign-in overwrote would
    // show up.
    ServiceAccount old;
    old.username = "old-user";
    old.password = "old-pass";
    old.storageURL = "b2://old";
    old.credentials = {{"b2_id", "OLD"}};
    old.encryptPassword = "old-enc";
    old.availableQuota = 11;
    old.defaults.frequency = 3600;
    old.defaults.emailServer = "old.mail";
    old.defaults.emailPort = 25;
    old.defaults.emailUsername = "old-mailer";
    old.defaults.emailPassword = "old-mail-pass";
    old.defaults.emailFrom = "old-from";
    old.defaults.emailTo = "old-to";
    old.defaults.emailSubject = "old-subject";
    old.defaults.pruneOlderThan = 90;
    return old;
}

// Checks every field except the credentials. A refusal that comes after the credentials check has
// already replaced them, so each caller checks the credentials itself.
void ExpectOldAccountExceptCredentials()
{
    const ServiceAccount old = OldAccount();
    EXPECT_EQ(CurrentAccount::Username(), old.username);
    EXPECT_EQ(CurrentAccount::Password(), old.password);
    EXPECT_EQ(CurrentAccount::StorageURL(), old.storageURL);
    EXPECT_EQ(CurrentAccount::EncryptPassword(), old.encryptPassword);
    EXPECT_EQ(CurrentAccount::AvailableQuota(), old.availableQuota);
    EXPECT_EQ(CurrentAccount::Frequency(), old.defaults.frequency);
    EXPECT_EQ(CurrentAccount::EmailServer(), old.defaults.emailServer);
    EXPECT_EQ(CurrentAccount::EmailPort(), old.defaults.emailPort);
    EXPECT_EQ(CurrentAccount::EmailUsername(), old.defaults.emailUsername);
    EXPECT_EQ(CurrentAccount::EmailPassword(), old.defaults.emailPassword);
    EXPECT_EQ(CurrentAccount::EmailFrom(), old.defaults.emailFrom);
    EXPECT_EQ(CurrentAccount::EmailTo(), old.defaults.emailTo);
    EXPECT_EQ(CurrentAccount::EmailSubject(), old.defaults.emailSubject);
    EXPECT_EQ(CurrentAccount::PruneOlderThan(), old.defaults.pruneOlderThan);
}

std::string Lower(std::string text)
{
    // The lambda takes unsigned char, so bytes above 0x7F reach tolower as non-negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

class AccountService : public ::testing::Test {
protected:
    // Runs once for each test suite, including the parameterised suites derived from this fixture,
    // so each suite gets its own folder, certificates and server. A failed ASSERT leaves s_server
    // empty, and SetUp then reports that.
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<TempFolder>();
        s_certificates = std::make_unique<TestCertificates>();
        std::string error;
        ASSERT_TRUE(testsupport::MakeTestCertificates(s_folder->Path(), *s_certificates, error)) << error;
        s_server = std::make_unique<TestHttpsServer>();
        ASSERT_TRUE(s_server->Start(*s_certificates, *s_folder / "server", error)) << error;
    }

    static void TearDownTestSuite()
    {
        // The server goes first because it was started with files from the folder, and the folder
        // is removed last.
        s_server.reset();
        s_certificates.reset();
        s_folder.reset();
    }

    void SetUp() override
    {
        // Stops every test early when the suite setup could not start the server.
        ASSERT_TRUE(s_server && s_server->Port() > 0) << "no test server";
        ::setenv(platform::kExtraCaFileVariable, s_certificates->caFile.c_str(), 1);
        // A folder below the root, as the service's scripts live in one.
        ::setenv(kServiceUrlVariable, (s_server->BaseURL() + "account/").c_str(), 1);
        // Each test starts from OldAccount, so every field that a sign-in writes can be seen to
        // change.
        CurrentAccount::Replace(OldAccount());
        m_error = kUntouched;
    }

    void TearDown() override
    {
        ::unsetenv(platform::kExtraCaFileVariable);
        ::unsetenv(kServiceUrlVariable);
    }

    bool Fetch(const std::string& user = kUser, const std::string& password = kPassword)
    {
        // m_totalTimeoutSeconds is the total time limit for the request; only the silent-server
        // test lowers it.
        return RequestAccountDetails(user, password, m_error, m_totalTimeoutSeconds);
    }

    // A transfer failure: refused, with a text that gives away neither the password nor
    // the address, and the record as it was.
    void ExpectTransferRefused()
    {
        EXPECT_FALSE(Fetch());
        EXPECT_NE(m_error, kUntouched);
        EXPECT_FALSE(m_error.empty());
        // The address is built the same way the request builds it, so the check covers the full
        // URL as well as its separate parts.
        const std::string url = AccountRequestURL(ServiceBaseURL(), kUser, kPassword);
        // The text must contain none of the password, the full address, the script name, the query
        // key or a scheme separator.
        for (const std::string& secret : {std::string(kPassword), url, std::string("do_setup.php"),
                                          std::string("pwd="), std::string("://")})
            EXPECT_EQ(m_error.find(secret), std::string::npos) << m_error << " contains " << secret;
        ExpectOldAccountExceptCredentials();
        // A transfer failure happens before any answer is read, so even the credentials must be
        // the old ones.
        EXPECT_EQ(CurrentAccount::Credentials(), OldAccount().credentials);
    }

    static std::unique_ptr<TempFolder> s_folder;
    static std::unique_ptr<TestCertificates> s_certificates;
    static std::unique_ptr<TestHttpsServer> s_server;
    std::string m_error;
    long m_totalTimeoutSeconds = platform::kHttpsTotalTimeoutSeconds;
};

std::unique_ptr<TempFolder> AccountService::s_folder;
std::unique_ptr<TestCertificates> AccountService::s_certificates;
std::unique_ptr<TestHttpsServer> AccountService::s_server;

}  // namespace

TEST_F(AccountService, FullAnswerFillsEveryFieldAndSendsTheExpectedRequest)
{
    // AnswerWith sets the body and, optionally, the status code of the server's next answers.
    s_server->AnswerWith(GoodAnswer().dump());
    ASSERT_TRUE(Fetch()) << m_error;
    // On success the error text is left untouched.
    EXPECT_EQ(m_error, kUntouched);

    EXPECT_EQ(CurrentAccount::Username(), kUser);
    EXPECT_EQ(CurrentAccount::Password(), kPassword);
    EXPECT_EQ(CurrentAccount::StorageURL(), "s3://storage.example/bucket/alice");
    EXPECT_EQ(CurrentAccount::EncryptPassword(), "enc-pass");
    // The quota is above the 32-bit range, so it is compared as a 64-bit value.
    EXPECT_EQ(CurrentAccount::AvailableQuota(), 5000000000LL);
    EXPECT_EQ(CurrentAccount::Credentials(),
              (std::map<std::string, std::string>{{"s3_id", "AKIA1"}, {"s3_secret", "SECRET1"}}));
    EXPECT_EQ(CurrentAccount::Frequency(), 7200);
    EXPECT_EQ(CurrentAccount::EmailServer(), "mail.example");
    EXPECT_EQ(CurrentAccount::EmailPort(), 587);
    EXPECT_EQ(CurrentAccount::EmailUsername(), "mailer");
    EXPECT_EQ(CurrentAccount::EmailPassword(), "mail-pass");
    EXPECT_EQ(CurrentAccount::EmailFrom(), "backup@example");
    EXPECT_EQ(CurrentAccount::EmailTo(), "alice@example.com");
    EXPECT_EQ(CurrentAccount::EmailSubject(), "Backup report");
    EXPECT_EQ(CurrentAccount::PruneOlderThan(), 30);

    // Requests() gives each request the server received as JSON, with its path, its user agent and
    // its decoded query.
    const auto requests = s_server->Requests();
    ASSERT_FALSE(requests.empty());
    const json& last = requests.back();
    // The '@' of the username reaches the server encoded as %40.
    EXPECT_EQ(last["path"], "/account/do_setup.php?action=get_meridox_client_details&eid=alice%40example.com"
                            "&pwd=Pw-secret-Zq9");
    EXPECT_EQ(last["user_agent"], "Tessellor-2.1.3-mac");
}

TEST_F(AccountService, TheBodyDecidesWhateverTheHttpStatus)
{
    // A 503 status with a good body still counts as success.
    s_server->AnswerWith(GoodAnswer().dump(), 503);
    EXPECT_TRUE(Fetch()) << m_error;
    EXPECT_EQ(CurrentAccount::StorageURL(), "s3://storage.example/bucket/alice");
}

struct BadAnswer {
    const char* name;
    int status;
    std::string body;
    const char* message;
};

// gtest prints a parameter through this function. Printing only the name keeps long bodies out of
// the test output.
void PrintTo(const BadAnswer& answer, std::ostream* out)
{
    *out << answer.name;
}

class AccountServiceBadAnswers : public AccountService, public ::testing::WithParamInterface<BadAnswer> {};

TEST_P(AccountServiceBadAnswers, AreRefusedWithTheirMessageAndChangeNothing)
{
    // The answer's status code comes from the row, so some bodies are also tried with an error
    // status.
    s_server->AnswerWith(GetParam().body, GetParam().status);
    EXPECT_FALSE(Fetch());
    EXPECT_EQ(m_error, GetParam().message);
    ExpectOldAccountExceptCredentials();
    EXPECT_EQ(CurrentAccount::Credentials(), OldAccount().credentials);
}

// Bodies that do not parse even leniently give "Invalid server response", including a string cut
// off before it closes and text after the closing brace. Parsed bodies whose "result" is not the
// integer 1 (missing, 0, 2, text, true, 1.0, or inside an array) give "Invalid username or
// password". A result of 1 alone fails at the first required member.
INSTANTIATE_TEST_SUITE_P(
    NotJsonOrNotAccepted, AccountServiceBadAnswers,
    ::testing::Values(
        BadAnswer{"PlainText", 200, "Service temporarily unavailable", "Invalid server response"},
        BadAnswer{"HtmlErrorPage", 500, "<html><head><title>500</title></head><body>Internal error</body></html>",
                  "Invalid server response"},
        BadAnswer{"HtmlWithStatusOk", 200, "<!DOCTYPE html><p>{\"result\": 1}</p>", "Invalid server response"},
        BadAnswer{"Empty", 200, "", "Invalid server response"},
        BadAnswer{"CutInsideAString", 200, R"({"result": 1, "encryptPassword": "ab)", "Invalid server response"},
        BadAnswer{"TrailingGarbage", 200, R"({"result": 1} extra)", "Invalid server response"},
        BadAnswer{"NotUtf8", 200, "{\"result\": 1, \"encryptPassword\": \"\xff\xfe\"}", "Invalid server response"},
        BadAnswer{"NoResult", 200, R"({"encryptPassword": "x"})", "Invalid username or password"},
        BadAnswer{"ResultZero", 200, R"({"result": 0})", "Invalid username or password"},
        BadAnswer{"ResultTwo", 200, R"({"result": 2})", "Invalid username or password"},
        BadAnswer{"ResultString", 200, R"({"result": "1"})", "Invalid username or password"},
        BadAnswer{"ResultTrue", 200, R"({"result": true})", "Invalid username or password"},
        BadAnswer{"ResultFraction", 200, R"({"result": 1.0})", "Invalid username or password"},
        BadAnswer{"TopLevelArray", 200, R"([{"result": 1}])", "Invalid username or password"},
        BadAnswer{"ResultOnly", 200, R"({"result": 1})", "No encryptionPassword in server response"}),
    [](const ::testing::TestParamInfo<BadAnswer>& info) { return info.param.name; });

// One row of the member table: where the member is, a value of the wrong type, and the
// message when it is absent or of that type.
struct MemberRow {
    // Test name for the generated test.
    const char* name;
    // JSON pointer to the member inside GoodAnswer.
    const char* pointer;
    json wrongValue;
    const char* message;
    // True for rows checked after the credentials, which have then already been stored when the
    // row fails.
    bool afterCredentials;
};

void PrintTo(const MemberRow& row, std::ostream* out)
{
    *out << row.pointer;
}

class AccountServiceMemberTable : public AccountService, public ::testing::WithParamInterface<MemberRow> {
protected:
    void ExpectRefused(const json& answer)
    {
        // Resets the record and the error text itself, so each refusal starts from the same state.
        CurrentAccount::Replace(OldAccount());
        m_error = kUntouched;
        s_server->AnswerWith(answer.dump());
        EXPECT_FALSE(Fetch());
        EXPECT_EQ(m_error, GetParam().message) << answer.dump();
        ExpectOldAccountExceptCredentials();
        // The credentials are taken as soon as their row passed.
        const auto expected = GetParam().afterCredentials ? GoodAnswer()["credentials"].get<std::map<std::string, std::string>>()
                                                          : OldAccount().credentials;
        EXPECT_EQ(CurrentAccount::Credentials(), expected);
    }
};

TEST_P(AccountServiceMemberTable, AbsentMemberGivesItsMessage)
{
    json answer = GoodAnswer();
    const json::json_pointer pointer(GetParam().pointer);
    // Removes the last segment from its parent object: for "/defaultSettings/email/server",
    // "server" is erased from the email object.
    answer[pointer.parent_pointer()].erase(pointer.back());
    ExpectRefused(answer);
}

TEST_P(AccountServiceMemberTable, MemberOfAnotherTypeGivesItsMessage)
{
    json answer = GoodAnswer();
    // Replaces the member at the pointer with the row's wrong value, keeping the rest of the
    // answer good.
    answer[json::json_pointer(GetParam().pointer)] = GetParam().wrongValue;
    ExpectRefused(answer);
}

// Rows are listed in the order the answer is checked. A quota or frequency given as text is
// refused here, unlike the port and prune age, which also accept text.
INSTANTIATE_TEST_SUITE_P(
    InOrder, AccountServiceMemberTable,
    ::testing::Values(
        MemberRow{"EncryptPassword", "/encryptPassword", 5, "No encryptionPassword in server response", false},
        MemberRow{"QuotaAsText", "/availableQuota", "5000", "No quota in server response", false},
        MemberRow{"QuotaFraction", "/availableQuota", 50.5, "No quota in server response", false},
        MemberRow{"StorageURL", "/storageURL", json::array({"s3://x"}), "No storage url in server response", false},
        MemberRow{"Credentials", "/credentials", "s3_id", "No storage credentials in server response", false},
        MemberRow{"CredentialsArray", "/credentials", json::array(), "No storage credentials in server response",
                  false},
        MemberRow{"DefaultSettings", "/defaultSettings", json::array(), "No default settings in server response",
                  true},
        MemberRow{"Scheduled", "/defaultSettings/scheduled", 7200, "No schedule settings in server response", true},
        MemberRow{"Frequency", "/defaultSettings/scheduled/frequency", "7200",
                  "No backup frequency in server response", true},
        MemberRow{"Email", "/defaultSettings/email", nullptr, "No email settings in server response", true},
        MemberRow{"EmailServer", "/defaultSettings/email/server", true, "No email server in server response", true},
        MemberRow{"EmailUsername", "/defaultSettings/email/username", 1, "No email username in server response",
                  true},
        MemberRow{"EmailPassword", "/defaultSettings/email/password", json::object(),
                  "No email password in server response", true},
        MemberRow{"EmailFrom", "/defaultSettings/email/from", nullptr, "No email from address in server response",
                  true},
        MemberRow{"EmailTo", "/defaultSettings/email/to", 2, "No email to address in server response", true},
        MemberRow{"EmailSubject", "/defaultSettings/email/subject", false, "No email subject in server response",
                  true},
        MemberRow{"PortTrue", "/defaultSettings/email/port", true, "No email port in server response", true},
        MemberRow{"PortFraction", "/defaultSettings/email/port", 587.5, "No email port in server response", true},
        MemberRow{"Prune", "/defaultSettings/prune", "30", "No prune settings in server response", true},
        MemberRow{"OlderThan", "/defaultSettings/prune/olderthan", json::array({30}),
                  "No prune older than setting in server response", true}),
    [](const ::testing::TestParamInfo<MemberRow>& info) { return info.param.name; });

TEST_F(AccountService, AStorageURLThatWouldBeReadAsAnOptionIsRefused)
{
    // One URL begins with a dash, one holds a line break, and one an embedded NUL byte, which
    // survives because that string is built with an explicit length of 8.
    const std::string refused[] = {"-storage-name=other", "file:///backups\n-d", std::string("s3://a\0b", 8),
                                   "s3://b\x7f"};
    for (const std::string& url : refused) {
        json answer = GoodAnswer();
        answer["storageURL"] = url;
        std::string error;
        // The answer is applied directly without the server, for username "u" and password "p".
        EXPECT_FALSE(ApplyAccountAnswer(answer.dump(), "u", "p", error)) << url;
        EXPECT_EQ(error, "Invalid storage url in server response");
    }
    json answer = GoodAnswer();
    // A dash or a blank after the scheme is accepted.
    answer["storageURL"] = "s3://bucket/with-dash -and blank";
    std::string error;
    EXPECT_TRUE(ApplyAccountAnswer(answer.dump(), "u", "p", error)) << error;
}

TEST_F(AccountService, EarlierRowsAreCheckedFirst)
{
    // Two members are missing. The error names the storage URL because its check comes before the
    // email settings.
    json answer = GoodAnswer();
    answer.erase("storageURL");
    answer["defaultSettings"]["email"].erase("subject");
    s_server->AnswerWith(answer.dump());
    EXPECT_FALSE(Fetch());
    EXPECT_EQ(m_error, "No storage url in server response");
}

TEST_F(AccountService, PortAndPruneAgeAsNumberOrText)
{
    struct Case {
        json port, olderThan;
        int32_t expectedPort, expectedOlderThan;
    };
    // The port and prune age may be numbers or text. Text is read from its leading digits after
    // leading blanks: "30 days" gives 30, " 25x" gives 25, and "days" gives 0. "99999999999" is
    // capped at 2147483647, while the number -5 is kept.
    for (const Case& c : {Case{587, 30, 587, 30}, Case{"587", "30 days", 587, 30}, Case{" 25x", "days", 25, 0},
                          Case{"99999999999", -5, 2147483647, -5}}) {
        json answer = GoodAnswer();
        answer["defaultSettings"]["email"]["port"] = c.port;
        answer["defaultSettings"]["prune"]["olderthan"] = c.olderThan;
        s_server->AnswerWith(answer.dump());
        ASSERT_TRUE(Fetch()) << m_error;
        EXPECT_EQ(CurrentAccount::EmailPort(), c.expectedPort) << c.port.dump();
        EXPECT_EQ(CurrentAccount::PruneOlderThan(), c.expectedOlderThan) << c.olderThan.dump();
    }
}

TEST_F(AccountService, WideFrequencyKeepsItsLow32Bits)
{
    json answer = GoodAnswer();
    // 2^32 + 3600 = 4294970896, and its low 32 bits are 3600.
    answer["defaultSettings"]["scheduled"]["frequency"] = (int64_t{1} << 32) + 3600;
    s_server->AnswerWith(answer.dump());
    ASSERT_TRUE(Fetch()) << m_error;
    EXPECT_EQ(CurrentAccount::Frequency(), 3600);
}

TEST_F(AccountService, CredentialsKeepOnlyTextMembersUnderTrimmedNames)
{
    json answer = GoodAnswer();
    // Blanks and tabs around names are trimmed, and members whose value is a number or boolean are
    // dropped. The resulting map is ordered by name.
    answer["credentials"] = {{"s3_id ", "AKIA2"}, {"s3_secret", 12345}, {"gcs_token\t", "https://tokens/x"},
                             {"flag", true}};
    s_server->AnswerWith(answer.dump());
    ASSERT_TRUE(Fetch()) << m_error;
    EXPECT_EQ(CurrentAccount::Credentials(),
              (std::map<std::string, std::string>{{"gcs_token", "https://tokens/x"}, {"s3_id", "AKIA2"}}));
}

TEST_F(AccountService, LenientJsonIsAccepted)
{
    // Comments, literals in other letter cases, and the final brace missing.
    const std::string body = "// account answer\n" + GoodAnswer().dump().insert(1, "\"ok\": TRUE, \"none\": Null, /* note */ ");
    // The upper-case TRUE, the mixed-case Null and the block comment are inserted just after the
    // opening brace, and the final closing brace is cut off.
    s_server->AnswerWith(body.substr(0, body.size() - 1));
    EXPECT_TRUE(Fetch()) << m_error;
    // A member deep inside the answer was still read, so the whole body was parsed.
    EXPECT_EQ(CurrentAccount::EmailSubject(), "Backup report");
}

TEST_F(AccountService, ValuesArePercentEncodedAndArriveIntact)
{
    // The username and password hold characters with meaning in a query (&, =, #, blank, +, /, ?,
    // %) as well as non-ASCII bytes.
    const std::string user = "a&b=c #d \xc3\xa9+/?";
    const std::string password = "p&w=d#x y \xc3\xbc%20";
    s_server->AnswerWith(GoodAnswer().dump());
    ASSERT_TRUE(Fetch(user, password)) << m_error;

    const json last = s_server->Requests().back();
    EXPECT_EQ(last["query"]["eid"], user);
    EXPECT_EQ(last["query"]["pwd"], password);
    EXPECT_EQ(last["query"]["action"], "get_meridox_client_details");
    // Exactly three query members, so no '&' inside a value split it into an extra key.
    EXPECT_EQ(last["query"].size(), 3u);
    const std::string path = last["path"];
    // Every such byte is percent-encoded, '%' included as %25. So the "%20" in the password
    // arrives as typed, not as a blank.
    EXPECT_NE(path.find("&eid=a%26b%3Dc%20%23d%20%C3%A9%2B%2F%3F&pwd=p%26w%3Dd%23x%20y%20%C3%BC%2520"),
              std::string::npos)
        << path;
    EXPECT_EQ(CurrentAccount::Username(), user);
    EXPECT_EQ(CurrentAccount::Password(), password);
}

TEST_F(AccountService, SilentServerEndsInATimeOut)
{
    // A silent server accepts the request but never answers.
    s_server->Configure({{"silent", true}});
    const size_t requestsBefore = s_server->Requests().size();
    // The limit that ends a silent service's request, shorter than the user's 30 s.
    m_totalTimeoutSeconds = 2;
    ExpectTransferRefused();
    EXPECT_NE(Lower(m_error).find("timed out"), std::string::npos) << m_error;
    // The server had the request: it was its silence that ran out the time, not the
    // connection or the handshake. It notes a request before it falls silent.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The server may record the request only after the client gave up, so the test polls for up to
    // 10 s.
    while (s_server->Requests().size() == requestsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(s_server->Requests().size(), requestsBefore + 1);
}

TEST_F(AccountService, CertificateOfAnotherCaIsRefused)
{
    s_server->AnswerWith(GoodAnswer().dump());
    ::setenv(platform::kExtraCaFileVariable, s_certificates->otherCaFile.c_str(), 1);
    // The server's certificate comes from the test CA, while the extra CA file now holds a
    // different CA.
    ExpectTransferRefused();
    EXPECT_NE(Lower(m_error).find("certificate"), std::string::npos) << m_error;
}

TEST_F(AccountService, SystemCasAloneDoNotTrustTheTestServer)
{
    s_server->AnswerWith(GoodAnswer().dump());
    ::unsetenv(platform::kExtraCaFileVariable);
    // Without the extra CA file only the system CAs are trusted, and they do not include the test
    // CA.
    ExpectTransferRefused();
    EXPECT_NE(Lower(m_error).find("certificate"), std::string::npos) << m_error;
}

TEST_F(AccountService, HostNameOutsideTheCertificateIsRefused)
{
    s_server->AnswerWith(GoodAnswer().dump());
    // The certificate names 127.0.0.1 only.
    ::setenv(kServiceUrlVariable, ("https://localhost:" + std::to_string(s_server->Port()) + "/account/").c_str(), 1);
    ExpectTransferRefused();
}

TEST_F(AccountService, NothingListeningIsRefused)
{
    ::setenv(kServiceUrlVariable, "https://127.0.0.1:1/account/", 1);
    // Port 1 on the local host, where nothing listens, so the connection is refused.
    ExpectTransferRefused();
}

TEST_F(AccountService, PlainHttpIsRefused)
{
    ::setenv(kServiceUrlVariable, ("http://127.0.0.1:" + std::to_string(s_server->Port()) + "/account/").c_str(), 1);
    // The same server reached over plain HTTP, which must be refused rather than downgraded.
    ExpectTransferRefused();
}

TEST_F(AccountService, OversizedAnswerIsRefused)
{
    // 5000 blanks before the answer push the body past the 4096-byte limit set below.
    s_server->AnswerWith(std::string(5000, ' ') + GoodAnswer().dump());
    // HttpsGet is called directly so the body limit can be set. The password in the query checks
    // the same path as a real request.
    platform::HttpsRequest request;
    request.url = s_server->BaseURL() + "big?pwd=" + kPassword;
    request.userAgent = "test";
    request.maxBodyBytes = 4096;
    const platform::HttpsResponse response = platform::HttpsGet(request);
    EXPECT_EQ(response.outcome, platform::HttpsResponse::Outcome::TransferFailed);
    EXPECT_NE(response.error.find("larger than 4096 bytes"), std::string::npos) << response.error;
    // An oversized body is discarded, not cut short, so a partial answer is never parsed.
    EXPECT_TRUE(response.body.empty());

    // The same request under the default limit arrives whole, so the refusal above came from the
    // limit.
    request.maxBodyBytes = platform::kHttpsMaxBodyBytes;
    const platform::HttpsResponse whole = platform::HttpsGet(request);
    ASSERT_TRUE(whole.Received()) << whole.error;
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body.size(), 5000 + GoodAnswer().dump().size());
}

TEST_F(AccountService, UnreadableExtraCaFileIsReported)
{
    // A CA file that does not exist.
    const std::string missing = *s_folder / "missing.pem";
    ::setenv(platform::kExtraCaFileVariable, missing.c_str(), 1);
    ExpectTransferRefused();
    // The error names the environment variable, so the failing setting can be found.
    EXPECT_NE(m_error.find("MERIDOX_CA_FILE"), std::string::npos) << m_error;
}

TEST(ServiceBaseURL, EnvironmentOverridesTheBuildSettingAndEndsInASlash)
{
    ::unsetenv(kServiceUrlVariable);
    // Unset or empty, the variable gives the build's default service URL.
    EXPECT_EQ(ServiceBaseURL(), MERIDOX_DEFAULT_SERVICE_URL);
    EXPECT_EQ(ServiceBaseURL().back(), '/');
    ::setenv(kServiceUrlVariable, "https://service.example/scripts", 1);
    // A trailing slash is added when missing and kept when already present.
    EXPECT_EQ(ServiceBaseURL(), "https://service.example/scripts/");
    ::setenv(kServiceUrlVariable, "https://service.example/x/", 1);
    EXPECT_EQ(ServiceBaseURL(), "https://service.example/x/");
    ::setenv(kServiceUrlVariable, "", 1);
    EXPECT_EQ(ServiceBaseURL(), MERIDOX_DEFAULT_SERVICE_URL);
    ::unsetenv(kServiceUrlVariable);
}

TEST(PercentEncode, KeepsOnlyUnreservedCharacters)
{
    // Letters, digits and -._~ pass unchanged. Every other byte becomes % followed by two
    // upper-case hex digits, so "%" itself becomes %25.
    EXPECT_EQ(platform::PercentEncode("Az09-._~"), "Az09-._~");
    EXPECT_EQ(platform::PercentEncode("a b&c=d#e+f/g?h%i"), "a%20b%26c%3Dd%23e%2Bf%2Fg%3Fh%25i");
    EXPECT_EQ(platform::PercentEncode("\xc3\xa9\x01"), "%C3%A9%01");
}

TEST(ScrubErrorText, RemovesTheAddressAndItsQueryValues)
{
    const std::string url = "https://svc.example:8443/a/do_setup.php?action=x&eid=bob&pwd=Hunter%202";
    // The message holds the URL itself, another URL, the bare path and query, and the password
    // both raw and encoded.
    const std::string scrubbed = platform::ScrubErrorText(
        "Failed for " + url + "; retried ftp://other.example/path?q=1 with /a/do_setup.php?action=x&eid=bob&pwd=Hunter%202 "
                              "and Hunter 2 and Hunter%202 after 5 ms",
        url);
    // None of the hosts, the script path, the password in either form or the query key may remain.
    for (const char* leaked : {"svc.example", "other.example", "do_setup", "Hunter", "pwd="})
        EXPECT_EQ(scrubbed.find(leaked), std::string::npos) << scrubbed;
    // Text that is not part of an address is kept.
    EXPECT_NE(scrubbed.find("after 5 ms"), std::string::npos) << scrubbed;
}

TEST(TrustedCaBundle, SystemBundleComesFirstThenTheExtraFile)
{
    TempFolder folder;
    testsupport::WriteFile(folder / "system.pem", "SYSTEM");
    testsupport::WriteFile(folder / "extra.pem", "EXTRA\n");
    std::string pem, error;

    ::unsetenv(platform::kExtraCaFileVariable);
    // Without the variable the result is empty, and the transfer library keeps its own CAs.
    ASSERT_TRUE(platform::TrustedCaBundle(folder / "system.pem", pem, error));
    EXPECT_EQ(pem, "") << "without the variable the transfer library's own CAs apply unchanged";

    ::setenv(platform::kExtraCaFileVariable, (folder / "extra.pem").c_str(), 1);
    ASSERT_TRUE(platform::TrustedCaBundle(folder / "system.pem", pem, error)) << error;
    // With the variable, the system bundle comes first and then the extra file. A newline
    // separates them because the system text lacks one, and the extra file's own final newline is
    // kept.
    EXPECT_EQ(pem, "SYSTEM\nEXTRA\n");
    ::unsetenv(platform::kExtraCaFileVariable);
}

TEST(TrustedCaBundle, TheTransferLibraryNamesAReadableSystemBundle)
{
    // The system CAs reach a request only through this path once an extra file is given.
    CURL* curl = curl_easy_init();
    ASSERT_NE(curl, nullptr);
    char* path = nullptr;
    // libcurl reports the path of its default CA bundle through CURLINFO_CAINFO.
    ASSERT_EQ(curl_easy_getinfo(curl, CURLINFO_CAINFO, &path), CURLE_OK);
    ASSERT_NE(path, nullptr);
    const std::string system = testsupport::ReadFile(path);
    curl_easy_cleanup(curl);
    EXPECT_NE(system.find("BEGIN CERTIFICATE"), std::string::npos) << path;
}

TEST(LenientJson, NormalisesLiteralsAndClosesWhatIsLeftOpen)
{
    using platform::NormaliseLenientJson;
    // The literals are recognised in any letter case and written in lower case.
    EXPECT_EQ(NormaliseLenientJson(R"({"a": TRUE, "b": False, "c": NULL})"), R"({"a": true, "b": false, "c": null})");
    // Texts, comments and other words stay as they are.
    EXPECT_EQ(NormaliseLenientJson(R"({"TRUE": "NULL [", "e": "\"{"} // TRUE {)"),
              R"({"TRUE": "NULL [", "e": "\"{"} // TRUE {)");
    // "Truely" is not a literal, so whole words are compared.
    EXPECT_EQ(NormaliseLenientJson("[Truely]"), "[Truely]");
    // Open brackets are closed innermost first, after a newline, so a trailing // comment cannot
    // swallow them: the open "{", "[", "{" give "\n}]}".
    EXPECT_EQ(NormaliseLenientJson(R"({"a": [1, {"b": 2 // end)"), "{\"a\": [1, {\"b\": 2 // end\n}]}");

    json value;
    EXPECT_TRUE(platform::ParseLenientJson("{\"a\": [1, 2", value));
    EXPECT_EQ(value, json::parse(R"({"a": [1, 2]})"));
    // A value cut off after a colon cannot be completed by closing brackets.
    EXPECT_FALSE(platform::ParseLenientJson("{\"a\": ", value));
    // Unknown bare words are not accepted.
    EXPECT_FALSE(platform::ParseLenientJson("{\"a\": yes}", value));
    // A closing bracket of the wrong kind is refused, not repaired.
    EXPECT_FALSE(platform::ParseLenientJson("{\"a\": 1]", value));
    // The value still holds what the parse at the start of this block produced.
    EXPECT_EQ(value, json::parse(R"({"a": [1, 2]})")) << "a failed parse leaves the value alone";
}

TEST(LenientJson, DeepNestingIsReadWithoutExhaustingTheStack)
{
    // Left open and closed by the reader's leniency: 200000 levels must neither recurse
    // through the stack when read nor when freed.
    json value;
    // Only the opening brackets are given, and the reader closes all 200000 of them itself.
    ASSERT_TRUE(platform::ParseLenientJson(std::string(200000, '['), value));
    EXPECT_TRUE(value.is_array());
}

TEST(SignInFields, WhiteSpaceAroundDoesNotCount)
{
    // Blanks, tabs and newlines are trimmed at both ends, while inner blanks stay.
    EXPECT_EQ(TrimWhiteSpace("  alice \t\n"), "alice");
    EXPECT_EQ(TrimWhiteSpace(" a b "), "a b");
    EXPECT_EQ(TrimWhiteSpace(" \t "), "");
    // Complete only when both fields are non-empty after trimming.
    EXPECT_TRUE(SignInFieldsComplete(" alice ", " pw "));
    EXPECT_FALSE(SignInFieldsComplete("alice", "   "));
    EXPECT_FALSE(SignInFieldsComplete(" \t", "pw"));
    EXPECT_FALSE(SignInFieldsComplete("", ""));
}
