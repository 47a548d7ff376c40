/*
 * Keeps the process-wide account in one record guarded by one mutex. Every writer and reader takes
 * the lock and copies in or out, so no caller holds a reference into the record while a sign-in
 * replaces it. Read and ReadDefault take a member pointer, which turns each accessor below into a
 * one-line copy of a single field under the lock.
 */
#include "core/service_account_writer.h"

#include <mutex>

namespace {
// Signing in may run on a thread of its own while the windows read the record.
std::mutex g_lock;
ServiceAccount g_account;

// Each call locks on its own, so two accessor calls in a row may fall on either side of a Replace.
template <typename Field>
Field Read(Field ServiceAccount::*field)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_account.*field;
}

// Reaches one level deeper, into the defaults member, so a single ServiceDefaults field is copied
// without copying the whole defaults struct.
template <typename Field>
Field ReadDefault(Field ServiceDefaults::*field)
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_account.defaults.*field;
}
}  // namespace

namespace CurrentAccount {

void Replace(const ServiceAccount& account)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_account = account;
}

// Only the credential map changes; username, password and defaults stay as the previous Replace
// left them until the next full Replace.
void ReplaceCredentials(const std::map<std::string, std::string>& credentials)
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_account.credentials = credentials;
}

ServiceAccount Snapshot()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_account;
}

std::string Username() { return Read(&ServiceAccount::username); }
std::string Password() { return Read(&ServiceAccount::password); }
std::string StorageURL() { return Read(&ServiceAccount::storageURL); }
std::map<std::string, std::string> Credentials() { return Read(&ServiceAccount::credentials); }
std::string EncryptPassword() { return Read(&ServiceAccount::encryptPassword); }
int64_t AvailableQuota() { return Read(&ServiceAccount::availableQuota); }
ServiceDefaults Defaults() { return Read(&ServiceAccount::defaults); }

int32_t Frequency() { return ReadDefault(&ServiceDefaults::frequency); }
std::string EmailServer() { return ReadDefault(&ServiceDefaults::emailServer); }
int32_t EmailPort() { return ReadDefault(&ServiceDefaults::emailPort); }
std::string EmailUsername() { return ReadDefault(&ServiceDefaults::emailUsername); }
std::string EmailPassword() { return ReadDefault(&ServiceDefaults::emailPassword); }
std::string EmailFrom() { return ReadDefault(&ServiceDefaults::emailFrom); }
std::string EmailTo() { return ReadDefault(&ServiceDefaults::emailTo); }
std::string EmailSubject() { return ReadDefault(&ServiceDefaults::emailSubject); }
int32_t PruneOlderThan() { return ReadDefault(&ServiceDefaults::pruneOlderThan); }

}  // namespace CurrentAccount
