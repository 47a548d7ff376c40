/*
 * Tests RunEngineCommandInDialog, which runs the engine under a modal RunDialog and passes each
 * output line to a callback whose return value sets the gauge. Each test installs a shell script
 * as the engine and plays StepDriver steps from a timer while the modal loop holds the caller. The
 * scripts wait for files that the steps create, so the test decides when the engine moves on. The
 * Run helper pairs a dialog run with a driver whose timeout ends it, then checks that every step
 * ran and that no run dialog is left open.
 */
#include "engine/run_engine_command.h"
#include "engine_scripts.h"
#include "gui_driver.h"
#include "support/owner_frame.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <csignal>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

namespace {

using enginetest::AwaitFile;
using enginetest::FileExists;
using enginetest::StepDriver;
using testsupport::WriteFile;

// What the callback saw. Lines "S <text>" set the status; "P <x>" report x as progress;
// every other line reports 0.5.
struct Recorder {
    std::vector<std::string> lines;
    void* context = nullptr;
};

// A "P " line whose number does not parse also falls back to 0.5.
float Record(void* context, const wxString& line, wxString& status)
{
    auto* recorder = static_cast<Recorder*>(context);
    recorder->lines.push_back(line.utf8_string());
    if (line.StartsWith("S "))
        status = line;
    double progress = 0.5;
    if (line.StartsWith("P ") && line.Mid(2).ToCDouble(&progress))
        return static_cast<float>(progress);
    return 0.5f;
}

std::vector<std::string> g_byteLines;
// Byte callback: it gets no recorder, so it keeps the raw lines in a global, and it returns a
// negative progress for every line.
float RecordBytes(void*, const std::string& line, wxString&)
{
    g_byteLines.push_back(line);
    return -1;
}

void* g_seenContext = nullptr;
// Keeps the context it was called with, so a test can see which one the run supplied by default.
float RecordContext(void* context, const wxString&, wxString&)
{
    g_seenContext = context;
    return 0;
}

// Finds the running dialog by scanning the top-level windows for a RunDialog that is in its modal
// loop. It returns nullptr before the dialog shows and after the run.
RunDialog* OpenRunDialog()
{
    for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<RunDialog*>(window);
        if (dialog && dialog->IsModal())
            return dialog;
    }
    return nullptr;
}

bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void PressCancel(RunDialog* dialog)
{
    // A failed ASSERT here returns only from this helper; the test still records the failure.
    auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(wxID_CANCEL));
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

void PressCloseBox(RunDialog* dialog)
{
    // A vetoable close event, as the window's close box sends.
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, dialog->GetId());
    close.SetEventObject(dialog);
    close.SetCanVeto(true);
    dialog->GetEventHandler()->ProcessEvent(close);
}

// The shown text of a static text, with the line breaks of its wrapping undone.
std::string Shown(wxStaticText* text)
{
    wxString label = text->GetLabelText();
    label.Replace("\n", " ");
    return label.utf8_string();
}

class RunDialogTest : public testsupport::OwnerFrameProfile {
protected:
    // Runs the command in the dialog while the steps are played; a step that never comes
    // true kills the engine (or closes a dialog without one) so the test cannot hang.
    bool Run(const EngineCommand& command, std::vector<StepDriver::Step> steps)
    {
        // Timeout handler. With a live engine it sends SIGKILL, so the run ends through the
        // process's exit; with no process, as after a failed start, it ends the modal loop
        // directly.
        StepDriver driver(std::move(steps), [] {
            if (RunDialog* dialog = OpenRunDialog()) {
                if (dialog->ProcessId() > 0)
                    ::kill(static_cast<pid_t>(dialog->ProcessId()), SIGKILL);
                else
                    dialog->EndModal(wxID_ABORT);
            }
        });
        // Blocks in the dialog's modal loop while the driver's timer keeps playing the steps.
        const bool ok = RunEngineCommandInDialog(m_frame, command, &Record, &m_recorder);
        EXPECT_TRUE(driver.Done()) << "steps done: " << driver.StepsDone();
        // The dialog must be gone once the call returns.
        EXPECT_EQ(OpenRunDialog(), nullptr);
        return ok;
    }

    std::string File(const std::string& name) const { return m_root / name; }

    Recorder m_recorder;
    // The single argument "a & b" checks that '&' is shown literally and not taken as a mnemonic.
    const EngineCommand m_command{{"restore", "-r", "3", "a & b"}};
};

class RunDialogExit : public RunDialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(RunDialogExit, OnlyExitCodeZeroGivesOk)
{
    // The script prints a whole line, then a fragment with no newline, then exits with the code
    // under test.
    InstallScriptedEngine("echo line; printf 'unterminated'; exit " + std::to_string(GetParam()));
    EXPECT_EQ(Run(m_command, {}), GetParam() == 0);
    // Printed just before the exit: delivered by the last drain; the fragment never is.
    EXPECT_EQ(m_recorder.lines, std::vector<std::string>{"line"});
}

