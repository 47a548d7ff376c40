/*
 * Locates the repository in the working directory, reads and writes its .tessellor/preferences
 * JSON, and opens the named storage, unlocking it with a password from the password store when it
 * is encrypted. OpenRepository and OpenStorage log their own ERROR lines and return false; the
 * other helpers hand errors back through an `error` argument.
 */
#include "repository.h"

#include "log.h"
#include "platform/file_util.h"
#include "platform/password_store.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace tessellor {

std::string PreferencesPath(const std::string& root)
{
    return root + "/.tessellor/preferences";
}

bool CurrentFolder(std::string& path, std::string& error)
{
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) {
        error = std::string("Cannot determine the working directory: ") + std::strerror(errno);
        return false;
    }
    path = buffer;
    return true;
}

bool ValidStorageName(const std::string& name)
{
    // A name is 1 to 100 characters from letters, digits, '_', '-' and '.'; isalnum gets the byte
    // as unsigned char because a negative char value is undefined for it.
    if (name.empty() || name.size() > 100)
        return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

bool OpenRepository(Repository& repository)
{
    std::string error;
    if (!CurrentFolder(repository.root, error)) {
        Error("REPOSITORY_OPEN", error);
        return false;
    }
    const std::string path = PreferencesPath(repository.root);
    std::string text, why;
    if (!platform::ReadWholeFile(path, text, &why)) {
        if (errno == ENOENT)
            Error("REPOSITORY_OPEN", "The repository " + repository.root +
                                         " has not been initialized (" + path + " is missing); run init first");
        else
            Error("REPOSITORY_OPEN", "Cannot read the repository preferences: " + why);
        return false;
    }
    // Parsing with exceptions off marks bad JSON as discarded; missing keys or wrong types then
    // throw from at() and get(), and all land in the same catch. Only the first array element is
    // read.
    const nlohmann::json prefs = nlohmann::json::parse(text, nullptr, false);
    try {
        if (prefs.is_discarded() || !prefs.is_array() || prefs.empty())
            throw std::runtime_error("not a JSON array");
        const auto& first = prefs.at(0);
        repository.name = first.at("name").get<std::string>();
        repository.id = first.at("id").get<std::string>();
        repository.storageUrl = first.at("storage").get<std::string>();
    } catch (const std::exception&) {
        Error("REPOSITORY_OPEN", "The repository preferences " + path + " are damaged; run init again");
        return false;
    }
    // Checked after parsing, so a well-formed file holding an unusable name or id still fails.
    if (!ValidStorageName(repository.name) || !Storage::ValidSnapshotId(repository.id)) {
        Error("REPOSITORY_OPEN", "The repository preferences " + path + " hold an invalid name or id");
        return false;
    }
    Debug("REPOSITORY_SET", "Repository set to " + repository.root);
    return true;
}

bool WritePreferences(const Repository& repository, std::string& error)
{
    const std::string folder = repository.root + "/.tessellor";
    std::string why;
    // Folder 0700 and file 0600 leave the preferences to the owner alone; the file goes through
    // WriteFileAtomically.
    if (!platform::MakeFolders(folder, &why, 0700)) {
        error = "Cannot create " + folder + ": " + why;
        return false;
    }
    const nlohmann::json prefs = nlohmann::json::array(
        {{{"name", repository.name}, {"id", repository.id}, {"storage", repository.storageUrl}}});
    if (!platform::WriteFileAtomically(PreferencesPath(repository.root), prefs.dump(4) + "\n", &why, 0600)) {
        error = "Cannot write the repository preferences: " + why;
        return false;
    }
    return true;
}

std::string LookupStorageSecret(const std::string& name, const std::string& key, std::string& error)
{
    std::string why;
    std::string secret = platform::PasswordStore::Lookup(name + "_" + key, &why);
    // An empty result with no error means no secret is stored; callers check `error` before
    // treating the empty string as missing.
    if (!why.empty())
        error = "Cannot read the secret " + name + "_" + key + " from the Secret Service: " + why;
    return secret;
}

bool OpenStorage(const std::string& name, const std::string& url, Storage& storage)
{
    std::string path, error;
    // Open runs only when the URL converts to a path; either failure leaves its text in `error`.
    if (!Storage::PathFromUrl(url, path, error) || !storage.Open(path, error)) {
        Error("STORAGE_OPEN", error);
        return false;
    }
    // An unencrypted storage needs no password and is ready after Open.
    if (!storage.Encrypted())
        return true;
    const std::string password = LookupStorageSecret(name, "password", error);
    if (!error.empty()) {
        Error("STORAGE_PASSWORD", error);
        return false;
    }
    if (password.empty()) {
        Error("STORAGE_PASSWORD", "The storage " + url + " is encrypted, but no password is stored for " + name +
                                      " (Secret Service: service tessellor, account " + name + "_password)");
        return false;
    }
    switch (storage.Unlock(password, error)) {
    case Storage::UnlockResult::Ok:
        return true;
    case Storage::UnlockResult::WrongPassword:
        Error("STORAGE_PASSWORD", "Wrong password for the storage " + url + " (the password stored as " + name +
                                      "_password does not unlock it)");
        return false;
    case Storage::UnlockResult::Failed:
        // Failed, unlike WrongPassword, is reported with Unlock's own error text under
        // STORAGE_OPEN.
        break;
    }
    Error("STORAGE_OPEN", error);
    return false;
}

}  // namespace tessellor
