#include "core/service_account_writer.h"

namespace {
ServiceAccount g_account;
}

namespace CurrentAccount {

void Replace(const ServiceAccount& account) { g_account = account; }
void ReplaceCredentials(const std::map<std::string, std::string>& credentials) { g_account.credentials = credentials; }

std::string Username() { return g_account.username; }
std::string Password() { return g_account.password; }
std::string StorageURL() { return g_account.storageURL; }
std::map<std::string, std::string> Credentials() { return g_account.credentials; }
std::string EncryptPassword() { return g_account.encryptPassword; }
int64_t AvailableQuota() { return g_account.availableQuota; }
ServiceDefaults Defaults() { return g_account.defaults; }

int32_t Frequency() { return g_account.defaults.frequency; }
std::string EmailServer() { return g_account.defaults.emailServer; }
int32_t EmailPort() { return g_account.defaults.emailPort; }
std::string EmailUsername() { return g_account.defaults.emailUsername; }
std::string EmailPassword() { return g_account.defaults.emailPassword; }
std::string EmailFrom() { return g_account.defaults.emailFrom; }
std::string EmailTo() { return g_account.defaults.emailTo; }
std::string EmailSubject() { return g_account.defaults.emailSubject; }
int32_t PruneOlderThan() { return g_account.defaults.pruneOlderThan; }

}  // namespace CurrentAccount
