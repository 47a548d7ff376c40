// tessellor: the backup engine that MERIDOX drives as a child process.
#include "commands.h"
#include "log.h"
#include "progress.h"

#include <cstdio>
#include <cstdlib>

using namespace tessellor;

namespace tessellor {

// The engine's clock in Unix seconds; TESSELLOR_NOW replaces it when ParseNumber accepts the value
// within the given bounds, otherwise the system time is used.
long long Now()
{
    if (const char* fake = std::getenv("TESSELLOR_NOW")) {
        long long value = 0;
        if (ParseNumber(fake, 0, 4102444800LL, value))
            return value;
    }
    return static_cast<long long>(std::time(nullptr));
}

}  // namespace tessellor

int main(int argc, char** argv)
{
    static char outputBuffer[1 << 16];
    // Full buffering with a 64 KiB buffer, set before any output as setvbuf requires; Log flushes
    // per line, while LogBulk lines wait for the buffer to fill or for FlushOutput.
    std::setvbuf(stdout, outputBuffer, _IOFBF, sizeof outputBuffer);
    InstallInterruptHandler();

    CommandLine command;
    std::string error;
    if (!ParseCommandLine(argc, argv, command, error)) {
        Error("COMMAND_LINE", error);
        return kExitUsage;
    }
    SetDebugOutput(command.debug);
    if (command.command.empty()) {
        PrintUsage();
        return kExitOk;
    }

    struct Handler {
        const char* name;
        int (*run)(const CommandLine&);
    };
    static const Handler handlers[] = {
        {"init", RunInit}, {"backup", RunBackup}, {"restore", RunRestore}, {"list", RunList},
        {"cat", RunCat},   {"check", RunCheck},   {"prune", RunPrune},
    };
    // A command name matching no handler leaves the exit code at kExitOk.
    int code = kExitOk;
    for (const auto& handler : handlers)
        if (command.command == handler.name)
            code = handler.run(command);
    FlushOutput();
    return code;
}
