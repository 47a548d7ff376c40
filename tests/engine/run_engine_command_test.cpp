/*
 * Tests RunEngineCommand, the blocking run that collects the engine's standard output and error
 * into string arrays, and also CheckFolderOrShowError. A MessageBoxAnswerer records message boxes
 * instead of showing them, so the error box's title and text can be checked. Scripted engines
 * record their arguments, print to both streams and exit with chosen codes. A StepDriver checks
 * that application timers still run, and that the owner frame is disabled, while the engine runs.
 */
#include "engine/run_engine_command.h"
#include "engine_scripts.h"
#include "gui_driver.h"
#include "support/message_box_answerer.h"
#include "support/owner_frame.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

using enginetest::AwaitFile;
using testsupport::MessageBoxAnswerer;
using testsupport::ReadFile;

// Converts each wx string to UTF-8 so it can be compared with std::string vectors.
std::vector<std::string> Texts(const wxArrayString& lines)
{
    std::vector<std::string> texts;
    for (const wxString& line : lines)
        texts.push_back(line.utf8_string());
    return texts;
}

class RunEngineCommandTest : public testsupport::OwnerFrameProfile {};

struct ExitCase {
    int code;
    bool success;
};

class RunEngineCommandExit : public RunEngineCommandTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(RunEngineCommandExit, SuccessCodesAndTheErrorBox)
{
    const ExitCase c = GetParam();
    // The script writes each argument on its own line to args, so any splitting or shell expansion
    // of "a b;$(x)" would show there.
    InstallScriptedEngine("printf '%s\\n' \"$@\" > '" + (m_root / "args") +
                          "'\necho 'out one'; echo; echo 'out two'\necho 'err one' >&2; echo >&2\nprintf 'last'\nexit " +
                          std::to_string(c.code));
    MessageBoxAnswerer answerer;
    wxArrayString out, err;
    // The call must replace this stale line, not append after it.
    out.Add("left over from an earlier call");
    const EngineCommand command({"list", "-storage", "a b;$(x)"});
    EXPECT_EQ(RunEngineCommand(m_frame, command, out, err), c.success);

    // The engine got exactly these arguments, none split or interpreted.
    EXPECT_EQ(ReadFile(m_root / "args"), "-background\n-log\nlist\n-storage\na b;$(x)\n");
    // A blank line of the output stays; one on standard error says nothing.
    EXPECT_EQ(Texts(out), (std::vector<std::string>{"out one", "", "out two", "last"}));
    EXPECT_EQ(Texts(err), std::vector<std::string>{"err one"});
    if (c.success) {
        EXPECT_TRUE(answerer.Seen().empty());
    } else {
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].title, "MERIDOX Error");
        // The message gives the full command, unquoted, followed by the exit code.
        EXPECT_EQ(answerer.Seen()[0].text,
                  "tessellor -background -log list -storage a b;$(x)\nerror code: " + std::to_string(c.code));
    }
}

// 0, 100 and 101 count as success; 1 and 2 do not.
INSTANTIATE_TEST_SUITE_P(Codes, RunEngineCommandExit,
                         ::testing::Values(ExitCase{0, true}, ExitCase{100, true}, ExitCase{101, true},
                                           ExitCase{2, false}, ExitCase{1, false}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) {
                             return "Exit" + std::to_string(info.param.code);
                         });

TEST_F(RunEngineCommandTest, MissingEngineReportsMinusOne)
{
    MessageBoxAnswerer answerer;
    wxArrayString out, err;
    // With no engine installed the call fails, and the error box reports code -1.
    EXPECT_FALSE(RunEngineCommand(m_frame, EngineCommand({"list"}), out, err));
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text, "tessellor -background -log list\nerror code: -1");
}

TEST_F(RunEngineCommandTest, TimersRunAndWindowsAreDisabledWhileTheEngineRuns)
{
    const std::string release = m_root / "release";
    InstallScriptedEngine(AwaitFile(release) + "echo done");
    // The engine only finishes when a timer of the application has run meanwhile.
    bool frameWasEnabled = true;
    // Runs once from a timer while RunEngineCommand blocks. It records whether the frame was
    // disabled, then lets the script finish.
    enginetest::StepDriver driver({[&] {
        frameWasEnabled = m_frame->IsEnabled();
        testsupport::WriteFile(release, "");
        return true;
    }});
    wxArrayString out, err;
    EXPECT_TRUE(RunEngineCommand(m_frame, EngineCommand({"list"}), out, err));
    EXPECT_TRUE(driver.Done());
    EXPECT_FALSE(frameWasEnabled);
    // The frame is enabled again after the call.
    EXPECT_TRUE(m_frame->IsEnabled());
    EXPECT_EQ(Texts(out), std::vector<std::string>{"done"});
}

TEST_F(RunEngineCommandTest, OutputIsDecodedAndUndecodableBytesStayVisible)
{
    // The first line is valid UTF-8 and is decoded. The second holds lone bytes that are not
    // UTF-8, which come out as backslash escapes of their octal value.
    InstallScriptedEngine("printf 'Gr\\303\\274\\303\\237e\\n\\351t\\351\\n'");
    wxArrayString out, err;
    ASSERT_TRUE(RunEngineCommand(m_frame, EngineCommand({"cat"}), out, err));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], wxString::FromUTF8("Gr\xc3\xbc\xc3\x9f" "e"));
    EXPECT_EQ(out[1], "\\351t\\351");
}

TEST_F(RunEngineCommandTest, CheckFolderOrShowErrorNamesTheFolder)
{
    MessageBoxAnswerer answerer;
    // An existing folder gives true and shows no box; a missing one gives false and one box naming
    // it.
    EXPECT_TRUE(CheckFolderOrShowError(wxString::FromUTF8(m_root.Path())));
    EXPECT_TRUE(answerer.Seen().empty());
    const wxString missing = wxString::FromUTF8(m_root / "no such repository");
    EXPECT_FALSE(CheckFolderOrShowError(missing));
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].text,
              "Failed to set " + missing.utf8_string() + " as the current working directory");
}

}  // namespace
