#pragma once

#include <map>
#include <optional>
#include <string>

namespace platform {

// A flat key/value file in wxFileConfig's text format (one `Key=Value` line per key),
// written through on every change. The new contents go to a temporary file in the same
// folder, are flushed to disk and renamed over the old file, so a crash at any moment
// leaves either the old or the new file, never a truncated one.
class PreferencesStore {
public:
    // $XDG_CONFIG_HOME/meridox/preferences, or ~/.config/meridox/preferences.
    static std::string DefaultPath();

    explicit PreferencesStore(std::string path);

    // Reads the file. A missing file is an empty store. A file that cannot be parsed is
    // copied aside (its name plus ".corrupt-<time>") and the store starts empty; the
    // returned notice then says so, for the log view.
    bool Load(std::string* notice = nullptr);

    std::optional<std::string> Get(const std::string& key) const;

    // Sets the value and writes the file at once. Returns false (with a reason) when the
    // file could not be written: the old file is then left whole, and the value is kept
    // in memory for the next write.
    bool Set(const std::string& key, const std::string& value, std::string* error = nullptr);

    const std::string& Path() const { return m_path; }
    const std::map<std::string, std::string>& Values() const { return m_values; }

    // The format itself, exposed for tests.
    static std::string EscapeValue(const std::string& value);
    static std::string UnescapeValue(const std::string& text);
    static bool Parse(const std::string& text, std::map<std::string, std::string>& values);
    std::string Serialize() const;

private:
    bool Write(std::string* error) const;

    std::string m_path;
    std::map<std::string, std::string> m_values;
};

}  // namespace platform
