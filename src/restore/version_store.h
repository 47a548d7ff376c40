#pragma once

#include "restore/listing_patterns.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// A revision as the revision list names it: its number and the description the engine
// printed for it ("revision 12 created at 2024-04-30 22:00"). Both together say which
// revision a cached listing belongs to.
struct RevisionRef {
    int number = 0;
    std::string description;
};

// The files of every listed revision of one repository, without widgets, as compactly as
// they repeat: each path is kept once, each version of a file (path, size, time and hash
// as listed) once, and a revision is the list of its versions in listing order. Fifty
// revisions of a tree that changes little cost little more than one. Texts are the bytes
// the engine printed. Folders are not kept: only files have versions.
class VersionStore {
public:
    using PathId = uint32_t;
    using VersionId = uint32_t;

    struct Revision {
        int number = 0;
        std::string description;
        std::vector<VersionId> versions;  // in listing order
    };

    // What the snapshot is (its storage and id): a store of another identity is empty.
    const std::string& Identity() const { return m_identity; }
    void Reset(std::string identity);

    // Adding one revision, possibly off the GUI thread (one at a time, while nothing else
    // uses the store): versions go in as the listing names them, and the revision only
    // counts once committed. Lines that are no file entry, and folders, are skipped.
    // Returns whether the line was a file entry.
    bool AddListedLine(std::string_view line, std::vector<VersionId>& pending);
    VersionId AddVersion(std::string_view path, std::string_view size, std::string_view time, std::string_view hash);
    void Commit(int number, std::string description, std::vector<VersionId> versions);

    // The revision of that number and description, or null.
    const Revision* Find(const RevisionRef& revision) const;
    // Drops every revision that is not among `revisions` (it is gone from the storage, or
    // another revision now has its number). Returns whether any was dropped.
    bool KeepOnly(const std::vector<RevisionRef>& revisions);

    const std::vector<Revision>& Revisions() const { return m_revisions; }
    size_t PathCount() const { return m_paths.size(); }
    size_t VersionCount() const { return m_versions.size(); }
    std::string_view Path(PathId id) const { return m_paths[id]; }
    PathId PathOf(VersionId id) const { return m_versions[id].path; }
    std::string_view Size(VersionId id) const;
    std::string_view Time(VersionId id) const;
    std::string_view Hash(VersionId id) const;

    // The store as bytes for the cache file, with only the paths and versions that a
    // revision still holds, and back. Parse checks every count, index and the checksum;
    // false for anything else (the store is then empty).
    std::string Serialize(const std::string& repository) const;
    bool Parse(std::string_view bytes, const std::string& repository);

private:
    struct Version {
        PathId path = 0;
        uint32_t sizeLength = 0;
        uint32_t timeLength = 0;
        uint32_t hashLength = 0;
        uint64_t text = 0;  // offset of size, time and hash in m_text
    };

    PathId AddPath(std::string_view path);
    void IndexAll();

    std::string m_identity;
    // A deque keeps each path where it is, so the index can point into them.
    std::deque<std::string> m_paths;
    std::vector<Version> m_versions;
    std::string m_text;
    std::vector<Revision> m_revisions;
    // Only needed while revisions are added; rebuilt after a Parse when one is.
    bool m_indexed = true;
    std::unordered_map<std::string_view, PathId> m_pathIndex;
    std::unordered_map<std::string, VersionId> m_versionIndex;
    std::string m_key;
};

// The cache file of one repository's listings: $XDG_CACHE_HOME/meridox/versions/ (or
// ~/.cache/meridox/versions/) and a name made from the repository's path.
std::string VersionCachePath(const std::string& repository);

// What the repository's snapshot is: the storage and snapshot id that its
// ".tessellor/preferences" names; empty when that cannot be read.
std::string SnapshotIdentity(const std::string& repository);

// Reads the cache file into `store` for `identity`: an empty store when there is none,
// it is damaged, or it is of another repository or identity.
void LoadVersionCache(const std::string& path, const std::string& repository, const std::string& identity,
                      VersionStore& store);

// Writes the cache file (made by Serialize) in place of the old one, all at once, making
// its folder when needed. False, with the reason, when it cannot: the old file stays.
bool SaveVersionCache(const std::string& path, const std::string& bytes, std::string& error);