// Only exit code 0 gives true here, whereas RunEngineCommand also accepts 100 and 101.
INSTANTIATE_TEST_SUITE_P(Codes, RunDialogExit, ::testing::Values(0, 100, 101, 2, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Exit" + std::to_string(info.param);
                         });

TEST_F(RunDialogTest, ShowsTheCommandAndTheLastStatusOfTwoLinesReadTogether)
{
    const std::string r1 = File("r1"), r2 = File("r2");
    // Both status lines come from one printf, in one write. The script then waits for r1 before
    // printing "plain" and for r2 before exiting, so the steps see each stage while the dialog is
    // still open.
    InstallScriptedEngine("printf 'S one\\nS two\\n'\n" + AwaitFile(r1) + "echo plain\n" + AwaitFile(r2) + "exit 0");
    EXPECT_TRUE(Run(m_command, {
                                   [&] {
                                       RunDialog* dialog = OpenRunDialog();
                                       // Returning false polls this step again on the next tick,
                                       // until both status lines have been handled.
                                       if (!dialog || m_recorder.lines.size() < 2)
                                           return false;
                                       EXPECT_EQ(dialog->GetTitle(), "Tessellor Command Line");
                                       EXPECT_EQ(dialog->GetParent(), m_frame);
                                       // The engine name and its fixed -background -log options
                                       // come first, then the given arguments, joined by spaces
                                       // without quoting.
                                       EXPECT_EQ(dialog->CommandText(),
                                                 "Running: tessellor -background -log restore -r 3 a & b");
                                       EXPECT_EQ(m_recorder.lines, (std::vector<std::string>{"S one", "S two"}));
                                       EXPECT_EQ(dialog->StatusText(), "S two");
                                       // Record returned 0.5 for these lines, which a range of
                                       // 1000 shows as 500.
                                       EXPECT_EQ(dialog->GaugeValue(), 500);
                                       EXPECT_FALSE(dialog->GaugePulsing());
                                       // What the widgets show, '&' included.
                                       wxWindowList& children = dialog->GetChildren();
                                       std::vector<std::string> labels;
                                       for (wxWindow* child : children)
                                           if (auto* text = dynamic_cast<wxStaticText*>(child))
                                               labels.push_back(Shown(text));
                                       // Exactly two static texts, the command and then the
                                       // status.
                                       EXPECT_EQ(labels, (std::vector<std::string>{
                                                             "Running: tessellor -background -log restore -r 3 a & b",
                                                             "S two"}));
                                       for (wxWindow* child : children) {
                                           if (auto* gauge = dynamic_cast<wxGauge*>(child)) {
                                               EXPECT_EQ(gauge->GetRange(), 1000);
                                           }
                                       }
                                       // Creating r1 lets the script go on to print "plain".
                                       WriteFile(r1, "");
                                       return true;
                                   },
                                   [&] {
                                       // A line that sets no status leaves the shown one.
                                       if (!Contains(m_recorder.lines, "plain"))
                                           return false;
                                       EXPECT_EQ(OpenRunDialog()->StatusText(), "S two");
                                       // Creating r2 lets the script exit, which ends the run.
                                       WriteFile(r2, "");
                                       return true;
                                   },
                               }));
}

TEST_F(RunDialogTest, ALineSplitAcrossReadsArrivesOnceWhole)
{
    const std::string r1 = File("r1");
    // "first" and the start of the next line come in one write, so in one read.
    InstallScriptedEngine("printf 'first\\npar'\n" + AwaitFile(r1) + "printf 'tial\\n'\nexit 0");
    EXPECT_TRUE(Run(m_command, {[&] {
                        if (!Contains(m_recorder.lines, "first"))
                            return false;
                        WriteFile(r1, "");
                        return true;
                    }}));
    EXPECT_EQ(m_recorder.lines, (std::vector<std::string>{"first", "partial"}));
}

TEST_F(RunDialogTest, BlankLinesAreSkippedAndStandardErrorReachesTheCallback)
{
    // The three newlines between a and b make two blank lines, which are dropped. The blank line
    // on standard error is dropped too, while "trouble" reaches the same callback.
    InstallScriptedEngine("printf 'a\\n\\n\\nb\\n'\necho 'trouble' >&2\nprintf '\\n' >&2\nexit 0");
    EXPECT_TRUE(Run(m_command, {}));
    EXPECT_EQ(m_recorder.lines, (std::vector<std::string>{"a", "b", "trouble"}));
}

