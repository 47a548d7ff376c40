// The engine's command line as the application uses it.
#include "engine_harness.h"

#include "core/engine_command.h"
#include "platform/child_process.h"
#include "platform/file_util.h"

#include <nlohmann/json.hpp>

using namespace enginetest;

namespace {

using EngineCli = EngineTest;

// Running the engine with no arguments at all is the version probe; the expected version matches
// the suffix that EnginePath puts on the binary's name.
TEST_F(EngineCli, VersionProbePrintsTheVersionAfterTheVersionLine)
{
    const EngineRun run = RunEngine(Repo(), {});
    ASSERT_EQ(run.exitCode, 0);
    const auto version = FindEngineVersion(run.lines);
    ASSERT_TRUE(version.has_value()) << run.output;
    EXPECT_EQ(*version, "2.1.3");
}

TEST_F(EngineCli, UnknownCommandsAndOptionsFailWithAnErrorLine)
{
    // Each argument vector is one the engine must reject: an unknown command or option, an option
    // missing its value, a value out of range, or a positional argument too few or too many.
    const std::vector<std::vector<std::string>> cases = {
        {"-background", "-log", "bogus"},
        {"-background", "-log", "backup", "-bogus"},
        {"-bogus", "list"},
        {"-background", "-log", "list", "-r"},
        {"-background", "-log", "list", "-r", "x"},
        {"-background", "-log", "backup", "-threads", "0"},
        {"-background", "-log", "prune", "-keep", "7"},
        {"-background", "-log", "cat"},
        {"-background", "-log", "init", "-storage-name", "x", "only-one-argument"},
    };
    for (const auto& args : cases) {
        const EngineRun run = RunEngine(Repo(), args);
        // The last argument is printed with a failure so that the failing case can be told apart.
        EXPECT_NE(run.exitCode, 0) << args.back();
        // A rejection is expected as at least one COMMAND_LINE log line on standard output, not
        // just a non-zero exit code.
        EXPECT_FALSE(run.Messages("COMMAND_LINE").empty()) << run.Text();
        EXPECT_TRUE(run.HasLevel("ERROR"));
        // Even error output must keep the log-line form, because the application parses every line
        // with that one pattern.
        ExpectAllLogLines(run);
    }
}

TEST_F(EngineCli, InitWritesThePreferencesTheApplicationReads)
{
    // Init defaults to an encrypted storage, so the preferences below belong to a
    // password-protected storage.
    Init(Repo(), "user-host-job1-Docs");
    const std::string text = testsupport::ReadFile(Repo() + "/.tessellor/preferences");
    // The preferences are a JSON array; only its first element is checked, for the storage URL,
    // the storage name and the snapshot id.
    const auto prefs = nlohmann::json::parse(text);
    ASSERT_TRUE(prefs.is_array());
    EXPECT_EQ(prefs.at(0).at("storage"), StoreUrl());
    EXPECT_EQ(prefs.at(0).at("name"), m_name);
    EXPECT_EQ(prefs.at(0).at("id"), "user-host-job1-Docs");
    // The password sits only in the keyring under the storage name; it must never be written into
    // the preferences file.
    EXPECT_EQ(text.find(m_password), std::string::npos);

    // No revision yet: list succeeds and names none; verbose output keeps the line form.
    const EngineRun list = RunEngine(Repo(), {"-background", "-log", "-d", "list"});
    EXPECT_EQ(list.exitCode, 0);
    // An empty repository gives no SNAPSHOT_INFO line, even with "-d" turning on debug output.
    EXPECT_TRUE(list.Messages("SNAPSHOT_INFO").empty());
    ExpectAllLogLines(list);

    // A second init against the same storage with the same password is accepted.
    Init(Repo(), "user-host-job1-Docs");
}

}  // namespace

namespace {

TEST_F(EngineCli, InitRefusesStorageLocationsItCannotOrMustNotUse)
{
    // A non-empty folder the engine did not create, used to show that init neither writes into it
    // nor removes anything from it.
    const std::string foreign = m_root / "foreign";
    testsupport::WriteFile(foreign + "/someone-elses.txt", "keep me");
    struct Case {
        std::string url;
        std::string id;
    };
    // Each URL is paired with the one log identifier its refusal must produce, exactly once: a
    // relative path, an unsupported scheme, and a storage inside the repository all fail to open,
    // while the occupied folder fails to be created.
    const std::vector<Case> cases = {
        {"relative/store", "STORAGE_OPEN"},
        {"sftp://example.invalid/store", "STORAGE_OPEN"},
        {"file://" + foreign, "STORAGE_CREATE"},
        {"file://" + Repo() + "/inside", "STORAGE_OPEN"},
    };
    for (const auto& c : cases) {
        // "refused" is the snapshot id, which sits before the storage URL as init's first
        // positional argument.
        const EngineRun run = RunEngine(Repo(), {"-background", "-log", "init", "-storage-name", m_name, "-e",
                                                 "refused", c.url});
        EXPECT_NE(run.exitCode, 0) << c.url;
        EXPECT_EQ(run.Messages(c.id).size(), 1u) << c.url << "\n" << run.Text();
        // A refused init must leave no preferences behind, or a later run would pick up a storage
        // that was never set up.
        EXPECT_FALSE(platform::IsFile(Repo() + "/.tessellor/preferences")) << c.url;
    }
    EXPECT_EQ(testsupport::ReadFile(foreign + "/someone-elses.txt"), "keep me");
    // The foreign folder still holds exactly its one file, so init added nothing there, not even a
    // marker.
    EXPECT_EQ(FilesBelow(foreign).size(), 1u);
}

}  // namespace
