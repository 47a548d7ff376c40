/*
 * Wraps one lazily created preferences store and the password store in process-wide state.
 * Preferences creates the store on first use through ReloadPreferences. SettingsBatch counts
 * nesting, so that SetStringSetting only changes memory while any batch lives. NoteWrite and the
 * secret flag turn a run of failures into one message each. Messages go to the handler once one is
 * set, and wait in a queue before that.
 */
#include "core/settings.h"

#include "platform/password_store.h"
#include "platform/preferences_store.h"
#include "platform/resource_path.h"

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<platform::PreferencesStore> g_store;
std::function<void(const SettingsMessage&)> g_messageHandler;
std::vector<SettingsMessage> g_pendingMessages;
bool g_verbose = false;
// Failures already told, until a write succeeds again.
bool g_writeFailing = false;
bool g_secretFailing = false;
int g_batchDepth = 0;
bool g_batchChanged = false;

void Report(SettingsMessage::Kind kind, const std::string& text)
{
    const SettingsMessage message{kind, text};
    if (g_messageHandler)
        g_messageHandler(message);
    else
        g_pendingMessages.push_back(message);
}

// Reports only where success turns to failure or back: the first failed write sets g_writeFailing
// and reports, later failures stay silent, and the first success after them reports recovery.
// Returns `written` unchanged.
bool NoteWrite(bool written, const std::string& failure)
{
    if (written && g_writeFailing) {
        g_writeFailing = false;
        Report(SettingsMessage::Kind::WriteRecovered,
               "The settings are saved again to " + Preferences().Path() + ".");
    } else if (!written && !g_writeFailing) {
        g_writeFailing = true;
        Report(SettingsMessage::Kind::WriteFailed, failure);
    }
    return written;
}

}  // namespace

platform::PreferencesStore& ReloadPreferences()
{
    g_store = std::make_unique<platform::PreferencesStore>(platform::PreferencesStore::DefaultPath());
    // A fresh store starts with no failure already told, so the next failed write reports again.
    g_writeFailing = false;
    g_store->RemoveStaleTemporaryFiles();
    std::string notice;
    // A notice is reported only when Load fails and gives a reason; a failed Load with an empty
    // notice passes silently.
    if (!g_store->Load(&notice) && !notice.empty())
        Report(SettingsMessage::Kind::FileKeptAside, notice);
    return *g_store;
}

SettingsBatch::SettingsBatch()
{
    ++g_batchDepth;
}

SettingsBatch::~SettingsBatch()
{
    // Inner batches end silently; only the outermost one writes, and only when a set happened
    // inside. Clearing g_batchChanged before the flush means the next batch starts clean even when
    // this flush fails.
    if (--g_batchDepth > 0 || !g_batchChanged)
        return;
    g_batchChanged = false;
    std::string error;
    const bool written = Preferences().Flush(&error);
    NoteWrite(written, "Failed to save the settings: " + error);
}

platform::PreferencesStore& Preferences()
{
    return g_store ? *g_store : ReloadPreferences();
}

void SetSettingsMessageHandler(std::function<void(const SettingsMessage&)> handler)
{
    g_messageHandler = std::move(handler);
    if (!g_messageHandler)
        return;
    // The queue is moved out and cleared before the replay, so it is left empty and each pending
    // message is handed over once.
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
    if (g_batchDepth > 0) {
        Preferences().SetWithoutWriting(key, value);
        g_batchChanged = true;
        return true;
    }
    std::string error;
    const bool written = Preferences().Set(key, value, &error);
    return NoteWrite(written, "Failed to save the setting " + key + ": " + error);
}

int GetIntSetting(const std::string& key, int defaultValue)
{
    // atoi gives 0 for stored text that is not a number, not the default, and reads only the
    // leading digits, so "12abc" gives 12.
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
    const bool stored = platform::PasswordStore::Store(account, secret, &error);
    if (!stored && !g_secretFailing)
        Report(SettingsMessage::Kind::SecretFailed,
               "Failed to store the secret " + account + " in the password store: " + error);
    // The flag follows the last outcome, so after one success the next refusal is reported again.
    g_secretFailing = !stored;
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
