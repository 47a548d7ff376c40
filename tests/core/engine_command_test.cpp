/*
 * Checks how EngineCommand builds its argument vector and text forms from the engine path, the
 * global options -background and -log, an optional -d and the caller's arguments. Also checks how
 * FindEngineVersion picks a version out of the engine's output lines.
 */
#include "core/engine_command.h"
#include "core/settings.h"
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

    SetVerboseLogging(true);
    EngineCommand verbose({"check", "-r", "3"});
    EXPECT_EQ(verbose.ArgumentText(), "-background -log -d check -r 3");
}

TEST_F(EngineCommandTest, PatternsStayOneArgumentEach)
{
    EngineCommand restore({"restore", "-r", "2", "--", "dir with blanks/a \"quoted\" file"});
    EXPECT_EQ(restore.Argv().back(), "dir with blanks/a \"quoted\" file");
}

TEST(FindEngineVersion, TakesTheLineAfterVersion)
{
    // Blanks around the line after the VERSION: marker are trimmed. No marker yields nullopt, and
    // a marker on the final line yields an empty string.
    EXPECT_EQ(FindEngineVersion({"NAME:", "  tessellor", "VERSION:", "   2.1.3  "}), "2.1.3");
    EXPECT_EQ(FindEngineVersion({"  xx VERSION: here", "2.1.4"}), "2.1.4");
    EXPECT_EQ(FindEngineVersion({"usage only"}), std::nullopt);
    EXPECT_EQ(FindEngineVersion({"VERSION:"}), "");
}
