/*
 * Checks how a repository's secrets are stored. StoreRepositorySecrets writes the encryption
 * password first and then each credential in key order, through the given writer, under an account
 * name built from the prefix. The token credentials in these cases are downloaded into the
 * repository's .tessellor folder and stored as that file's path. A failed download stops the walk
 * with an error text like the ones TokenDownloadError builds, and a failed SaveTokenFile leaves
 * the old token file as it was.
 */
#include "run/repository_secrets.h"

#include "core/settings.h"
#include "platform/child_process.h"
#include "platform/file_util.h"
#include "support/file_size_limit.h"
#include "support/standin_service.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct Stored {
    std::string account, secret;
    // Equality and the stream operator below let gtest compare recorded vectors and print them
    // when they differ.
    bool operator==(const Stored& o) const { return account == o.account && secret == o.secret; }
};
std::ostream& operator<<(std::ostream& out, const Stored& s)
{
    return out << s.account << "=" << s.secret;
}

class RepositorySecretsTest : public testsupport::FreshProfile {
protected:
    void SetUp() override
    {
        FreshProfile::SetUp();
        m_repository = m_root / "repo";
        // The repository exists but has no .tessellor folder, so the first download has to create
        // it.
        platform::MakeFolders(m_repository, nullptr, 0755);
        testsupport::WriteFile(m_root / "gcs.json", "{\"type\": \"service_account\", \"key\": \"k\"}\n");
        testsupport::WriteFile(m_root / "one.json", "one-token-bytes");
    }
    void TearDown() override
    {
        // Clears an immutable flag a test left on .tessellor, so the profile folder can be
        // removed.
        if (m_immutable)
            platform::RunAndCapture({"chattr", "-i", m_repository + "/.tessellor"});
        FreshProfile::TearDown();
    }

    // Records each write under the account name the password store would use, so tests can check
    // names and order without touching the real store.
    SecretWriter Recorder()
    {
        return [this](const std::string& prefix, const std::string& name, const std::string& secret) {
            m_stored.push_back({PasswordAccountName(prefix, name), secret});
        };
    }

    std::string m_repository;
    std::vector<Stored> m_stored;
    bool m_immutable = false;
};

TEST_F(RepositorySecretsTest, PlainCredentialsGoToThePasswordStoreInKeyOrder)
{
    std::string error;
    // Writes through the real password store and reads the entries back; the password goes under
    // the prefix followed by _password.
    ASSERT_TRUE(StoreRepositorySecrets("gui4", "enc-pw", {{"s3_secret", "b"}, {"s3_id", "a"}}, m_repository, error,
                                       [](const std::string& prefix, const std::string& name,
                                          const std::string& secret) { StorePassword(prefix, name, secret); }));
    EXPECT_EQ(GetPassword("gui4_password"), "enc-pw");
    EXPECT_EQ(GetPassword("gui4_s3_id"), "a");
    EXPECT_EQ(GetPassword("gui4_s3_secret"), "b");

    // The same keys, given out of order, are written password first and then sorted by key.
    ASSERT_TRUE(StoreRepositorySecrets("gui4", "p", {{"s3_secret", "b"}, {"s3_id", "a"}}, m_repository, error,
                                       Recorder()));
    EXPECT_EQ(m_stored, (std::vector<Stored>{{"gui4_password", "p"}, {"gui4_s3_id", "a"}, {"gui4_s3_secret", "b"}}));
}

TEST_F(RepositorySecretsTest, TokenFilesAreDownloadedIntoTheRepository)
{
    // The service serves the two fixture files as tokens for user u1, and TokenAddress gives the
    // address a credential holds to fetch one.
    runtest::StandinService service(m_root / "service", {{"--user", "u1", "--password", "pw", "--storage",
                                                          m_root / "storage", "--token", "gcs_token=" + m_root / "gcs.json",
                                                          "--token", "one_token=" + m_root / "one.json"}});
    ASSERT_TRUE(service.Started());
    const std::string gcs = service.TokenAddress("u1", "gcs_token");
    const std::string one = service.TokenAddress("u1", "one_token");

    // No ".tessellor" folder yet: a repository that was never initialised.
    std::string error;
    // Keys are walked as a_id, gcs_token, one_token. Each token is downloaded to .tessellor under
    // its key, and the stored secret becomes that file path instead of the address.
    ASSERT_TRUE(StoreRepositorySecrets("gui2", "enc", {{"one_token", one}, {"a_id", "x"}, {"gcs_token", gcs}},
                                       m_repository, error, Recorder()))
        << error;
    const std::string gcsFile = m_repository + "/.tessellor/gcs_token";
    const std::string oneFile = m_repository + "/.tessellor/one_token";
    EXPECT_EQ(m_stored, (std::vector<Stored>{{"gui2_password", "enc"}, {"gui2_a_id", "x"}, {"gui2_gcs_token", gcsFile},
                                             {"gui2_one_token", oneFile}}));
    EXPECT_EQ(testsupport::ReadFile(gcsFile), testsupport::ReadFile(m_root / "gcs.json"));
    EXPECT_EQ(testsupport::ReadFile(oneFile), "one-token-bytes");
    struct stat info {};
    ASSERT_EQ(::stat(gcsFile.c_str(), &info), 0);
    // Token files are readable and writable by their owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second init replaces the file.
    testsupport::WriteFile(m_root / "gcs.json", "new");
    m_stored.clear();
    ASSERT_TRUE(StoreRepositorySecrets("gui2", "enc", {{"gcs_token", gcs}}, m_repository, error, Recorder()));
    EXPECT_EQ(testsupport::ReadFile(gcsFile), "new");
}

