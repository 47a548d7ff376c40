#pragma once

#include <gtest/gtest.h>

#include <string>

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

// A shell script standing in for the engine: `body` runs under /bin/sh.
void WriteScript(const std::string& path, const std::string& body);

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
    std::string m_savedHome, m_savedConfig, m_savedData, m_savedResources;
};

}  // namespace testsupport
