#pragma once

#include "core/engine_command.h"
#include "engine/engine_failures.h"
#include "engine/run_dialog.h"
#include "platform/child_process.h"

#include <wx/arrstr.h>

class wxWindow;

// Runs a short engine command to its end (repository initialisation, listing revisions,
// printing one file). A busy window says "Running: tessellor <arguments>" over `parent`
// and the application's windows are disabled meanwhile; timers and painting go on, user
// input does not. The engine's standard output and standard error come back as lines
// (blank lines kept on standard output and left out on standard error, a last line
// without newline kept), decoded as engine text. Exit codes 0, 100 and 101 count as success. Any other code, or -1 when the
// engine could not be started, shows the error box "tessellor <arguments>\nerror code: N"
// and returns false; the captured lines are filled in both cases.
// The engine runs in the command's folder: CheckFolderOrShowError first.
bool RunEngineCommand(wxWindow* parent, const EngineCommand& command, wxArrayString& outputLines,
                      wxArrayString& errorLines);

// The run itself, with the busy window, and nothing shown afterwards: the caller judges
// the result (EngineExitSucceeded, EngineFailureText in engine_failures.h).
platform::CapturedRun RunEngineCommandBusy(wxWindow* parent, const EngineCommand& command);

// The same run for a command whose output is content rather than log lines (the file that
// "cat" prints): same busy window, success codes and error box, but the output comes back
// as the bytes the engine wrote, so blank lines of the file are not lost.
bool RunEngineCommandCapturing(wxWindow* parent, const EngineCommand& command, platform::CapturedRun& run);

// Runs a longer engine command in the modal RunDialog titled "Tessellor Command Line" over
// `parent`: every output line goes to `callback` with `context` (the parent window itself
// when `context` is null; pass `this` of your own dialog class to get it back without a
// cast through wxWindow). True only when the engine exited with code 0; false when it
// failed, was cancelled or could not be started.
bool RunEngineCommandInDialog(wxWindow* parent, const EngineCommand& command, EngineLineCallback callback,
                              void* context = nullptr);
// The same with the lines as the bytes the engine printed; with `statusOf`, the status
// shown is asked of it (see EngineStatusCallback) rather than set by the lines.
bool RunEngineCommandInDialog(wxWindow* parent, const EngineCommand& command, EngineByteLineCallback callback,
                              void* context = nullptr, EngineStatusCallback statusOf = nullptr);

// Whether the folder can be an engine's working folder; when not, the error box "Failed
// to set <path> as the current working directory". What every caller does before an
// engine command in a repository, so the user learns of a missing folder before anything
// starts.
bool CheckFolderOrShowError(const wxString& path);
// The error box "Failed to set <path> as the current working directory".
void ShowFolderError(const wxString& path);
