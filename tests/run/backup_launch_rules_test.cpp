/*
 * Tests the rules applied around an engine launch: how a snapshot identifier is built from user,
 * host, job key and repository folder, and the storage name a job key gives. It checks the engine
 * arguments and their log line for each job setting and for verbose logging. It also covers how
 * the repository's engine configuration file is judged and, when outdated, removed. The command
 * tests use testsupport::FreshProfile, and the configuration tests each build their repository
 * inside a new temporary folder.
 */
#include "run/backup_launch_rules.h"

#include "core/settings.h"
#include "platform/child_process.h"
#include "platform/file_util.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// One row of the identifier table: the four inputs to SnapshotIdentifier and the identifier it
// must return.
struct SnapshotCase {
    std::string username, host, key, repository, expected;
};

TEST(SnapshotIdentifier, FollowsTheNamingRules)
{
    // The rows show the shape user-host-jobKEY-folder. The host is cut at its first dot ("h1.a.b"
    // gives "h1"). The folder part drops blanks, commas, underscores, "&", backslashes and
    // non-ASCII letters, but keeps dots. When nothing is left of it, the job key takes its place,
    // so "/home/u1/Фото" with key 4 ends in "-4".
    const SnapshotCase cases[] = {
        {"u1", "h1.local", "4", "/home/u1/My Files", "u1-h1-job4-MyFiles"},
        {"u1", "h1.local", "4", "/home/u1/Фото", "u1-h1-job4-4"},
        {"u1", "h1.local", "4", "/home/u1/日本語 _,&", "u1-h1-job4-4"},
        {"u1", "h1", "12", "/srv/Café_Daten,2024&\\x", "u1-h1-job12-CafDaten2024x"},
        {"u1", "h1.a.b", "4", "/srv/archive.tar", "u1-h1-job4-archive.tar"},
        // A trailing slash does not hide the folder's name.
        {"u1", "h1", "4", "/home/u1/Docs/", "u1-h1-job4-Docs"},
        // The root folder has no name; "/" cannot be part of an identifier.
        {"u1", "h1", "4", "/", "u1-h1-job4-4"},
        // Blanks and commas go from the whole identifier, the user name and host too.
        {"first last", "my,host.example", "2", "/d/x", "firstlast-myhost-job2-x"},
        {"u1", "", "3", "/d/x", "u1--job3-x"},
    };
    // The repository is printed on failure because it is the input that differs most between rows.
    for (const auto& c : cases)
        EXPECT_EQ(SnapshotIdentifier(c.username, c.host, c.key, c.repository), c.expected) << c.repository;
}

TEST(SnapshotIdentifier, ControlCharactersNeverReachTheEngine)
{
    // Line breaks and tabs are removed from the folder part. A name made only of control
    // characters falls back to the key, as an empty one does.
    EXPECT_EQ(SnapshotFolderPart("/d/line\nbreak\ttab", "7"), "linebreaktab");
    EXPECT_EQ(SnapshotFolderPart("/d/\x01\x7f", "7"), "7");
}

TEST(StorageName, IsGuiAndTheKey)
{
    // StorageName puts "gui" before the job key; the same name follows -storage-name in the init
    // command below.
    EXPECT_EQ(StorageName("3"), "gui3");
    EXPECT_EQ(StorageName("17"), "gui17");
}

TEST(MachineHostName, IsTheSystemsName)
{
    // The buffer starts zeroed and gethostname gets one byte less than its size, so the name is
    // terminated even if it is cut.
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    // The name is compared whole, dots included.
    EXPECT_EQ(MachineHostName(), name);
}

using EngineCommandsTest = testsupport::FreshProfile;

