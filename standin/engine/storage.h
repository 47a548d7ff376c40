#pragma once

#include "crypto.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tessellor {

using ChunkId = std::array<uint8_t, 32>;

struct ChunkIdHash {
    size_t operator()(const ChunkId& id) const
    {
        size_t h;
        std::memcpy(&h, id.data(), sizeof h);
        return h;
    }
};

enum class ChunkStatus { Ok, Missing, Corrupt, Unreadable };

// A storage is a local folder:
//   config                      format, encryption parameters, wrapped keys (JSON)
//   lock                        flock(2): shared for backups and reads, exclusive for prune
//   chunks/ab/abcdef...         one file per chunk, named by its keyed hash
//   snapshots/<id>/<revision>   one file per revision of a snapshot id
// Every file appears under its final name only once complete (temporary file + rename).
class Storage {
public:
    // "file:///abs/path" (with %XX escapes) or "/abs/path".
    static bool PathFromUrl(const std::string& url, std::string& path, std::string& error);
    static bool IsInitialized(const std::string& root);
    // Creates the folder (if needed) and its config; refuses a non-empty folder that is
    // not a storage. An empty password makes an unencrypted storage.
    static bool Create(const std::string& root, const std::string& password, std::string& error);

    bool Open(const std::string& root, std::string& error);
    bool Encrypted() const { return m_keys.encrypted; }
    enum class UnlockResult { Ok, WrongPassword, Failed };
    UnlockResult Unlock(const std::string& password, std::string& error);

    const std::string& Root() const { return m_root; }
    uint64_t GearSeed() const { return m_keys.gearSeed; }

    ChunkId IdOf(const void* data, size_t size) const;
    std::string ChunkPath(const ChunkId& id) const;
    bool HasChunk(const ChunkId& id) const;
    // Stores the chunk unless it is there already; `written` is the number of bytes
    // written to the storage (0 for a chunk that existed). Thread-safe.
    bool PutChunk(const ChunkId& id, const void* data, size_t size, size_t& written, std::string& error);
    // Reads, authenticates and checks a chunk against its name. Thread-safe.
    ChunkStatus GetChunk(const ChunkId& id, std::string& plain, std::string& detail) const;

    // Calls `visit` for every file in the chunk folders: its path, whether its name is a
    // chunk id (and which), and its modification time.
    void ForEachChunkFile(const std::function<void(const std::string& path, bool isChunk, const ChunkId& id,
                                                   int64_t mtime)>& visit) const;

    std::vector<std::string> SnapshotIds() const;
    std::vector<int> Revisions(const std::string& snapshotId) const;  // ascending
    // Never replaces an existing revision: a second writer of the same number fails.
    bool WriteRevision(const std::string& snapshotId, int number, const std::string& text, std::string& error);
    bool ReadRevision(const std::string& snapshotId, int number, std::string& text, std::string& error) const;
    bool DeleteRevision(const std::string& snapshotId, int number, std::string& error);

    // Waits for the storage lock. False when interrupted (SIGINT) or on failure.
    bool Lock(bool exclusive, std::string& error);
    // Makes everything written so far durable before a revision refers to it.
    bool SyncToDisk(std::string& error) const;

    static bool ValidSnapshotId(const std::string& id);

private:
    std::string m_root;
    std::string m_configText;
    StorageKeys m_keys;
    int m_lockFd = -1;
    mutable std::array<std::atomic<bool>, 256> m_chunkFolderMade{};
};

}  // namespace tessellor
