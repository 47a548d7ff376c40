/*
 * Hands a repository's secrets to a caller-supplied writer, first downloading any token-file
 * credentials over HTTPS. StoreRepositorySecrets walks the credentials in map order. For a token
 * key it calls the fetcher, lets TokenDownloadError turn the response into a message or nothing,
 * writes the body with SaveTokenFile and stores the file's path instead of the address. The
 * fetcher and writer are parameters, so the whole path can run without network or password store.
 */
#include "run/repository_secrets.h"

#include "platform/file_util.h"
#include "run/backup_launch_rules.h"

bool IsTokenCredential(const std::string& key)
{
    return key == "gcs_token" || key == "gcd_token" || key == "one_token";
}

std::string TokenFilePath(const std::string& repository, const std::string& key)
{
    // The key is used unchanged as the file name inside the folder RepositoryStateFolder gives.
    return RepositoryStateFolder(repository) + "/" + key;
}

platform::HttpsResponse FetchTokenFile(const std::string& address)
{
    platform::HttpsRequest request;
    request.url = address;
    request.userAgent = "tessellor";
    return platform::HttpsGet(request);
}

std::string TokenDownloadError(const std::string& address, const platform::HttpsResponse& response)
{
    // A transport failure is reported before any status is read, because then no status was
    // received.
    switch (response.outcome) {
    case platform::HttpsResponse::Outcome::ClientInitFailed:
        return "Failed to initialize the https client";
    case platform::HttpsResponse::Outcome::TransferFailed:
        return "Failed to download the token file from " + address + ": " + response.error;
    case platform::HttpsResponse::Outcome::Received:
        break;
    }
    // Any status outside 200..299 counts as a failure even when a body came with it, so 404 gives
    // "...: HTTP status 404".
    if (response.status < 200 || response.status > 299)
        return "Failed to download the token file from " + address + ": HTTP status " +
               std::to_string(response.status);
    return {};
}

bool SaveTokenFile(const std::string& repository, const std::string& key, const std::string& contents,
                   std::string& error)
{
    const std::string path = TokenFilePath(repository, key);
    const std::string openFailure = "Failed to open token file " + path + " for writing";
    // The folder is created owner-only (0700) only when it is missing. An existing folder keeps
    // its mode.
    if (!platform::IsFolder(RepositoryStateFolder(repository)) &&
        !platform::MakeFolders(RepositoryStateFolder(repository), nullptr, 0700)) {
        error = openFailure;
        return false;
    }

    // Written beside the old file and renamed over it, so a full disk leaves the previous
    // token in place rather than half a new one.
    platform::WriteFailure failure = platform::WriteFailure::None;
    if (!platform::WriteFileAtomically(path, contents, nullptr, 0600, &failure)) {
        // Only a failure to create the file reads as an open failure. Any later write or rename
        // failure gets the save message.
        error = failure == platform::WriteFailure::Create ? openFailure
                                                          : "Failed to save the downloaded token file to " + path;
        return false;
    }
    return true;
}

bool StoreRepositorySecrets(const std::string& storageName, const std::string& encryptPassword,
                            const std::map<std::string, std::string>& credentials, const std::string& repository,
                            std::string& error, const SecretWriter& storeSecret, const TokenFetcher& fetch)
{
    // The password is written first, so it stays stored even when a later token fails.
    storeSecret(storageName, "password", encryptPassword);
    for (const auto& [key, value] : credentials) {
        if (!IsTokenCredential(key)) {
            storeSecret(storageName, key, value);
            continue;
        }
        const platform::HttpsResponse response = fetch(value);
        // Assigned for every token, which leaves `error` empty after a good download. The loop
        // returns at the first failure, so only that message survives.
        error = TokenDownloadError(value, response);
        if (!error.empty())
            return false;
        if (!SaveTokenFile(repository, key, response.body, error))
            return false;
        // For a token key the stored secret is the local file path, not the address that was
        // downloaded.
        storeSecret(storageName, key, TokenFilePath(repository, key));
    }
    return true;
}