TEST_F(EngineCommandsTest, BackupOptionsFollowTheJob)
{
    struct Case {
        int threads, rate;
        bool vss;
        int vssTimeout;
        std::vector<std::string> expected;
    };
    // A thread count of 0 or 1 with a rate of 0 or below adds neither -threads nor -limit-rate.
    // -vss-timeout appears only after -vss with a nonzero timeout; a timeout without shadow copy
    // adds nothing, as the last row shows.
    const Case cases[] = {
        {1, 0, false, 0, {"backup", "-stats"}},
        {0, -5, false, 0, {"backup", "-stats"}},
        {2, 1, false, 0, {"backup", "-stats", "-threads", "2", "-limit-rate", "1"}},
        {4, 500, false, 0, {"backup", "-stats", "-threads", "4", "-limit-rate", "500"}},
        {1, 0, true, 0, {"backup", "-stats", "-vss"}},
        {1, 0, true, 60, {"backup", "-stats", "-vss", "-vss-timeout", "60"}},
        {1, 0, false, 60, {"backup", "-stats"}},
    };
    for (const auto& c : cases) {
        Job job;
        job.Threads = c.threads;
        job.RateLimit = c.rate;
        job.ShadowCopy = c.vss;
        job.ShadowCopyTimeout = c.vssTimeout;
        // Every engine command starts with the global options -background and -log, so each row
        // lists only what follows them.
        std::vector<std::string> expected{"-background", "-log"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(BackupCommand(job).Arguments(), expected) << c.threads << " " << c.rate;
    }
    Job job;
    job.Threads = 4;
    job.RateLimit = 500;
    // CommandLogText puts "Command: tessellor" in front and joins the arguments with single
    // blanks.
    EXPECT_EQ(CommandLogText(BackupCommand(job)),
              "Command: tessellor -background -log backup -stats -threads 4 -limit-rate 500");
}

TEST_F(EngineCommandsTest, InitNamesTheStorageAndSnapshot)
{
    // Neither the snapshot identifier nor the storage path is quoted. Each keeps its blanks inside
    // one argument, and the log line joins them unquoted, so the line cannot be split back into
    // the same arguments.
    const EngineCommand init = InitCommand("4", "u1-h1-job4-My Files", "/srv/storage with blank");
    EXPECT_EQ(init.Arguments(), (std::vector<std::string>{"-background", "-log", "init", "-storage-name", "gui4", "-e",
                                                          "u1-h1-job4-My Files", "/srv/storage with blank"}));
    EXPECT_EQ(CommandLogText(init),
              "Command: tessellor -background -log init -storage-name gui4 -e u1-h1-job4-My Files "
              "/srv/storage with blank");
}

TEST_F(EngineCommandsTest, CheckIsShownWithTwoBlanksBeforeItsName)
{
    const EngineCommand check = CheckCommand(17);
    EXPECT_EQ(check.Arguments(), (std::vector<std::string>{"-background", "-log", "check", "-r", "17"}));
    // The log line has two blanks before "check" although the argument list holds no empty entry,
    // so CommandLogText treats the check command's name specially.
    EXPECT_EQ(CommandLogText(check), "Command: tessellor -background -log  check -r 17");

    // Verbose logging inserts -d after the global options and before the command name. It is a
    // setting, so it stays on for the rest of this test, as the init line below shows.
    SetVerboseLogging(true);
    const EngineCommand verbose = CheckCommand(1);
    EXPECT_EQ(verbose.Arguments(), (std::vector<std::string>{"-background", "-log", "-d", "check", "-r", "1"}));
    EXPECT_EQ(CommandLogText(verbose), "Command: tessellor -background -log -d  check -r 1");
    // Only the check's name gets the extra blank, not a snapshot called "check".
    EXPECT_EQ(CommandLogText(InitCommand("1", "check", "/s")),
              "Command: tessellor -background -log -d init -storage-name gui1 -e check /s");
}

TEST_F(EngineCommandsTest, PruneRulesNeedBothNumbers)
{
    struct Case {
        int age1, interval2, age2, interval3, age3;
        std::vector<std::string> keeps;
    };
    // The first rule is always given as "-keep 0:age1", even with age 0. Each later rule needs
    // both its interval and its age nonzero: row two drops 0:30 for interval 0, and row four drops
    // 1:0 for age 0.
    const Case cases[] = {
        {1800, 7, 30, 1, 3, {"-keep", "0:1800", "-keep", "7:30", "-keep", "1:3"}},
        {90, 0, 30, 1, 3, {"-keep", "0:90", "-keep", "1:3"}},
        {90, 7, 0, 0, 3, {"-keep", "0:90"}},
        {0, 7, 30, 1, 0, {"-keep", "0:0", "-keep", "7:30"}},
    };
    for (const auto& c : cases) {
        Job job;
        job.PruneAge1 = c.age1;
        job.PruneInterval2 = c.interval2;
        job.PruneAge2 = c.age2;
        job.PruneInterval3 = c.interval3;
        job.PruneAge3 = c.age3;
        std::vector<std::string> expected{"-background", "-log", "prune", "-a"};
        expected.insert(expected.end(), c.keeps.begin(), c.keeps.end());
        EXPECT_EQ(PruneCommand(job).Arguments(), expected) << c.age1;
    }
    // A default Job gives the three rules of the first row: 0:1800, 7:30 and 1:3.
    Job job;
    EXPECT_EQ(CommandLogText(PruneCommand(job)),
              "Command: tessellor -background -log prune -a -keep 0:1800 -keep 7:30 -keep 1:3");
}

// Creates repo/.tessellor for each test but not the preferences file, so each test writes the
// contents it needs.
class RepositoryConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_repository = m_root / "repo";
        platform::MakeFolders(m_repository + "/.tessellor", nullptr, 0755);
        m_config = m_repository + "/.tessellor/preferences";
    }
    void TearDown() override
    {
        // An immutable file cannot be removed, which would keep the temporary folder from being
        // deleted. The flag is cleared only when a test set it.
        if (m_immutable)
            platform::RunAndCapture({"chattr", "-i", m_config});
    }

    testsupport::TempFolder m_root;
    std::string m_repository;
    std::string m_config;
    bool m_immutable = false;
};

TEST_F(RepositoryConfigTest, MissingFileNeedsInit)
{
    // A missing file is not an error: NeedsInit comes with an empty message.
    const RepositoryConfigCheck check = CheckRepositoryConfig(m_repository, "/s1");
    EXPECT_EQ(check.status, RepositoryConfigStatus::NeedsInit);
    EXPECT_EQ(check.message, "");
    // No ".tessellor" folder at all is the same.
    EXPECT_EQ(CheckRepositoryConfig(m_root / "other", "/s1").status, RepositoryConfigStatus::NeedsInit);
}