TEST_F(RunDialogTest, PulsesWhenNoLineArrivedAndShowsFractionsZeroAndOne)
{
    const std::string r1 = File("r1"), r2 = File("r2"), r3 = File("r3");
    InstallScriptedEngine("echo 'P 1'\n" + AwaitFile(r1) + "echo 'P 0'\n" + AwaitFile(r2) + "printf 'no newline'\n" +
                          AwaitFile(r3) + "exit 0");
    // What is shown follows the lines within a refresh.
    const auto shows = [](int value) {
        RunDialog* dialog = OpenRunDialog();
        // The gauge must show this exact value and must not be pulsing.
        return dialog && !dialog->GaugePulsing() && dialog->GaugeValue() == value;
    };
    EXPECT_TRUE(Run(m_command, {
                                   [&] {
                                       // "P 1" gives 1.0, which must show as the full 1000.
                                       if (!Contains(m_recorder.lines, "P 1") || !shows(1000))
                                           return false;
                                       WriteFile(r1, "");
                                       return true;
                                   },
                                   [&] {
                                       // "P 0" must show 0, not a pulse.
                                       if (!Contains(m_recorder.lines, "P 0") || !shows(0))
                                           return false;
                                       WriteFile(r2, "");
                                       return true;
                                   },
                                   // A while with only an unfinished line pulses.
                                   [&] { return OpenRunDialog()->GaugePulsing(); },
                                   [&] {
                                       WriteFile(r3, "");
                                       return true;
                                   },
                               }));
    // The fragment "no newline" never becomes a line, even when the engine exits.
    EXPECT_EQ(m_recorder.lines, (std::vector<std::string>{"P 1", "P 0"}));
}

// Status texts asked of the caller: only when about to be shown, not once a line, even
// when the engine prints a flood.
int g_statusAsked = 0;
int g_linesSeen = 0;
// Counts lines and returns -1, so no line sets a progress fraction.
float CountLine(void*, const std::string&, wxString&)
{
    ++g_linesSeen;
    return -1;
}
// Status provider: counts each call and returns the number of lines seen so far.
wxString CountStatus(void*)
{
    ++g_statusAsked;
    return wxString::Format("%d lines", g_linesSeen);
}

TEST_F(RunDialogTest, AStatusOfTheCallerIsAskedOnlyToBeShownAndTheFloodIsReadWhole)
{
    const std::string r1 = File("r1");
    // 200,000 lines, many times the backlog the reader keeps ahead of the window.
    InstallScriptedEngine("yes " + std::string(99, 'x') + " | head -n 200000\n" + AwaitFile(r1) + "exit 0");
    g_statusAsked = g_linesSeen = 0;
    StepDriver driver({[&] {
        RunDialog* dialog = OpenRunDialog();
        // The step passes only once every line was handled and the shown status gives the final
        // count, so the status must be asked again after the flood.
        if (!dialog || g_linesSeen < 200000 || dialog->StatusText() != "200000 lines")
            return false;
        WriteFile(r1, "");
        return true;
    }});
    // The context is null and CountStatus supplies the status.
    EXPECT_TRUE(RunEngineCommandInDialog(m_frame, m_command, &CountLine, nullptr, &CountStatus));
    EXPECT_TRUE(driver.Done()) << g_linesSeen << " lines, status asked " << g_statusAsked << " times";
    EXPECT_EQ(g_linesSeen, 200000);
    EXPECT_GE(g_statusAsked, 1);
    // Fewer than 1000 asks for 200,000 lines shows the status is not asked once per line.
    EXPECT_LT(g_statusAsked, 1000);
}

enum class Trigger { CancelButton, CloseBox };

struct CancelCase {
    const char* name;
    Trigger trigger;
    // The code the script exits with after it handles the interrupt.
    int exitAfterInterrupt;
    // The result the run is expected to give.
    bool ok;
};

