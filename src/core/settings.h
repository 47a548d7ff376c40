#pragma once

#include <functional>
#include <string>

namespace platform {
class PreferencesStore;
}

// Access to the preferences store and the password store for the whole application.

std::string GetStringSetting(const std::string& key, const std::string& defaultValue);
// Stores and flushes at once. A write failure is reported to the settings error handler.
bool SetStringSetting(const std::string& key, const std::string& value);
int GetIntSetting(const std::string& key, int defaultValue);
bool SetIntSetting(const std::string& key, int value);

// The secret of a password-store account; empty when there is none.
std::string GetPassword(const std::string& account);
// Account name: `name` alone when the prefix is empty or "default", else prefix + "_" +
// name. Overwrites; failures are ignored (and reported to the error handler).
void StorePassword(const std::string& prefix, const std::string& name, const std::string& secret);
std::string PasswordAccountName(const std::string& prefix, const std::string& name);

// Full path of a file in the application's resource folder.
std::string ResourcePath(const std::string& fileName);

// The process-wide copy of "VerboseLogging".
void LoadVerboseLogging();
void SetVerboseLogging(bool on);
bool IsVerboseLogging();
// "-d " while verbose logging is on, else empty.
std::string VerboseOption();

// Settings problems (a preferences file kept aside, a failed write) are passed to this
// handler; messages that arrive before one is set are kept and handed over when it is.
void SetSettingsMessageHandler(std::function<void(const std::string&)> handler);

// Reopens the preferences file from its default place (after the environment changed,
// in tests) and returns the store in use.
platform::PreferencesStore& ReloadPreferences();
platform::PreferencesStore& Preferences();
