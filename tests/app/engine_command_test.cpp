/*
 * Checks how engine command lines are assembled and how start-up judges the engine's version
 * probe. EngineCommand puts the engine path first, then -background and -log, then -d when verbose
 * logging is on, then the caller's arguments. ArgumentText joins everything after the path with
 * spaces, and CommandLineText puts the quoted path in front. EngineProbeTest installs a scripted
 * engine, probes it, and hands the result to CheckEngineProbe together with the bare command line,
 * which error messages quote.
 */
#include "app/engine_command.h"
#include "app/settings.h"
#include "app/startup.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

using EngineCommandTest = testsupport::FreshProfile;

TEST_F(EngineCommandTest, GlobalOptionsComeFirstAndVerboseAddsDebug)
{
    EngineCommand plain({"backup", "-stats", "-threads", "4"});
    EXPECT_EQ(plain.Argv(), (std::vector<std::string>{EnginePath(), "-background", "-log", "backup", "-stats",
                                                      "-threads", "4"}));
    EXPECT_EQ(plain.ArgumentText(), "-background -log backup -stats -threads 4");
    EXPECT_EQ(plain.CommandLineText(), "\"" + m_resources + "/tessellor_linux_x64_2.1.3\" -background -log backup -stats -threads 4");

    // The command built after this call carries -d, placed between -log and the subcommand.
    SetVerboseLogging(true);
    EngineCommand verbose({"check", "-r", "3"});
    EXPECT_EQ(verbose.ArgumentText(), "-background -log -d check -r 3");
}

TEST_F(EngineCommandTest, PatternsStayOneArgumentEach)
{
    // Blanks and quotes in a pattern need no escaping in Argv: the pattern stays a single element,
    // exactly as given.
    EngineCommand restore({"restore", "-r", "2", "--", "dir with blanks/a \"quoted\" file"});
    EXPECT_EQ(restore.Argv().back(), "dir with blanks/a \"quoted\" file");
}

// The version is the line after the one holding VERSION:, with blanks trimmed. The marker may sit
// inside a line. No marker gives nullopt, and a marker on the last line gives an empty string.
TEST(FindEngineVersion, TakesTheLineAfterVersion)
{
    EXPECT_EQ(FindEngineVersion({"NAME:", "  tessellor", "VERSION:", "   2.1.3  "}), "2.1.3");
    EXPECT_EQ(FindEngineVersion({"  xx VERSION: here", "2.1.4"}), "2.1.4");
    EXPECT_EQ(FindEngineVersion({"usage only"}), std::nullopt);
    EXPECT_EQ(FindEngineVersion({"VERSION:"}), "");
}

class EngineProbeTest : public testsupport::FreshProfile {
protected:
    EngineCheck Probe(const std::string& body)
    {
        // An empty body installs no script, so the probe meets a missing engine.
        if (!body.empty())
            InstallScriptedEngine(body);
        return CheckEngineProbe(ProbeEngine(), EngineCommand::Bare().CommandLineText());
    }
};

TEST_F(EngineProbeTest, MatchingVersionIsSilent)
{
    // The script exits 9 when given any argument, so this passes only if the probe runs the engine
    // with no arguments.
    const EngineCheck check = Probe("[ $# -eq 0 ] || exit 9\necho 'USAGE: tessellor'\necho 'VERSION:'\necho '   2.1.3'");
    EXPECT_FALSE(check.fatal);
    EXPECT_EQ(check.versionNotice, "");
}

TEST_F(EngineProbeTest, OtherVersionIsNoticedButNotFatal)
{
    const EngineCheck check = Probe("echo 'VERSION:'; echo '2.1.4'");
    EXPECT_FALSE(check.fatal);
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
    // A missing engine is reported with code -1.
    EngineCheck missing = Probe("");
    EXPECT_TRUE(missing.fatal);
    EXPECT_EQ(missing.fatalText, "The MERIDOX command line program (" + quoted + ") is not found: -1");

    // Exit status 3 makes the probe fatal even though the output names the expected version; the
    // status ends the message.
    EngineCheck failing = Probe("echo 'VERSION:'; echo 2.1.3; exit 3");
    EXPECT_TRUE(failing.fatal);
    EXPECT_EQ(failing.fatalText, "The MERIDOX command line program (" + quoted + ") is not found: 3");
}

TEST(StartupLogLine, NamesVersionAndBuild)
{
    EXPECT_EQ(StartupLogLine(), "MERIDOX GUI 2.1.3 build 9403cd");
}
