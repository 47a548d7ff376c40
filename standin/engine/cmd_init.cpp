// init: ties the working directory to a storage and a snapshot id, creating the storage
// when the location is still empty.
#include "commands.h"
#include "log.h"
#include "repository.h"
#include "storage.h"

namespace tessellor {

int RunInit(const CommandLine& command)
{
    Repository repository;
    // The name is read before its presence is checked. An absent -storage-name is rejected by the
    // HasValue test below.
    repository.name = command.Value("-storage-name");
    repository.id = command.arguments.at(0);
    repository.storageUrl = command.arguments.at(1);
    std::string error;
    // The option must be present and its value must pass ValidStorageName.
    if (!command.HasValue("-storage-name") || !ValidStorageName(repository.name)) {
        Error("COMMAND_LINE", "init needs -storage-name with a name of letters, digits, '_', '-' or '.'");
        return kExitUsage;
    }
    if (!Storage::ValidSnapshotId(repository.id)) {
        Error("COMMAND_LINE", "Invalid snapshot id '" + repository.id +
                                  "': it must not be empty, start with '.', or hold '/' or control characters");
        return kExitUsage;
    }
    std::string path;
    if (!Storage::PathFromUrl(repository.storageUrl, path, error)) {
        Error("STORAGE_OPEN", error);
        return kExitFailed;
    }
    if (!CurrentFolder(repository.root, error)) {
        Error("REPOSITORY_OPEN", error);
        return kExitFailed;
    }
    // The trailing '/' keeps sibling paths apart. With root /home/a/repo, the path
    // /home/a/repo/store is refused, but /home/a/repo2 is allowed because its next character is
    // '2', not '/'.
    if (path == repository.root || path.compare(0, repository.root.size() + 1, repository.root + "/") == 0) {
        // A storage inside the repository would be backed up into itself.
        Error("STORAGE_OPEN", "The storage " + path + " must not lie inside the repository " + repository.root);
        return kExitFailed;
    }

    // A non-empty error means the lookup itself failed. An empty password with no error means no
    // secret is stored, which is acceptable for an unencrypted storage.
    const std::string password = LookupStorageSecret(repository.name, "password", error);
    if (!error.empty()) {
        Error("STORAGE_PASSWORD", error);
        return kExitFailed;
    }
    // A stored password alone turns encryption on for a new storage, even without -e.
    const bool wantEncryption = command.Has("-e") || !password.empty();
    if (!Storage::IsInitialized(path)) {
        // This branch is reachable only through -e, since a non-empty password would pass the
        // test.
        if (wantEncryption && password.empty()) {
            Error("STORAGE_PASSWORD", "No password is stored for " + repository.name +
                                          " (Secret Service: service tessellor, account " + repository.name +
                                          "_password); it is needed to encrypt the storage");
            return kExitFailed;
        }
        // An empty password string is passed when encryption is not wanted.
        if (!Storage::Create(path, wantEncryption ? password : std::string(), error)) {
            Error("STORAGE_CREATE", error);
            return kExitFailed;
        }
        Info("STORAGE_CREATED", "Initialized the storage at " + repository.storageUrl +
                                    (wantEncryption ? " (encrypted)" : " (not encrypted)"));
    } else {
        // For an existing storage, OpenStorage must succeed before anything is written. Only an
        // explicit -e is compared with the storage's encryption; a stored password against an
        // unencrypted storage is not refused here.
        Storage storage;
        if (!OpenStorage(repository.name, repository.storageUrl, storage))
            return kExitFailed;
        if (command.Has("-e") && !storage.Encrypted()) {
            Error("STORAGE_OPEN", "The storage " + repository.storageUrl +
                                      " was initialized without encryption; it cannot be used encrypted");
            return kExitFailed;
        }
        Info("STORAGE_EXISTS", "The storage at " + repository.storageUrl + " is already initialized");
    }
    // The preferences are written only after the storage has been created or opened, so a failure
    // above leaves the working directory untouched.
    if (!WritePreferences(repository, error)) {
        Error("REPOSITORY_INIT", error);
        return kExitFailed;
    }
    Info("REPOSITORY_SET", "The repository " + repository.root + " will be backed up to " + repository.storageUrl +
                               " with the snapshot id " + repository.id);
    return kExitOk;
}

}  // namespace tessellor
