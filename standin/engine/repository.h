#pragma once

#include "storage.h"

#include <string>

namespace tessellor {

// The repository is the working directory; its .tessellor/preferences (written by init)
// names the storage and the snapshot id:
//   [ { "name": "gui3", "id": "u1-h1-job3-Docs", "storage": "file:///backups/u1" } ]
struct Repository {
    std::string root;  // absolute path of the working directory
    std::string name;  // storage name: prefix of the secrets in the password store
    std::string id;    // snapshot id
    std::string storageUrl;
};

std::string PreferencesPath(const std::string& root);
bool CurrentFolder(std::string& path, std::string& error);

// Reads the repository in the working directory; logs an ERROR and returns false when
// that is not possible.
bool OpenRepository(Repository& repository);
bool WritePreferences(const Repository& repository, std::string& error);

// The storage's secret `key` of the storage `name` from the password store (account
// name + "_" + key). Empty when there is none; `error` set when the store is unreachable.
std::string LookupStorageSecret(const std::string& name, const std::string& key, std::string& error);

// Opens and, when encrypted, unlocks the storage at `url` with the password stored for
// `name`. Logs an ERROR (missing storage, wrong or missing password) and returns false on
// failure.
bool OpenStorage(const std::string& name, const std::string& url, Storage& storage);

bool ValidStorageName(const std::string& name);

}  // namespace tessellor
