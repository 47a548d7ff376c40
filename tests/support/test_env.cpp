/*
 * Implements the test helpers: a temporary folder made by mkdtemp and removed through the shell,
 * plain file and folder helpers, a TZ override, and FreshProfile's fixture steps. SetUp saves
 * HOME, the XDG variables and the resource folder variable, points them into the fixture's
 * temporary root and reloads preferences. TearDown writes the saved values back, so it must follow
 * a SetUp.
 */
#include "support/test_env.h"

#include "core/engine_command.h"
#include "core/settings.h"
#include "platform/file_util.h"
#include "platform/preferences_store.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace testsupport {

TempFolder::TempFolder()
{
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/meridox-t.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    m_path = made;
}

TempFolder::~TempFolder()
{
    // chmod first: tests make read-only folders.
    const std::string command = "chmod -R u+rwx '" + m_path + "' 2>/dev/null; rm -rf '" + m_path + "'";
    // A failed removal leaves the folder behind; the destructor does not throw.
    if (std::system(command.c_str()) != 0) {
    }
}

void WriteFile(const std::string& path, const std::string& contents, int mode)
{
    // Parent folders are created first, so a path inside a new subfolder can be written.
    platform::MakeFolders(platform::ParentFolder(path), nullptr, 0755);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    // Closing flushes the contents before the mode is changed.
    out.close();
    ::chmod(path.c_str(), static_cast<mode_t>(mode));
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string.
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // readdir returns entries in no fixed order; sorting makes results comparable in tests.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteScript(const std::string& path, const std::string& body)
{
    WriteFile(path, "#!/bin/sh\n" + body + "\n", 0755);
}

ZoneOverride::ZoneOverride(const std::string& zone)
{
    // TZ is saved only when set, so the destructor can unset it again.
    if (const char* saved = std::getenv("TZ"))
        m_saved = saved;
    // tzset makes the new zone apply to local time conversions at once.
    Use(zone);
}

ZoneOverride::~ZoneOverride()
{
    if (m_saved)
        ::setenv("TZ", m_saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

void ZoneOverride::Use(const std::string& zone)
{
    ::setenv("TZ", zone.c_str(), 1);
    ::tzset();
}

namespace {

std::string Swap(const char* name, const std::string& value)
{
    const char* old = std::getenv(name);
    // An unset variable is saved as an empty string, so TearDown sets it to empty rather than
    // removing it.
    std::string saved = old ? old : "";
    ::setenv(name, value.c_str(), 1);
    return saved;
}

}  // namespace

void FreshProfile::SetUp()
{
    // m_root / "home" is the temporary folder's path with "/home" appended.
    m_savedHome = Swap("HOME", m_root / "home");
    m_savedConfig = Swap("XDG_CONFIG_HOME", m_root / "config");
    m_savedData = Swap("XDG_DATA_HOME", m_root / "data");
    m_savedCache = Swap("XDG_CACHE_HOME", m_root / "cache");
    m_resources = m_root / "resources";
    m_savedResources = Swap("MERIDOX_RESOURCE_DIR", m_resources);
    // Only home and the resource folder are created here; the config, data and cache folders exist
    // only once something writes into them.
    platform::MakeFolders(m_root / "home");
    platform::MakeFolders(m_resources);
    // The store is reloaded after XDG_CONFIG_HOME changes, so it reads this test's empty profile
    // instead of what an earlier test left.
    ReloadPreferences();
    SetVerboseLogging(false);
}

void FreshProfile::TearDown()
{
    ::setenv("HOME", m_savedHome.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", m_savedConfig.c_str(), 1);
    ::setenv("XDG_DATA_HOME", m_savedData.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", m_savedCache.c_str(), 1);
    ::setenv("MERIDOX_RESOURCE_DIR", m_savedResources.c_str(), 1);
}

std::string FreshProfile::PreferencesText() const
{
    // The path matches XDG_CONFIG_HOME as set in SetUp.
    return ReadFile(m_root / "config/meridox/preferences");
}

void FreshProfile::InstallScriptedEngine(const std::string& body)
{
    // The script takes the engine's file name inside the test's resource folder, where
    // MERIDOX_RESOURCE_DIR points.
    WriteScript(m_resources + "/" + kEngineFileName, body);
}

}  // namespace testsupport
