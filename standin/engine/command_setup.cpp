/*
 * Handles the opening steps shared by the commands that work on a storage: opening the repository
 * and its storage, taking the lock, reading -r, -threads and -limit-rate, and loading a revision.
 * OpenLockedStorage opens before it locks. Each function logs its own error, so a caller only
 * returns the code it gets.
 */
#include "command_setup.h"

#include "commands.h"
#include "log.h"
#include "repository.h"
#include "snapshot.h"
#include "storage.h"

namespace tessellor {

bool OpenRepositoryStorage(Repository& repository, Storage& storage)
{
    // The storage is opened only when the repository opened.
    return OpenRepository(repository) && OpenStorage(repository.name, repository.storageUrl, storage);
}

int LockStorage(Storage& storage, bool exclusive)
{
    std::string error;
    if (storage.Lock(exclusive, error))
        return kExitOk;
    // An empty error means the wait was interrupted: that is no failure to report.
    if (error.empty())
        return kExitInterrupted;
    Error("STORAGE_LOCK", error);
    return kExitFailed;
}

int OpenLockedStorage(Repository& repository, Storage& storage, bool exclusive)
{
    if (!OpenRepositoryStorage(repository, storage))
        return kExitFailed;
    return LockStorage(storage, exclusive);
}

bool ParseRevisionOption(const CommandLine& command, long long& number)
{
    // When -r is absent, number keeps the value the caller gave it. Revisions 1 to 999999999 are
    // accepted.
    if (command.HasValue("-r") && !ParseNumber(command.Value("-r"), 1, 999999999, number)) {
        Error("COMMAND_LINE", "-r needs a revision number");
        return false;
    }
    return true;
}

bool ParseTransferOptions(const CommandLine& command, long long& threads, long long& rate)
{
    // Absent options leave the caller's defaults in place. A rate of 0 means no limit.
    if (command.HasValue("-threads") && !ParseNumber(command.Value("-threads"), 1, 64, threads)) {
        Error("COMMAND_LINE", "-threads needs a number from 1 to 64");
        return false;
    }
    if (command.HasValue("-limit-rate") && !ParseNumber(command.Value("-limit-rate"), 0, 1000000000, rate)) {
        Error("COMMAND_LINE", "-limit-rate needs a number of kilobytes per second (0 for no limit)");
        return false;
    }
    return true;
}

bool LoadRevisionOrLatest(const Storage& storage, const std::string& snapshotId, long long& number,
                          Revision& revision)
{
    if (number == 0) {
        const auto revisions = storage.Revisions(snapshotId);
        if (revisions.empty()) {
            Error("SNAPSHOT_NOT_FOUND", "No revision of " + snapshotId + " exists yet");
            return false;
        }
        // The last number Revisions lists is taken as the latest, and it is written back so the
        // caller can print it.
        number = revisions.back();
    }
    std::string error;
    // The int cast fits, since -r allows at most 999999999.
    if (!LoadRevision(storage, snapshotId, static_cast<int>(number), revision, error)) {
        Error("SNAPSHOT_NOT_FOUND", error);
        return false;
    }
    return true;
}

}  // namespace tessellor
