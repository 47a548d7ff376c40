#pragma once

#include "platform/https_client.h"

#include <functional>
#include <map>
#include <string>

// Hands the account's storage secrets to the engine before a repository is initialised:
// the engine reads them from the password store under "gui<key>_<name>". Three credential
// keys hold the HTTPS address of a token file instead of a secret; the file is downloaded
// into the repository's ".tessellor" folder and its path stored in their place.

// "gcs_token", "gcd_token" and "one_token".
bool IsTokenCredential(const std::string& key);

// "<repository>/.tessellor/<key>".
std::string TokenFilePath(const std::string& repository, const std::string& key);

// A GET of a token file's address (user agent "tessellor", certificate verified).
using TokenFetcher = std::function<platform::HttpsResponse(const std::string& address)>;
platform::HttpsResponse FetchTokenFile(const std::string& address);

// The message for a token download that brought no token file, or empty when `response`
// holds one: "Failed to initialize the https client", or "Failed to download the token
// file from <address>: <reason>" for a failed transfer and for an answer with a status
// other than 2xx (an error page is not a token file: "HTTP status 404"). The address is
// shown as it is; the reason never repeats it.
std::string TokenDownloadError(const std::string& address, const platform::HttpsResponse& response);

// Writes a downloaded token file, creating the ".tessellor" folder when the repository
// has none yet (a first init creates it only after the secrets are in place). The file is
// replaced whole and readable by the owner only. On failure `error` is "Failed to open
// token file <path> for writing" or "Failed to save the downloaded token file to <path>".
bool SaveTokenFile(const std::string& repository, const std::string& key, const std::string& contents,
                   std::string& error);

// Where the secrets go: StorePassword(prefix, name, secret) of the settings.
using SecretWriter = std::function<void(const std::string& prefix, const std::string& name, const std::string& secret)>;

// Stores the encryption password as "password", then every credential in ascending key
// order: the value itself, or for a token key the downloaded file's path. Stops at the
// first token that cannot be fetched or saved, with the message in `error`; what was
// stored before stays.
bool StoreRepositorySecrets(const std::string& storageName, const std::string& encryptPassword,
                            const std::map<std::string, std::string>& credentials, const std::string& repository,
                            std::string& error, const SecretWriter& storeSecret,
                            const TokenFetcher& fetch = FetchTokenFile);
