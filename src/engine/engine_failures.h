#pragma once

#include "core/engine_command.h"

#include <string>

// How a short engine command's end is judged and told, the same for every caller.

// Exit codes 0, 100 and 101 count as success.
bool EngineExitSucceeded(int exitCode);
// "tessellor <arguments>\nerror code: <code>"; -1 when the engine could not be started.
std::string EngineFailureText(const EngineCommand& command, int exitCode);
// "Failed to set <folder> as the current working directory": the folder an engine would
// run in does not exist or cannot be entered.
std::string FolderFailureText(const std::string& folder);
