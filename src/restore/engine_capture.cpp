/*
 * Runs an engine command while a busy window covers the parent and user input is held back, and
 * shows an error box for any exit code other than 0, 100 or 101.
 */
#include "restore/engine_capture.h"

#include "engine/error_box.h"

#include <wx/busyinfo.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/window.h>

bool RunEngineCommandCapturing(wxWindow* parent, const EngineCommand& command, platform::CapturedRun& run)
{
    const wxString arguments = wxString::FromUTF8(command.ArgumentText());
    {
        // The block ends before the error box, so the busy cursor, busy window and window disabler
        // are gone by the time it appears.
        wxBusyCursor busyCursor;
        wxBusyInfo busy(wxBusyInfoFlags().Parent(parent).Text("Running: tessellor " + arguments));
        wxWindowDisabler disabler;
        // Timers and painting go on while the engine runs; user input waits.
        wxEventLoopGuarantor loopExists;
        // YieldFor needs an active loop, which the guarantor above provides even before the main
        // loop runs.
        run = platform::RunAndCapture(command.Argv(), [] {
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
                loop->YieldFor(wxEVT_CATEGORY_ALL & ~wxEVT_CATEGORY_USER_INPUT);
        });
    }
    if (run.exitCode == 0 || run.exitCode == 100 || run.exitCode == 101)
        return true;
    ShowErrorBox(wxString::Format("tessellor %s\nerror code: %d", arguments, run.exitCode));
    return false;
}
