#include "core/settings.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using Settings = testsupport::FreshProfile;

TEST_F(Settings, IntegersReadWithAtoiAndDefaults)
{
    EXPECT_EQ(GetIntSetting("WakeUpDelay", 60), 60);
    SetStringSetting("WakeUpDelay", "  12abc");
    EXPECT_EQ(GetIntSetting("WakeUpDelay", 60), 12);
    SetStringSetting("WakeUpDelay", "x");
    EXPECT_EQ(GetIntSetting("WakeUpDelay", 60), 0);
    SetIntSetting("HideOnStart", 1);
    EXPECT_EQ(GetStringSetting("HideOnStart", ""), "1");
}

TEST_F(Settings, StorePasswordNamesTheAccount)
{
    StorePassword("gui2", "password", "pw-gui2");
    StorePassword("default", "password", "pw-default");
    StorePassword("", "Login", "pw-login");
    EXPECT_EQ(GetPassword("gui2_password"), "pw-gui2");
    EXPECT_EQ(GetPassword("password"), "pw-default");
    EXPECT_EQ(GetPassword("Login"), "pw-login");
    EXPECT_EQ(GetPassword("never_stored_account"), "");
    EXPECT_EQ(PreferencesText().find("pw-"), std::string::npos);
}

TEST_F(Settings, VerboseOptionFollowsTheStoredFlag)
{
    EXPECT_EQ(VerboseOption(), "");
    SetVerboseLogging(true);
    EXPECT_EQ(VerboseOption(), "-d ");
    EXPECT_EQ(GetIntSetting("VerboseLogging", 0), 1);
    SetVerboseLogging(false);
    SetIntSetting("VerboseLogging", 1);
    LoadVerboseLogging();
    EXPECT_TRUE(IsVerboseLogging());
}

TEST_F(Settings, KeptAsideNoticeReachesTheHandlerOnceItIsSet)
{
    testsupport::WriteFile(m_root / "config/meridox/preferences", "no equals here\n");
    ReloadPreferences();
    std::vector<std::string> messages;
    SetSettingsMessageHandler([&](const std::string& m) { messages.push_back(m); });
    SetSettingsMessageHandler({});
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("kept as"), std::string::npos);
    EXPECT_EQ(GetStringSetting("Jobs", "none"), "none");
}
