// What start-up makes of the engine's version probe, with scripted engines.
#include "app/startup.h"
#include "core/engine_command.h"
#include "core/settings.h"
#include "platform/child_process.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

// Installs the script only when a body is given; with an empty body the probed engine is missing.
class EngineProbeTest : public testsupport::FreshProfile {
protected:
    EngineCheck Probe(const std::string& body)
    {
        if (!body.empty())
            InstallScriptedEngine(body);
        return CheckEngineProbe(ProbeEngine(), EngineCommand::Bare().CommandLineText());
    }
};

TEST_F(EngineProbeTest, MatchingVersionIsSilent)
{
    // Any argument makes the script exit 9, so a silent result also shows that the probe passes
    // none.
    const EngineCheck check = Probe("[ $# -eq 0 ] || exit 9\necho 'USAGE: tessellor'\necho 'VERSION:'\necho '   2.1.3'");
    EXPECT_FALSE(check.fatal);
    EXPECT_EQ(check.versionNotice, "");
}

TEST_F(EngineProbeTest, OtherVersionIsNoticedButNotFatal)
{
    const EngineCheck check = Probe("echo 'VERSION:'; echo '2.1.4'");
    EXPECT_FALSE(check.fatal);
    // A version other than 2.1.3 is named in the notice, while start-up goes on.
    EXPECT_EQ(check.versionNotice, "MERIDOX command line version 2.1.4");
}

TEST_F(EngineProbeTest, NoVersionLineIsAccepted)
{
    const EngineCheck check = Probe("echo 'tessellor without version'");
    EXPECT_FALSE(check.fatal);
    EXPECT_EQ(check.versionNotice, "");
}

TEST_F(EngineProbeTest, MissingOrFailingEngineIsFatal)
{
    const std::string quoted = "\"" + m_resources + "/tessellor_linux_x64_2.1.3\"";
    // A missing engine is fatal with code -1. A script exiting 3 is fatal with code 3, despite
    // printing the expected version.
    EngineCheck missing = Probe("");
    EXPECT_TRUE(missing.fatal);
    EXPECT_EQ(missing.fatalText, "The MERIDOX command line program (" + quoted + ") is not found: -1");

    EngineCheck failing = Probe("echo 'VERSION:'; echo 2.1.3; exit 3");
    EXPECT_TRUE(failing.fatal);
    EXPECT_EQ(failing.fatalText, "The MERIDOX command line program (" + quoted + ") is not found: 3");
}

TEST(StartupLogLine, NamesVersionAndBuild)
{
    EXPECT_EQ(StartupLogLine(), "MERIDOX GUI 2.1.3 build 9403cd");
}

class ProxySettingTest : public testsupport::FreshProfile {
protected:
    // Saves and clears HTTPS_PROXY before each test and restores it afterwards, so each test
    // starts without a proxy whatever the caller's environment held, and its changes do not
    // outlast it.
    void SetUp() override
    {
        FreshProfile::SetUp();
        if (const char* saved = std::getenv("HTTPS_PROXY"))
            m_saved = saved;
        ::unsetenv("HTTPS_PROXY");
    }
    void TearDown() override
    {
        // The variable is set back only when a value was saved; otherwise it is removed, which
        // returns the environment to its state before the test.
        if (m_saved)
            ::setenv("HTTPS_PROXY", m_saved->c_str(), 1);
        else
            ::unsetenv("HTTPS_PROXY");
        FreshProfile::TearDown();
    }
    std::optional<std::string> m_saved;
};

TEST_F(ProxySettingTest, TheSettingReachesEngineChildren)
{
    // With no ProxyServer setting stored, the variable stays unset.
    ApplyProxySetting();
    EXPECT_EQ(std::getenv("HTTPS_PROXY"), nullptr);

    SetStringSetting("ProxyServer", "http://proxy.local:3128");
    ApplyProxySetting();
    EXPECT_STREQ(std::getenv("HTTPS_PROXY"), "http://proxy.local:3128");
    // A child shell prints the variable, showing that the value set in this process reaches
    // children started through RunAndCapture.
    const platform::CapturedRun run = platform::RunAndCapture({"/bin/sh", "-c", "printf %s \"$HTTPS_PROXY\""});
    EXPECT_EQ(run.output, "http://proxy.local:3128");
}
