#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& contents, int mode = 0644);
std::string ReadFile(const std::string& path);

// The names in a folder, hidden ones too, sorted, without "." and "..". A folder that is
// missing or cannot be read has none.
std::vector<std::string> FolderEntries(const std::string& folder);

// A shell script standing in for the engine: `body` runs under /bin/sh.
void WriteScript(const std::string& path, const std::string& body);

// Runs the process in the time zone `zone` (a TZ value such as "Europe/Berlin") while it
// lives, so local dates are exact; the zone the process had comes back with its end.
class ZoneOverride {
public:
    explicit ZoneOverride(const std::string& zone);
    ~ZoneOverride();
    ZoneOverride(const ZoneOverride&) = delete;
    ZoneOverride& operator=(const ZoneOverride&) = delete;
    void Use(const std::string& zone);

private:
    std::optional<std::string> m_saved;  // none: TZ was not set
};

// Every test of this fixture gets its own HOME and XDG folders and a freshly loaded
// preferences store, and the resource folder of its own (for scripted engines), while
// the keyring of the test session stays the same.
class FreshProfile : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string PreferencesText() const;
    // Puts a scripted engine into the test's resource folder.
    void InstallScriptedEngine(const std::string& body);

    TempFolder m_root;
    std::string m_resources;

private:
    std::string m_savedHome, m_savedConfig, m_savedData, m_savedCache, m_savedResources;
};

}  // namespace testsupport
