#pragma once

#include "cli.h"

namespace tessellor {

// Exit codes: 0 success; 1 interrupted (SIGINT), with no ERROR line; 2 a command line
// the engine does not accept; 3 the operation failed (with ERROR lines saying why).
enum ExitCode { kExitOk = 0, kExitInterrupted = 1, kExitUsage = 2, kExitFailed = 3 };

int RunInit(const CommandLine& command);
int RunBackup(const CommandLine& command);
int RunRestore(const CommandLine& command);
int RunList(const CommandLine& command);
int RunCat(const CommandLine& command);
int RunCheck(const CommandLine& command);
int RunPrune(const CommandLine& command);

// "now" in seconds since the epoch. $TESSELLOR_NOW, when set, replaces the clock so that
// tests can make revisions of past dates and prune them.
long long Now();

}  // namespace tessellor
