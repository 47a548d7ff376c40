#pragma once

#include <cstdint>
#include <map>
#include <string>

// Default job settings that the service hands out with the account.
struct ServiceDefaults {
    int32_t frequency = 0;  // seconds
    std::string emailServer;
    int32_t emailPort = 0;
    std::string emailUsername;
    std::string emailPassword;
    std::string emailFrom;
    std::string emailTo;
    std::string emailSubject;
    int32_t pruneOlderThan = 0;  // days
};

// The signed-in service account. One record for the whole process, empty until the
// first successful sign-in; only the sign-in request writes it.
struct ServiceAccount {
    std::string username;
    std::string password;
    std::string storageURL;
    std::map<std::string, std::string> credentials;  // engine credential key -> secret
    std::string encryptPassword;
    int64_t availableQuota = 0;
    ServiceDefaults defaults;
};

// Read access: each accessor returns a copy of the current value.
namespace CurrentAccount {
// The whole record at one moment (the fields read one by one could come from two
// sign-ins).
ServiceAccount Snapshot();
std::string Username();
std::string Password();
std::string StorageURL();
std::map<std::string, std::string> Credentials();
std::string EncryptPassword();
int64_t AvailableQuota();
ServiceDefaults Defaults();

int32_t Frequency();
std::string EmailServer();
int32_t EmailPort();
std::string EmailUsername();
std::string EmailPassword();
std::string EmailFrom();
std::string EmailTo();
std::string EmailSubject();
int32_t PruneOlderThan();
}  // namespace CurrentAccount
