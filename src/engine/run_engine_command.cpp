/*
 * Runs engine commands either to their end behind a busy window or inside the modal RunDialog, and
 * reports folder and exit failures in error boxes. RunEngineCommand calls
 * RunEngineCommandCapturing, which calls RunEngineCommandBusy, so all three share the busy run,
 * the success test and the error box; they differ only in how the result is handed back. The
 * folder helpers are called before a run, so a missing folder is reported before the engine
 * starts.
 */
#include "engine/run_engine_command.h"

#include "engine/engine_failures.h"
#include "engine/engine_text.h"
#include "engine/error_box.h"
#include "platform/child_process.h"
#include "widgets/modal_dialogs.h"

#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace {

// Blank lines of the output are part of what the engine printed and are kept; a blank
// line on standard error says nothing.
void AppendLines(const std::string& bytes, wxArrayString& lines, bool keepBlankLines)
{
    // platform::SplitLines decides through keepBlankLines whether blank lines survive, and
    // EngineBytesToText turns each line into text before it becomes a wxString.
    for (const std::string& line : platform::SplitLines(bytes, keepBlankLines))
        lines.Add(wxString::FromUTF8(EngineBytesToText(line)));
}

}  // namespace

platform::CapturedRun RunEngineCommandBusy(wxWindow* parent, const EngineCommand& command)
{
    const wxString arguments = wxString::FromUTF8(command.ArgumentText());
    platform::CapturedRun run;
    {
        // These guards live only in this block, so the cursor, the busy window, the disabled
        // windows and the nested-wait state are all undone before the result is returned.
        wxBusyCursor busyCursor;
        wxBusyInfo busy(wxBusyInfoFlags().Parent(parent).Text("Running: tessellor " + arguments));
        wxWindowDisabler disabler;
        NestedWait nested;
        // The caller is blocked, but the application's timers (scheduler, status bar,
        // an open run dialog's parent) still run and its windows still paint.
        wxEventLoopGuarantor loopExists;
        // RunAndCapture is given this lambda as its wait callback. Yielding for every event
        // category except user input lets timers and painting run while clicks and keys wait.
        run = platform::RunAndCapture(command.Argv(), command.Folder(), [] {
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
                loop->YieldFor(wxEVT_CATEGORY_ALL & ~wxEVT_CATEGORY_USER_INPUT);
        });
    }
    return run;
}

bool RunEngineCommandCapturing(wxWindow* parent, const EngineCommand& command, platform::CapturedRun& run)
{
    // The error box is shown here on failure, but run still holds what was captured, so callers
    // can read it either way.
    run = RunEngineCommandBusy(parent, command);
    if (EngineExitSucceeded(run.exitCode))
        return true;
    // The folder was checked before; it may still have gone in between.
    if (run.startFailure == platform::ChildProcess::StartFailure::Folder)
        ShowFolderError(wxString::FromUTF8(command.Folder()));
    else
        ShowErrorBox(wxString::FromUTF8(EngineFailureText(command, run.exitCode)));
    return false;
}

bool RunEngineCommand(wxWindow* parent, const EngineCommand& command, wxArrayString& outputLines,
                      wxArrayString& errorLines)
{
    platform::CapturedRun run;
    const bool succeeded = RunEngineCommandCapturing(parent, command, run);
    // The arrays are cleared only after the run, so their old contents are dropped even on
    // failure, and both are refilled whatever succeeded says.
    outputLines.clear();
    errorLines.clear();
    AppendLines(run.output, outputLines, true);
    AppendLines(run.error, errorLines, false);
    return succeeded;
}

bool RunEngineCommandInDialog(wxWindow* parent, const EngineCommand& command, EngineLineCallback callback,
                              void* context)
{
    // A null context is replaced by the parent window, which the callback then receives.
    RunDialog dialog(parent, "Tessellor Command Line", command, callback,
                     context ? context : static_cast<void*>(parent));
    return dialog.ShowModal() == wxID_OK;
}

bool RunEngineCommandInDialog(wxWindow* parent, const EngineCommand& command, EngineByteLineCallback callback,
                              void* context, EngineStatusCallback statusOf)
{
    RunDialog dialog(parent, "Tessellor Command Line", command, callback,
                     context ? context : static_cast<void*>(parent), statusOf);
    return dialog.ShowModal() == wxID_OK;
}

void ShowFolderError(const wxString& path)
{
    ShowErrorBox(wxString::FromUTF8(FolderFailureText(path.utf8_string())));
}

bool CheckFolderOrShowError(const wxString& path)
{
    if (platform::IsUsableWorkingFolder(path.utf8_string()))
        return true;
    ShowFolderError(path);
    return false;
}
