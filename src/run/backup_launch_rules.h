#pragma once

#include "core/engine_command.h"
#include "core/job.h"

#include <string>

// The decisions of a backup launch that need no window: names and identifiers derived
// from the account and the job, the state of the repository's configuration file, and
// the engine commands of a run (init, backup, check, prune). Texts are UTF-8.

// "gui" followed by the job key: the storage's name in the engine's init command and the
// prefix of the job's entries in the password store.
std::string StorageName(const std::string& jobKey);

// The machine's host name as the system reports it (not cut); empty when unknown.
std::string MachineHostName();

// The folder part of a snapshot identifier: the repository's last component (trailing
// slashes ignored; for a path without one, its first character) with every non-ASCII
// character, "_", blank, ",", "\", "&", "/" and control character removed; the job key
// when nothing is left. "/" and control characters can never name a snapshot, so the root
// folder gets the job key rather than an identifier the engine refuses.
std::string SnapshotFolderPart(const std::string& repository, const std::string& jobKey);

// "<username>-<host up to its first dot>-job<key>-<folder part>" with every blank and
// comma removed, e.g. u1-h1-job4-MyFiles for "My Files", key 4, u1, h1.local.
std::string SnapshotIdentifier(const std::string& username, const std::string& hostName, const std::string& jobKey,
                               const std::string& repository);

// Why the folder cannot be backed up now, or empty when it can: it does not exist (or is
// not a folder), it cannot be read, or it holds nothing besides the engine's own
// ".tessellor" (the empty mount point of a drive that is not there looks like that).
std::string SourceFolderProblem(const std::string& folder);

// "<repository>/.tessellor": the engine's folder in the repository.
std::string RepositoryStateFolder(const std::string& repository);
// "<repository>/.tessellor/preferences": the configuration the engine's init writes.
std::string RepositoryConfigPath(const std::string& repository);

// Whether the repository is set up for the account's storage, read from its
// configuration file (a JSON array whose first element names the storage in "storage").
enum class RepositoryConfigStatus {
    Current,    // it names exactly this storage: no init needed
    NeedsInit,  // there is none, or an outdated one was removed
    Failed,     // `message` says why; nothing may run
};
struct RepositoryConfigCheck {
    RepositoryConfigStatus status = RepositoryConfigStatus::Failed;
    std::string message;
};

// Reads the configuration file and removes it when it names another storage (or none),
// so the init that follows writes a fresh one. Failure texts: "Failed to open the backup
// configuration file <path>", "Failed to parse the backup configuration file <path>" (not
// JSON, not an array, an empty array), "Failed to remove the outdated backup
// configuration file <path>".
RepositoryConfigCheck CheckRepositoryConfig(const std::string& repository, const std::string& storageURL);

// init -storage-name gui<key> -e <snapshot id> <storage URL>
EngineCommand InitCommand(const std::string& jobKey, const std::string& snapshotId, const std::string& storageURL);
// backup -stats [-threads N (N >= 2)] [-limit-rate KB/s (> 0)] [-vss [-vss-timeout S (not 0)]],
// in the job's repository.
EngineCommand BackupCommand(const Job& job);
// check -r <revision>
EngineCommand CheckCommand(int revision);
// prune -a -keep 0:<age1> [-keep <interval2>:<age2>] [-keep <interval3>:<age3>]; the
// second and third rules only when both of their numbers are not 0. In the job's
// repository.
EngineCommand PruneCommand(const Job& job);

// "Command: tessellor " and the command's argument text, as the log view shows it. The
// check command keeps its familiar look with two blanks before "check".
std::string CommandLogText(const EngineCommand& command);
