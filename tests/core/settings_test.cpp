/*
 * Checks the preferences-backed settings: typed getters and setters over string values, passwords
 * kept outside the file, and the verbose-logging flag. It also checks notices about file trouble
 * sent to a registered handler, and SettingsBatch, which puts file writes off until the outermost
 * batch ends. Values are held in memory, so a failed write keeps them, and the next successful
 * write saves them all. Leftover temporary files from unfinished writes are covered too.
 */
#include "core/settings.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using Settings = testsupport::FreshProfile;

// Leading blanks are skipped and digits are read until the first other character: "  12abc" gives
// 12 and "x" gives 0. The default 60 applies only while the key is absent.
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
    // The account name is "<user>_<name>", except that user "default" and an empty user store
    // under the name alone, so ("gui2", "password") becomes "gui2_password". An account never
    // stored reads as an empty string, and no password reaches the preferences file.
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
    // The option carries a trailing space so it can prefix further options, and setting the flag
    // also stores it. LoadVerboseLogging reads the stored flag back into the in-memory state.
    EXPECT_EQ(VerboseOption(), "");
    SetVerboseLogging(true);
    EXPECT_EQ(VerboseOption(), "-d ");
    EXPECT_EQ(GetIntSetting("VerboseLogging", 0), 1);
    SetVerboseLogging(false);
    SetIntSetting("VerboseLogging", 1);
    LoadVerboseLogging();
    EXPECT_TRUE(IsVerboseLogging());
}

namespace {

std::string KindName(SettingsMessage::Kind kind)
{
    switch (kind) {
    case SettingsMessage::Kind::FileKeptAside: return "kept aside";
    case SettingsMessage::Kind::WriteFailed: return "write failed";
    case SettingsMessage::Kind::WriteRecovered: return "write recovered";
    case SettingsMessage::Kind::SecretFailed: return "secret failed";
    }
    return "?";
}

// Every settings message while it lives, as "<kind>: <text>".
class HeardMessages {
public:
    // Registers a handler that appends "<kind>: <text>". The destructor clears the handler so that
    // no message reaches this object after it is gone.
    HeardMessages()
    {
        SetSettingsMessageHandler([this](const SettingsMessage& m) { texts.push_back(KindName(m.kind) + ": " + m.text); });
    }
    ~HeardMessages() { SetSettingsMessageHandler({}); }
    std::vector<std::string> texts;
};

}  // namespace

TEST_F(Settings, KeptAsideNoticeReachesTheHandlerOnceItIsSet)
{
    const std::string path = m_root / "config/meridox/preferences";
    testsupport::WriteFile(path, "no equals here\n");
    // A line without '=' makes the file unreadable: the settings load empty and the file is
    // renamed to path.corrupt-<suffix>. The notice waits until a handler is set and is then
    // delivered once. rfind at position 0 tests only the start, since the suffix varies.
    ReloadPreferences();
    EXPECT_EQ(GetStringSetting("Jobs", "none"), "none");
    HeardMessages heard;
    ASSERT_EQ(heard.texts.size(), 1u);
    EXPECT_EQ(heard.texts[0].rfind("kept aside: The preferences file " + path + " could not be read; it was kept as " +
                                       path + ".corrupt-",
                                   0),
              0u)
        << heard.texts[0];
}

TEST_F(Settings, AFailingFileIsToldOnceUntilItIsWrittenAgain)
{
    const std::string path = m_root / "config/meridox/preferences";
    SetStringSetting("Jobs", " 1");
    HeardMessages heard;
    ::chmod(path.c_str(), 0444);  // the user made it read-only
    // The first failing write is told. The second failure, still in the same burst, adds no
    // message.
    EXPECT_FALSE(SetStringSetting("Job1.Name", "Docs"));
    EXPECT_FALSE(SetIntSetting("Job1.Threads", 4));
    {
        // A job's keys are written as one.
        SettingsBatch batch;
        // Inside a batch the setters return true because nothing is written yet. The failed write
        // at the batch's end adds no message either, as the burst is still going on.
        EXPECT_TRUE(SetStringSetting("Job1.Repository", "/home/u/Documents"));
        EXPECT_TRUE(SetIntSetting("Job1.RateLimit", 64));
    }
    EXPECT_EQ(heard.texts, (std::vector<std::string>{"write failed: Failed to save the setting Job1.Name: " + path +
                                                     ": the file is read-only"}));
    // The file keeps only what was written before it was made read-only.
    EXPECT_EQ(PreferencesText(), "Jobs=\" 1\"\nVerboseLogging=0\n");

    // Writable again: the next write saves every value kept meanwhile, and says so.
    ::chmod(path.c_str(), 0600);
    EXPECT_TRUE(SetStringSetting("Job1.Name", "Docs"));
    ASSERT_EQ(heard.texts.size(), 2u);
    EXPECT_EQ(heard.texts[1], "write recovered: The settings are saved again to " + path + ".");
    // One successful write saves every value kept in memory during the failure, with the entries
    // in key order.
    EXPECT_EQ(PreferencesText(), "Job1.Name=Docs\nJob1.RateLimit=64\nJob1.Repository=/home/u/Documents\n"
                                 "Job1.Threads=4\nJobs=\" 1\"\nVerboseLogging=0\n");

    // A new failure is a new burst, told again; a batch tells it in its own words.
    ::chmod(path.c_str(), 0444);
    {
        SettingsBatch batch;
        SetStringSetting("Job1.Name", "Papers");
    }
    ASSERT_EQ(heard.texts.size(), 3u);
    // After a recovery, a new failure starts a new burst and is told again. A failure at a batch's
    // end speaks of "the settings" instead of naming a key.
    EXPECT_EQ(heard.texts[2], "write failed: Failed to save the settings: " + path + ": the file is read-only");
}

TEST_F(Settings, ABatchWritesTheFileOnceAtItsEnd)
{
    SetStringSetting("Jobs", " 1");
    {
        SettingsBatch outer;
        SetStringSetting("Job1.Name", "Docs");
        {
            // The inner batch ends without writing; only the outer batch's end writes the file.
            SettingsBatch inner;
            SetIntSetting("Job1.Threads", 8);
        }
        // Read back from memory, not yet in the file.
        EXPECT_EQ(GetIntSetting("Job1.Threads", 0), 8);
        EXPECT_EQ(PreferencesText(), "Jobs=\" 1\"\nVerboseLogging=0\n");
    }
    EXPECT_EQ(PreferencesText(), "Job1.Name=Docs\nJob1.Threads=8\nJobs=\" 1\"\nVerboseLogging=0\n");
}

TEST_F(Settings, TemporaryFilesOfUnfinishedWritesGoAtStart)
{
    const std::string folder = m_root / "config/meridox";
    testsupport::WriteFile(folder + "/preferences", "Jobs=1\n");
    testsupport::WriteFile(folder + "/preferences.tmp-x1Y2z3", "Jobs= 1 2\n");
    testsupport::WriteFile(folder + "/preferences.old", "Jobs= 3\n");
    ReloadPreferences();
    // Leftover "preferences.tmp-" files are removed at reload without being read, so Jobs stays
    // "1" rather than " 1 2". Other names such as preferences.old are left in place.
    EXPECT_EQ(testsupport::FolderEntries(folder), (std::vector<std::string>{"preferences", "preferences.old"}));
    EXPECT_EQ(GetStringSetting("Jobs", ""), "1");
}
