// The sign-in request against the stand-in MERIDOX service (standin/service), the same
// server the demo and the whole-application tests use.
#include "account/account_service.h"
#include "core/service_account_writer.h"
#include "platform/child_process.h"
#include "platform/https_client.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

using testsupport::TempFolder;

namespace {

const char kUser[] = "u1@example.com";
// Characters that would split or end the query if they were not encoded.
const char kPassword[] = "p&w= #+\xc3\xa9;x";

class StandinService : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* source = std::getenv("MERIDOX_SOURCE_DIR");
        ASSERT_NE(source, nullptr) << "MERIDOX_SOURCE_DIR names the source tree";
        m_storage = m_folder / "storage";
        const platform::CapturedRun run = platform::RunAndCapture(
            {std::string(source) + "/standin/service/start-for-test.sh", m_folder / "service", "--", "--user", kUser,
             "--password", kPassword, "--storage", m_storage, "--quota", "5000", "--frequency", "7200",
             "--credential", "s3_id=AKIA9", "--smtp-port", "2525", "--prune-days", "14"});
        ASSERT_EQ(run.exitCode, 0) << run.error << run.startError;
        std::istringstream line(run.output);
        std::string caFile;
        line >> m_url >> caFile >> m_pid;
        ASSERT_FALSE(m_url.empty());
        ASSERT_GT(m_pid, 0);
        ::setenv(kServiceUrlVariable, m_url.c_str(), 1);
        ::setenv(platform::kExtraCaFileVariable, caFile.c_str(), 1);
        CurrentAccount::Replace(ServiceAccount{});
    }

    void TearDown() override
    {
        ::unsetenv(kServiceUrlVariable);
        ::unsetenv(platform::kExtraCaFileVariable);
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        // Not our child (the script started it), so it cannot be reaped: wait until it is gone.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (::kill(m_pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    TempFolder m_folder;
    std::string m_storage;
    std::string m_url;
    pid_t m_pid = 0;
};

}  // namespace

TEST_F(StandinService, FullAnswerFillsTheAccount)
{
    std::string error = "untouched";
    ASSERT_TRUE(RequestAccountDetails(kUser, kPassword, error)) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(CurrentAccount::Username(), kUser);
    EXPECT_EQ(CurrentAccount::Password(), kPassword);
    EXPECT_EQ(CurrentAccount::StorageURL(), m_storage);
    EXPECT_EQ(CurrentAccount::AvailableQuota(), 5000);
    EXPECT_FALSE(CurrentAccount::EncryptPassword().empty());
    EXPECT_EQ(CurrentAccount::Credentials().at("s3_id"), "AKIA9");
    EXPECT_EQ(CurrentAccount::Frequency(), 7200);
    EXPECT_EQ(CurrentAccount::EmailPort(), 2525);
    EXPECT_EQ(CurrentAccount::PruneOlderThan(), 14);
    EXPECT_FALSE(CurrentAccount::EmailServer().empty());
    EXPECT_FALSE(CurrentAccount::EmailTo().empty());
    EXPECT_FALSE(CurrentAccount::EmailSubject().empty());
}

TEST_F(StandinService, WrongPasswordIsRefusedAndChangesNothing)
{
    ServiceAccount before;
    before.username = "earlier";
    before.storageURL = "/earlier";
    CurrentAccount::Replace(before);
    std::string error;
    EXPECT_FALSE(RequestAccountDetails(kUser, std::string(kPassword) + "x", error));
    EXPECT_EQ(error, "Invalid username or password");
    EXPECT_EQ(CurrentAccount::Username(), "earlier");
    EXPECT_EQ(CurrentAccount::StorageURL(), "/earlier");
}
