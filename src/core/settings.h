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

// A settings problem the user must hear of.
struct SettingsMessage {
    enum class Kind {
        FileKeptAside,   // the preferences file could not be read; default settings are used
        WriteFailed,     // the first failed write of the preferences file after a good one
        WriteRecovered,  // the file is written again after failures
        SecretFailed,    // the first secret the password store refused after a good one
    };
    Kind kind;
    std::string text;
};

// Settings problems are passed to this handler; messages that arrive before one is set
// are kept and handed over when it is. A write that keeps failing is told once, until a
// write succeeds again, so a job's two dozen keys make one message, not one each.
void SetSettingsMessageHandler(std::function<void(const SettingsMessage&)> handler);

// While one lives, settings change in memory only, and the preferences file is written
// once, when the outermost one ends: a job's settings reach the file together.
class SettingsBatch {
public:
    SettingsBatch();
    ~SettingsBatch();
    SettingsBatch(const SettingsBatch&) = delete;
    SettingsBatch& operator=(const SettingsBatch&) = delete;
};

// Reopens the preferences file from its default place (after the environment changed,
// in tests) and returns the store in use. Temporary files of writes that never ended
// are removed first (only one copy of the application runs, so none is being written).
platform::PreferencesStore& ReloadPreferences();
platform::PreferencesStore& Preferences();