TEST_F(RepositorySecretsTest, AnErrorAnswerIsNoTokenFile)
{
    runtest::StandinService service(m_root / "service", {{"--user", "u1", "--password", "pw", "--storage",
                                                          m_root / "storage", "--token", "gcs_token=" + m_root / "gcs.json"}});
    ASSERT_TRUE(service.Started());
    // An address on the service for an id it does not know, which it answers with HTTP status 404.
    const std::string unknown = service.Url() + "tokens/not-a-token-id";

    std::string error;
    EXPECT_FALSE(StoreRepositorySecrets("gui2", "enc", {{"a_id", "x"}, {"gcs_token", unknown}, {"z_id", "z"}},
                                        m_repository, error, Recorder()));
    EXPECT_EQ(error, "Failed to download the token file from " + unknown + ": HTTP status 404");
    // What came before stays; nothing after the failure is stored, no file is written.
    EXPECT_EQ(m_stored, (std::vector<Stored>{{"gui2_password", "enc"}, {"gui2_a_id", "x"}}));
    EXPECT_FALSE(platform::IsFile(m_repository + "/.tessellor/gcs_token"));
}

TEST_F(RepositorySecretsTest, ATransferFailureNamesTheAddressOnce)
{
    // Nothing listens on port 1.
    const std::string address = "https://127.0.0.1:1/tokens/secret-id-1234?sig=abcdef";
    std::string error;
    EXPECT_FALSE(StoreRepositorySecrets("gui2", "enc", {{"gcd_token", address}}, m_repository, error, Recorder()));
    const std::string head = "Failed to download the token file from " + address + ": ";
    // The error starts with the full address once. The reason after it must say something, but
    // must not repeat the address's id or signature.
    ASSERT_EQ(error.rfind(head, 0), 0u) << error;
    const std::string reason = error.substr(head.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find("secret-id-1234"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("abcdef"), std::string::npos) << reason;
}

TEST(TokenDownloadError, ClassifiesAnswers)
{
    platform::HttpsResponse response;
    // A client that cannot start fails before any request and names no address.
    response.outcome = platform::HttpsResponse::Outcome::ClientInitFailed;
    EXPECT_EQ(TokenDownloadError("https://h/t", response), "Failed to initialize the https client");
    response.outcome = platform::HttpsResponse::Outcome::Received;
    // 200 and 204 both count as success and give an empty text, while redirects, client errors and
    // server errors report their status.
    for (long status : {200L, 204L})  {
        response.status = status;
        EXPECT_EQ(TokenDownloadError("https://h/t", response), "");
    }
    for (long status : {301L, 400L, 403L, 500L}) {
        response.status = status;
        EXPECT_EQ(TokenDownloadError("https://h/t", response),
                  "Failed to download the token file from https://h/t: HTTP status " + std::to_string(status));
    }
}

TEST_F(RepositorySecretsTest, TokenFileThatCannotBeWritten)
{
    const std::string folder = m_repository + "/.tessellor";
    platform::MakeFolders(folder, nullptr, 0700);
    testsupport::WriteFile(folder + "/gcs_token", "old token");
    std::string error;

    // A folder where nothing can be created (even by root).
    if (platform::RunAndCapture({"chattr", "+i", folder}).exitCode == 0) {
        // Marked so TearDown clears the flag should the test stop before it is cleared here.
        m_immutable = true;
        EXPECT_FALSE(SaveTokenFile(m_repository, "gcs_token", "new", error));
        EXPECT_EQ(error, "Failed to open token file " + folder + "/gcs_token for writing");
        platform::RunAndCapture({"chattr", "-i", folder});
        m_immutable = false;
    }

    // A disk that fills up while writing: the old token stays as it was.
    bool saved;
    {
        // Limits file size to four bytes for this scope only, so writing the longer token fails
        // partway.
        testsupport::FileSizeLimit limit(4);
        ASSERT_TRUE(limit.Active());
        saved = SaveTokenFile(m_repository, "gcs_token", "a token longer than four bytes", error);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(error, "Failed to save the downloaded token file to " + folder + "/gcs_token");
    EXPECT_EQ(testsupport::ReadFile(folder + "/gcs_token"), "old token");
    // No half-written file is left beside it.
    EXPECT_EQ(testsupport::FolderEntries(folder), std::vector<std::string>{"gcs_token"});
}

}  // namespace
