/*
 * Judges an engine command's exit code and builds the failure texts shown when the engine or its
 * working folder fails.
 */
#include "engine/engine_failures.h"

bool EngineExitSucceeded(int exitCode)
{
    return exitCode == 0 || exitCode == 100 || exitCode == 101;
}

std::string EngineFailureText(const EngineCommand& command, int exitCode)
{
    return "tessellor " + command.ArgumentText() + "\nerror code: " + std::to_string(exitCode);
}

std::string FolderFailureText(const std::string& folder)
{
    return "Failed to set " + folder + " as the current working directory";
}
