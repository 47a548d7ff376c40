#pragma once

#include "app/engine_command.h"
#include "platform/child_process.h"

class wxWindow;

// RunEngineCommand for a command whose output is content rather than log lines (the
// file that "cat" prints): the same busy window over `parent`, the same success codes
// (0, 100, 101) and the same error box, but the output comes back as the bytes the
// engine wrote, so blank lines of the file are not lost.
bool RunEngineCommandCapturing(wxWindow* parent, const EngineCommand& command, platform::CapturedRun& run);
