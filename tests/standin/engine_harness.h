#pragma once

#include "support/test_env.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace enginetest {

// The application's own patterns for the engine's lines, verbatim.
extern const char kLogLinePattern[];
extern const char kProgressPattern[];
extern const char kBackupEndPattern[];
extern const char kRevisionLinePattern[];
extern const char kFileEntryPattern[];
extern const char kEntryCountPattern[];
extern const char kDownloadProgressPattern[];

// POSIX extended match; `groups` gets the sub-matches (group 0 first) when given.
bool Match(const std::string& pattern, const std::string& text, std::vector<std::string>* groups = nullptr);

struct EngineRun {
    int exitCode = -1;
    std::vector<std::string> lines;  // standard output
    std::string output;
    std::string error;               // standard error

    // Lines whose identifier is `id` (matched with the log-line pattern), their messages.
    std::vector<std::string> Messages(const std::string& id) const;
    bool HasLevel(const std::string& level) const;
    std::string Text() const { return output + error; }
};

std::string EnginePath();

// Runs the engine in `folder` with the arguments (an argument vector, no shell).
EngineRun RunEngine(const std::string& folder, const std::vector<std::string>& arguments);
// Asserts that every standard output line has the engine's log-line form.
void ExpectAllLogLines(const EngineRun& run);

// One file system node as seen from the repository.
struct Node {
    char type = 'f';
    unsigned mode = 0;
    long long size = 0;
    long long mtimeNs = 0;
    std::string content;  // SHA-256 hex of a file, target of a link
    bool operator==(const Node& o) const
    {
        return type == o.type && mode == o.mode && size == o.size && mtimeNs == o.mtimeNs && content == o.content;
    }
};
using Tree = std::map<std::string, Node>;
// Every node below `root` except the .tessellor folder; folder paths without a slash.
Tree ReadTree(const std::string& root, bool withTimes = true);
std::string Sha256Hex(const std::string& data);
std::string FileSha256Hex(const std::string& path);

// Deterministic pseudo-random bytes (fast, incompressible enough for the tests).
std::string RandomBytes(size_t size, uint64_t seed);
void WriteRandomFile(const std::string& path, size_t size, uint64_t seed);
void SetTime(const std::string& path, long long sec, long nsec);

// All files below a folder, recursively.
std::vector<std::string> FilesBelow(const std::string& folder);

// A repository and a storage in a fresh temporary folder, with the storage password in
// the test session's keyring under a name of its own.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string Repo() const { return m_root / "repo"; }
    std::string Store() const { return m_root / "store"; }
    std::string StoreUrl() const { return "file://" + Store(); }
    // init in `repo` with the storage name and, when `encrypted`, "-e".
    void Init(const std::string& repo, const std::string& snapshotId, bool encrypted = true);
    // A second folder sharing the repository's preferences, for restores.
    std::string CloneRepository(const std::string& name);
    size_t ChunkCount() const { return FilesBelow(Store() + "/chunks").size(); }

    testsupport::TempFolder m_root;
    std::string m_name;      // storage name
    std::string m_password;  // its password
};

}  // namespace enginetest