TEST_F(RepositoryConfigTest, SameStorageIsCurrentAndKept)
{
    // Current when the first element's "storage" string equals the given storage; the file is left
    // exactly as it was.
    const std::string text = "[\n {\"name\": \"gui1\", \"id\": \"u1-h-job1-repo\", \"storage\": \"/s1\"}\n]\n";
    testsupport::WriteFile(m_config, text);
    EXPECT_EQ(CheckRepositoryConfig(m_repository, "/s1").status, RepositoryConfigStatus::Current);
    EXPECT_EQ(testsupport::ReadFile(m_config), text);

    // Comments and literals in another case are tolerated.
    testsupport::WriteFile(m_config, "// written by the engine\n[{\"storage\": \"/s1\", \"e\": TRUE /* x */}]");
    EXPECT_EQ(CheckRepositoryConfig(m_repository, "/s1").status, RepositoryConfigStatus::Current);
}

TEST_F(RepositoryConfigTest, AnyOtherFirstElementIsRemovedForANewInit)
{
    // Each of these parses, but its first element does not name "/s1" as a storage string. The
    // causes are another path, another letter case, no storage key, a number, a bare string, or
    // the match only in the second element.
    const std::string outdated[] = {
        "[{\"storage\": \"/s2\"}]",
        "[{\"storage\": \"/S1\"}]",
        "[{\"name\": \"gui1\"}]",
        "[{\"storage\": 1}]",
        "[\"/s1\"]",
        "[{\"storage\": \"/s2\"}, {\"storage\": \"/s1\"}]",
    };
    for (const auto& text : outdated) {
        testsupport::WriteFile(m_config, text);
        const RepositoryConfigCheck check = CheckRepositoryConfig(m_repository, "/s1");
        EXPECT_EQ(check.status, RepositoryConfigStatus::NeedsInit) << text;
        // NeedsInit also deletes the outdated file, so the init that follows can write a new one.
        EXPECT_FALSE(platform::IsFile(m_config)) << text;
    }
}

TEST_F(RepositoryConfigTest, UnreadableOrMalformedFileStopsTheLaunch)
{
    const std::string parseFailure = "Failed to parse the backup configuration file " + m_config;
    // An empty array, a non-array top level, bad syntax, empty text, invalid UTF-8 and truncated
    // text all fail with the same message naming the file.
    const std::pair<std::string, std::string> cases[] = {
        {"[]", parseFailure},
        {"{\"storage\": \"/s1\"}", parseFailure},
        {"\"/s1\"", parseFailure},
        {"not json at all", parseFailure},
        {"[{\"storage\": \"/s1\",,}]", parseFailure},
        {"", parseFailure},
        {std::string("[{\"storage\": \"/s1\xff\"}]"), parseFailure},
        // Cut short, as by a full disk: not taken for the whole file.
        {"[{\"storage\": \"/s1\"}", parseFailure},
        {"[{\"storage\": \"/s1\"", parseFailure},
    };
    for (const auto& [text, message] : cases) {
        testsupport::WriteFile(m_config, text);
        const RepositoryConfigCheck check = CheckRepositoryConfig(m_repository, "/s1");
        EXPECT_EQ(check.status, RepositoryConfigStatus::Failed) << text;
        EXPECT_EQ(check.message, message) << text;
        // Left for the user to look at.
        EXPECT_EQ(testsupport::ReadFile(m_config), text);
    }

    std::remove(m_config.c_str());
    // A folder at the file's path exists but cannot be opened for reading, which gives the
    // separate open failure message.
    platform::MakeFolders(m_config);  // exists, but is no file to read
    const RepositoryConfigCheck check = CheckRepositoryConfig(m_repository, "/s1");
    EXPECT_EQ(check.status, RepositoryConfigStatus::Failed);
    EXPECT_EQ(check.message, "Failed to open the backup configuration file " + m_config);
}

TEST_F(RepositoryConfigTest, FileThatCannotBeRemovedStopsTheLaunch)
{
    testsupport::WriteFile(m_config, "[{\"storage\": \"/s2\"}]");
    // Even root cannot remove an immutable file.
    if (platform::RunAndCapture({"chattr", "+i", m_config}).exitCode != 0)
        GTEST_SKIP() << "chattr +i is not available here";
    // Set only after chattr +i succeeded, so TearDown undoes only what was done.
    m_immutable = true;
    const RepositoryConfigCheck check = CheckRepositoryConfig(m_repository, "/s1");
    EXPECT_EQ(check.status, RepositoryConfigStatus::Failed);
    EXPECT_EQ(check.message, "Failed to remove the outdated backup configuration file " + m_config);
    // A file that cannot be removed gives Failed rather than NeedsInit, and the file stays in
    // place.
    EXPECT_TRUE(platform::IsFile(m_config));
}

}  // namespace
