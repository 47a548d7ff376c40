#include "core/settings.h"

#include "platform/password_store.h"
#include "platform/preferences_store.h"
#include "platform/resource_path.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<platform::PreferencesStore> g_store;
std::function<void(const std::string&)> g_messageHandler;
std::vector<std::string> g_pendingMessages;
bool g_verbose = false;

void Report(const std::string& message)
{
    if (g_messageHandler)
        g_messageHandler(message);
    else
        g_pendingMessages.push_back(message);
}

}  // namespace

platform::PreferencesStore& ReloadPreferences()
{
    g_store = std::make_unique<platform::PreferencesStore>(platform::PreferencesStore::DefaultPath());
    std::string notice;
    if (!g_store->Load(&notice) && !notice.empty())
        Report(notice);
    return *g_store;
}

platform::PreferencesStore& Preferences()
{
    return g_store ? *g_store : ReloadPreferences();
}

void SetSettingsMessageHandler(std::function<void(const std::string&)> handler)
{
    g_messageHandler = std::move(handler);
    if (!g_messageHandler)
        return;
    auto pending = std::move(g_pendingMessages);
    g_pendingMessages.clear();
    for (const auto& message : pending)
        g_messageHandler(message);
}

std::string GetStringSetting(const std::string& key, const std::string& defaultValue)
{
    return Preferences().Get(key).value_or(defaultValue);
}

bool SetStringSetting(const std::string& key, const std::string& value)
{
    std::string error;
    if (Preferences().Set(key, value, &error))
        return true;
    Report("Failed to save the setting " + key + ": " + error);
    return false;
}

int GetIntSetting(const std::string& key, int defaultValue)
{
    return std::atoi(GetStringSetting(key, std::to_string(defaultValue)).c_str());
}

bool SetIntSetting(const std::string& key, int value)
{
    return SetStringSetting(key, std::to_string(value));
}

std::string GetPassword(const std::string& account)
{
    return platform::PasswordStore::Lookup(account);
}

std::string PasswordAccountName(const std::string& prefix, const std::string& name)
{
    if (prefix.empty() || prefix == "default")
        return name;
    return prefix + "_" + name;
}

void StorePassword(const std::string& prefix, const std::string& name, const std::string& secret)
{
    const std::string account = PasswordAccountName(prefix, name);
    std::string error;
    if (!platform::PasswordStore::Store(account, secret, &error))
        Report("Failed to store the secret " + account + " in the password store: " + error);
}

std::string ResourcePath(const std::string& fileName)
{
    return platform::ResourceFolder() + "/" + fileName;
}

void LoadVerboseLogging()
{
    g_verbose = GetIntSetting("VerboseLogging", 0) != 0;
}

void SetVerboseLogging(bool on)
{
    g_verbose = on;
    SetIntSetting("VerboseLogging", on ? 1 : 0);
}

bool IsVerboseLogging()
{
    return g_verbose;
}

std::string VerboseOption()
{
    return g_verbose ? "-d " : "";
}
