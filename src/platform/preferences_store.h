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

    // Reads the file. A missing file is an empty store. A file that cannot be read or
    // parsed is moved aside (its name plus ".corrupt-<time>" or ".unreadable-<time>") and
    // the store starts empty, so the next write cannot replace what the user had; the
    // returned notice names both files. Should it not move, the store starts empty and
    // refuses every write, leaving the file as it is.
    bool Load(std::string* notice = nullptr);

    // Removes the temporary files of writes that never ended (a crash, a power cut).
    // Only while no other copy of the application writes this file.
    void RemoveStaleTemporaryFiles() const;

    std::optional<std::string> Get(const std::string& key) const;

    // Sets the value and writes the file at once. Returns false (with a reason) when the
    // file could not be written: the old file is then left whole, and the value is kept
    // in memory for the next write. A file the user made read-only is not replaced.
    bool Set(const std::string& key, const std::string& value, std::string* error = nullptr);
    // Sets the value in memory only; the next Set or Flush writes it.
    void SetWithoutWriting(const std::string& key, const std::string& value);
    // Writes the file with every value.
    bool Flush(std::string* error = nullptr) const;

    const std::string& Path() const { return m_path; }
    const std::map<std::string, std::string>& Values() const { return m_values; }

    // The format itself, exposed for tests.
    static std::string EscapeValue(const std::string& value);
    static std::string UnescapeValue(const std::string& text);
    static bool Parse(const std::string& text, std::map<std::string, std::string>& values);
    std::string Serialize() const;

private:
    std::string m_path;
    std::map<std::string, std::string> m_values;
    // Why writes are refused: a file that could not be read stayed where it is.
    std::string m_writeRefusal;
};

}  // namespace platform