class RunDialogCancel : public RunDialogTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(RunDialogCancel, InterruptsTheEngineAloneAndWaitsForItsExit)
{
    const CancelCase c = GetParam();
    const std::string release = File("release"), gotInt = File("got-int"), childInt = File("child-int");
    // The engine takes its time after the interrupt: it is busy in a child of its own
    // (which would record an interrupt of its own) and only then handles the signal.
    InstallScriptedEngine("trap 'touch \"" + gotInt + "\"; echo interrupted' INT\necho started\n/bin/sh -c 'trap \"touch " +
                          childInt + "; exit 9\" INT; i=0; while [ ! -e \"" + release +
                          "\" ] && [ $i -lt 100 ]; do echo busy; sleep 0.2; i=$((i+1)); done'\nexit " +
                          std::to_string(c.exitAfterInterrupt));
    size_t linesAtCancel = 0;
    const bool ok = Run(m_command, {
                                       [&] {
                                           if (!Contains(m_recorder.lines, "started"))
                                               return false;
                                           // Remembers the line count, so the next step can wait
                                           // for more "busy" lines.
                                           linesAtCancel = m_recorder.lines.size();
                                           if (c.trigger == Trigger::CancelButton)
                                               PressCancel(OpenRunDialog());
                                           else
                                               PressCloseBox(OpenRunDialog());
                                           return true;
                                       },
                                       // The dialog stays open and goes on reading, tick after
                                       // tick, until the engine is done.
                                       [&] {
                                           // Three more lines show the dialog kept reading after
                                           // the cancel. gotInt must still be absent, because the
                                           // engine is blocked on its child.
                                           if (m_recorder.lines.size() < linesAtCancel + 3)
                                               return false;
                                           RunDialog* dialog = OpenRunDialog();
                                           EXPECT_TRUE(dialog && dialog->IsShown());
                                           EXPECT_FALSE(FileExists(gotInt));
                                           // Releasing ends the child; the engine then runs its
                                           // trap and exits with the case's code.
                                           WriteFile(release, "");
                                           return true;
                                       },
                                   });
    // The result follows the exit code, not the cancel: exit 0 after a cancel still gives true.
    EXPECT_EQ(ok, c.ok);
    EXPECT_TRUE(FileExists(gotInt));
    EXPECT_FALSE(FileExists(childInt)) << "the interrupt reached the engine's own children";
    ASSERT_FALSE(m_recorder.lines.empty());
    // The trap's own output is read before the dialog closes.
    EXPECT_EQ(m_recorder.lines.back(), "interrupted");
}

INSTANTIATE_TEST_SUITE_P(Cases, RunDialogCancel,
                         ::testing::Values(CancelCase{"ButtonThenExitZeroIsOk", Trigger::CancelButton, 0, true},
                                           CancelCase{"ButtonThenExitOne", Trigger::CancelButton, 1, false},
                                           CancelCase{"CloseBoxThenExitZeroIsOk", Trigger::CloseBox, 0, true}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return info.param.name; });

class RunDialogStartFailure : public RunDialogTest, public ::testing::WithParamInterface<Trigger> {};

TEST_P(RunDialogStartFailure, SaysSoAndClosesOnCancel)
{
    // No engine installed in this profile's resource folder.
    const Trigger trigger = GetParam();
    EXPECT_FALSE(Run(m_command, {[&] {
                         RunDialog* dialog = OpenRunDialog();
                         if (!dialog)
                             return false;
                         // After a failed start the dialog shows -1 in place of the command and
                         // has no process id, so a timeout would end the modal loop instead of
                         // killing a process.
                         EXPECT_EQ(dialog->CommandText(), "Failed to start the Tessellor command: -1");
                         EXPECT_EQ(dialog->ProcessId(), -1);
                         if (trigger == Trigger::CancelButton)
                             PressCancel(dialog);
                         else
                             PressCloseBox(dialog);
                         return true;
                     }}));
    // There was no output, so the callback never ran.
    EXPECT_TRUE(m_recorder.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Triggers, RunDialogStartFailure, ::testing::Values(Trigger::CancelButton, Trigger::CloseBox),
                         [](const ::testing::TestParamInfo<Trigger>& info) {
                             return info.param == Trigger::CancelButton ? "CancelButton" : "CloseBox";
                         });

TEST_F(RunDialogTest, TheContextIsTheParentWindowUnlessGiven)
{
    InstallScriptedEngine("echo line");
    g_seenContext = nullptr;
    // No context is passed, so the callback gets the parent window.
    EXPECT_TRUE(RunEngineCommandInDialog(m_frame, m_command, &RecordContext));
    EXPECT_EQ(g_seenContext, static_cast<void*>(m_frame));
}

// A name that is not UTF-8 reaches a byte handler as printed; the text handler gets the
// one decoding, where the stray byte is an escape that a real backslash could also spell.
TEST_F(RunDialogTest, AByteHandlerGetsTheLinesUndecoded)
{
    InstallScriptedEngine("printf 'caf\\351 \\\\351\\n\\tx\\n'");
    g_byteLines.clear();
    EXPECT_TRUE(RunEngineCommandInDialog(m_frame, m_command, &RecordBytes));
    // The byte handler gets the raw byte beside the literal backslash text, and the tab is kept.
    EXPECT_EQ(g_byteLines, (std::vector<std::string>{"caf\351 \\351", "\tx"}));
    EXPECT_TRUE(RunEngineCommandInDialog(m_frame, m_command, &Record, &m_recorder));
    // In the decoded text both parts look the same: the stray byte became a backslash followed by
    // its octal digits.
    EXPECT_EQ(m_recorder.lines, (std::vector<std::string>{"caf\\351 \\351", "\tx"}));
}

}  // namespace
