#include "engine/run_engine_command.h"

#include "engine/engine_text.h"
#include "engine/error_box.h"
#include "platform/child_process.h"

#include <wx/app.h>
#include <wx/busyinfo.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/window.h>

namespace {

void AppendLines(const std::string& bytes, wxArrayString& lines)
{
    for (const std::string& line : platform::SplitLines(bytes))
        lines.Add(EngineBytesToText(line));
}

}  // namespace

bool RunEngineCommandCapturing(wxWindow* parent, const EngineCommand& command, platform::CapturedRun& run)
{
    const wxString arguments = wxString::FromUTF8(command.ArgumentText());
    {
        wxBusyCursor busyCursor;
        wxBusyInfo busy(wxBusyInfoFlags().Parent(parent).Text("Running: tessellor " + arguments));
        wxWindowDisabler disabler;
        // The caller is blocked, but the application's timers (scheduler, status bar,
        // an open run dialog's parent) still run and its windows still paint.
        wxEventLoopGuarantor loopExists;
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

bool RunEngineCommand(wxWindow* parent, const EngineCommand& command, wxArrayString& outputLines,
                      wxArrayString& errorLines)
{
    platform::CapturedRun run;
    const bool succeeded = RunEngineCommandCapturing(parent, command, run);
    outputLines.clear();
    errorLines.clear();
    AppendLines(run.output, outputLines);
    AppendLines(run.error, errorLines);
    return succeeded;
}

bool RunEngineCommandInDialog(wxWindow* parent, const EngineCommand& command, EngineLineCallback callback,
                              void* context)
{
    RunDialog dialog(parent, "Tessellor Command Line", command, callback,
                     context ? context : static_cast<void*>(parent));
    return dialog.ShowModal() == wxID_OK;
}

bool ChangeToDirectoryOrShowError(const wxString& path)
{
    if (ChangeToDirectory(path.utf8_string()))
        return true;
    ShowErrorBox(wxString::Format("Failed to set %s as the current working directory", path));
    return false;
}
