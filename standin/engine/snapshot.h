#pragma once

#include "storage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tessellor {

struct ChunkRef {
    ChunkId id{};
    uint32_t size = 0;
};

// One file, folder or symbolic link of a revision. Paths are relative to the repository,
// '/'-separated, without a trailing '/'.
struct Entry {
    enum Type : char { File = 'f', Folder = 'd', Link = 'l' };
    std::string path;
    Type type = File;
    uint32_t mode = 0;  // permission bits
    int64_t mtimeSec = 0;
    uint32_t mtimeNsec = 0;
    uint64_t size = 0;
    std::string hash;    // SHA-256 of a file's content (raw), empty for others
    std::string target;  // a link's target
    std::vector<ChunkRef> chunks;
};

// Order of entries in a revision: component by component, so a folder comes right
// before its contents (the order of a depth-first walk with sorted names). Both the
// backup's comparison with the previous revision and restores stream in this order.
int ComparePaths(const std::string& a, const std::string& b);

// Entries are stored as one byte stream, cut into chunks like file content and kept in
// the chunk store: an unchanged tree gives the same chunks, and a listing streams them
// one chunk at a time however many entries there are.
void EncodeEntry(const Entry& entry, std::string& out);
extern const char kEntryStreamMagic[];

// The revision file: what the revision is and where its entry stream is.
struct Revision {
    std::string snapshotId;
    int number = 0;
    int64_t created = 0;
    std::string repository;
    uint64_t entries = 0;
    uint64_t files = 0;
    uint64_t folders = 0;
    uint64_t links = 0;
    uint64_t bytes = 0;
    std::vector<ChunkRef> entryChunks;
};
std::string RevisionToText(const Revision& revision);
bool RevisionFromText(const std::string& text, Revision& revision, std::string& error);
bool LoadRevision(const Storage& storage, const std::string& snapshotId, int number, Revision& revision,
                  std::string& error);

// Streams the entries of a revision, fetching one chunk of the entry stream at a time.
class EntryReader {
public:
    EntryReader(const Storage& storage, const Revision& revision);
    // False at the end or on a failure (then Error() is not empty).
    bool Next(Entry& entry);
    const std::string& Error() const { return m_error; }

private:
    bool Need(size_t bytes);
    bool ReadVarint(uint64_t& value);
    bool ReadBytes(size_t size, std::string& out);

    const Storage& m_storage;
    const Revision& m_revision;
    size_t m_nextChunk = 0;
    std::string m_buffer;
    size_t m_pos = 0;
    bool m_started = false;
    std::string m_error;
};

// "YYYY-MM-DD HH:MM" and "YYYY-MM-DD HH:MM:SS" in local time.
std::string LocalMinute(int64_t seconds);
std::string LocalSecond(int64_t seconds);

}  // namespace tessellor
