#pragma once

#include "cli.h"

#include <string>

namespace tessellor {

struct Repository;
struct Revision;
class Storage;

// The opening steps the commands that work on a storage share. Each logs its own ERROR
// lines, so a command only has to return the exit code it is given.

// The repository in the working directory and its storage, unlocked when encrypted.
bool OpenRepositoryStorage(Repository& repository, Storage& storage);

// Waits for the storage lock (exclusive for prune, shared otherwise). kExitOk once held;
// kExitInterrupted, without an ERROR line, when SIGINT came while waiting; kExitFailed
// with a STORAGE_LOCK ERROR otherwise.
int LockStorage(Storage& storage, bool exclusive);

// OpenRepositoryStorage, then LockStorage, for commands that log nothing in between.
int OpenLockedStorage(Repository& repository, Storage& storage, bool exclusive);

// "-r N" when given (else `number` stays 0). False, with a COMMAND_LINE ERROR, when N is
// not a revision number.
bool ParseRevisionOption(const CommandLine& command, long long& number);

// "-threads N" and "-limit-rate KB/s" when given. False, with a COMMAND_LINE ERROR, when
// either is out of range.
bool ParseTransferOptions(const CommandLine& command, long long& threads, long long& rate);

// Loads revision `number` of `snapshotId`; `number` 0 means the latest one, and is then
// set to its number. False, with a SNAPSHOT_NOT_FOUND ERROR, when there is no such
// revision or it cannot be read.
bool LoadRevisionOrLatest(const Storage& storage, const std::string& snapshotId, long long& number,
                          Revision& revision);

}  // namespace tessellor
