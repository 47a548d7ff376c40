/*
 * Encodes file entries into the binary entry stream, converts revision records to and from JSON,
 * and reads a revision's entries back one at a time. A revision's JSON lists the chunks that hold
 * its entry stream; EntryReader fetches them from the storage in that order, expects
 * kEntryStreamMagic first and then decodes entries in the layout EncodeEntry writes. An entry may
 * cross a chunk boundary because the reader joins chunk contents in one buffer.
 */
#include "snapshot.h"

#include <nlohmann/json.hpp>

#include <ctime>

namespace tessellor {

const char kEntryStreamMagic[] = "TSE1";

namespace {

// Little-endian base-128: seven bits per byte, high bit set on all but the last; e.g. 300 becomes
// 0xAC 0x02.
void PutVarint(std::string& out, uint64_t value)
{
    while (value >= 0x80) {
        out += static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

void PutBytes(std::string& out, const std::string& bytes)
{
    PutVarint(out, bytes.size());
    out += bytes;
}

// Keeps small negatives short: -1 maps to 1, 1 to 2, -2 to 3; UnZigZag reverses it.
uint64_t ZigZag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
int64_t UnZigZag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }

std::string FormatLocal(int64_t seconds, const char* format)
{
    const time_t t = static_cast<time_t>(seconds);
    tm local{};
    localtime_r(&t, &local);
    char text[32];
    strftime(text, sizeof text, format, &local);
    return text;
}

}  // namespace

int ComparePaths(const std::string& a, const std::string& b)
{
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        // '/' ends a component and sorts before every other byte.
        const unsigned ca = a[i] == '/' ? 0u : static_cast<unsigned char>(a[i]);
        const unsigned cb = b[i] == '/' ? 0u : static_cast<unsigned char>(b[i]);
        return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Layout: length-prefixed path, one type byte, varints for mode, zigzagged seconds, nanoseconds
// and size; a file adds its length-prefixed hash, a chunk count and per chunk 32 raw id bytes plus
// a size varint, a link adds its length-prefixed target, a folder nothing. EntryReader::Next reads
// exactly this order.
void EncodeEntry(const Entry& entry, std::string& out)
{
    PutBytes(out, entry.path);
    out += static_cast<char>(entry.type);
    PutVarint(out, entry.mode);
    PutVarint(out, ZigZag(entry.mtimeSec));
    PutVarint(out, entry.mtimeNsec);
    PutVarint(out, entry.size);
    if (entry.type == Entry::File) {
        PutBytes(out, entry.hash);
        PutVarint(out, entry.chunks.size());
        for (const auto& chunk : entry.chunks) {
            out.append(reinterpret_cast<const char*>(chunk.id.data()), chunk.id.size());
            PutVarint(out, chunk.size);
        }
    } else if (entry.type == Entry::Link) {
        PutBytes(out, entry.target);
    }
}

std::string RevisionToText(const Revision& r)
{
    nlohmann::json stream = nlohmann::json::array();
    for (const auto& chunk : r.entryChunks)
        stream.push_back({ToHex(chunk.id.data(), chunk.id.size()), chunk.size});
    nlohmann::json j = {{"snapshot", r.snapshotId}, {"revision", r.number},     {"created", r.created},
                        {"repository", r.repository}, {"entries", r.entries}, {"files", r.files},
                        {"folders", r.folders},       {"links", r.links},     {"bytes", r.bytes},
                        {"entry_stream", stream},     {"engine", "2.1.3"}};
    return j.dump();
}

bool RevisionFromText(const std::string& text, Revision& r, std::string& error)
{
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    try {
        if (j.is_discarded())
            throw std::runtime_error("not JSON");
        r.snapshotId = j.at("snapshot").get<std::string>();
        r.number = j.at("revision").get<int>();
        r.created = j.at("created").get<int64_t>();
        // snapshot, revision, created, entries and entry_stream are required; repository and the
        // counters default to empty and 0.
        r.repository = j.value("repository", "");
        r.entries = j.at("entries").get<uint64_t>();
        r.files = j.value("files", uint64_t{0});
        r.folders = j.value("folders", uint64_t{0});
        r.links = j.value("links", uint64_t{0});
        r.bytes = j.value("bytes", uint64_t{0});
        r.entryChunks.clear();
        for (const auto& item : j.at("entry_stream")) {
            ChunkRef ref;
            std::string raw;
            // Each id must decode to exactly 32 bytes, i.e. 64 hex digits.
            if (!FromHex(item.at(0).get<std::string>(), raw) || raw.size() != 32)
                throw std::runtime_error("bad chunk id");
            std::memcpy(ref.id.data(), raw.data(), 32);
            ref.size = item.at(1).get<uint32_t>();
            r.entryChunks.push_back(ref);
        }
        return true;
    } catch (const std::exception& e) {
        error = std::string("the revision file is damaged: ") + e.what();
        return false;
    }
}

bool LoadRevision(const Storage& storage, const std::string& snapshotId, int number, Revision& revision,
                  std::string& error)
{
    std::string text;
    if (!storage.ReadRevision(snapshotId, number, text, error))
        return false;
    if (!RevisionFromText(text, revision, error)) {
        error = "Revision " + std::to_string(number) + " of " + snapshotId + ": " + error;
        return false;
    }
    // The content must name the snapshot and number asked for, so a revision filed under another
    // name is refused.
    if (revision.snapshotId != snapshotId || revision.number != number) {
        error = "Revision " + std::to_string(number) + " of " + snapshotId + " names another revision";
        return false;
    }
    return true;
}

EntryReader::EntryReader(const Storage& storage, const Revision& revision) : m_storage(storage), m_revision(revision)
{
}

bool EntryReader::Need(size_t bytes)
{
    // Appends whole chunks in entry_stream order until `bytes` unread bytes are buffered; returns
    // false with m_error empty when chunks run out, and with m_error set when a chunk cannot be
    // read.
    while (m_buffer.size() - m_pos < bytes) {
        if (m_nextChunk >= m_revision.entryChunks.size())
            return false;
        // Dropping the consumed prefix before each append keeps the buffer near one chunk plus an
        // unfinished entry.
        if (m_pos > 0) {
            m_buffer.erase(0, m_pos);
            m_pos = 0;
        }
        const ChunkRef& ref = m_revision.entryChunks[m_nextChunk++];
        std::string plain, detail;
        const ChunkStatus status = m_storage.GetChunk(ref.id, plain, detail);
        if (status != ChunkStatus::Ok) {
            m_error = "Cannot read the file list of revision " + std::to_string(m_revision.number) + " (chunk " +
                      ToHex(ref.id.data(), ref.id.size()) + "): " + detail;
            return false;
        }
        m_buffer += plain;
    }
    return true;
}

bool EntryReader::ReadVarint(uint64_t& value)
{
    value = 0;
    // Accepts at most ten bytes (shifts 0 to 63); a tenth byte with the high bit set fails.
    for (int shift = 0; shift < 64; shift += 7) {
        if (!Need(1))
            return false;
        const auto byte = static_cast<unsigned char>(m_buffer[m_pos++]);
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

bool EntryReader::ReadBytes(size_t size, std::string& out)
{
    if (!Need(size))
        return false;
    out.assign(m_buffer, m_pos, size);
    m_pos += size;
    return true;
}

bool EntryReader::Next(Entry& entry)
{
    if (!m_error.empty())
        return false;
    if (!m_started) {
        m_started = true;
        // A revision without entry chunks simply has no entries, without an error.
        if (m_revision.entryChunks.empty())
            return false;
        std::string magic;
        if (!ReadBytes(4, magic) || magic != kEntryStreamMagic) {
            if (m_error.empty())
                m_error = "The file list of revision " + std::to_string(m_revision.number) + " is damaged";
            return false;
        }
    }
    // Only here, between entries, does running out of data mean a clean end; inside an entry it
    // counts as damage.
    if (!Need(1))
        return false;  // the end (or a read failure, with m_error set)
    auto damaged = [this]() {
        if (m_error.empty())
            m_error = "The file list of revision " + std::to_string(m_revision.number) + " is damaged";
        return false;
    };
    uint64_t length = 0, value = 0;
    // Length limits (path 1 MiB, hash 64 bytes, link target 64 KiB) reject a damaged length before
    // any read.
    if (!ReadVarint(length) || length > (1u << 20) || !ReadBytes(length, entry.path))
        return damaged();
    std::string type;
    if (!ReadBytes(1, type))
        return damaged();
    entry.type = static_cast<Entry::Type>(type[0]);
    if (entry.type != Entry::File && entry.type != Entry::Folder && entry.type != Entry::Link)
        return damaged();
    if (!ReadVarint(value))
        return damaged();
    entry.mode = static_cast<uint32_t>(value);
    if (!ReadVarint(value))
        return damaged();
    entry.mtimeSec = UnZigZag(value);
    if (!ReadVarint(value))
        return damaged();
    entry.mtimeNsec = static_cast<uint32_t>(value);
    if (!ReadVarint(entry.size))
        return damaged();
    // The caller may pass the same Entry each time, so fields a type does not set are cleared.
    entry.hash.clear();
    entry.target.clear();
    entry.chunks.clear();
    if (entry.type == Entry::File) {
        if (!ReadVarint(length) || length > 64 || !ReadBytes(length, entry.hash))
            return damaged();
        uint64_t count = 0;
        // The chunk count may not exceed size + 1; a 0-byte file may list at most one chunk.
        if (!ReadVarint(count) || count > (entry.size / 1) + 1)
            return damaged();
        entry.chunks.resize(count);
        std::string id;
        for (auto& chunk : entry.chunks) {
            if (!ReadBytes(32, id) || !ReadVarint(value))
                return damaged();
            std::memcpy(chunk.id.data(), id.data(), 32);
            chunk.size = static_cast<uint32_t>(value);
        }
    } else if (entry.type == Entry::Link) {
        if (!ReadVarint(length) || length > (1u << 16) || !ReadBytes(length, entry.target))
            return damaged();
    }
    return true;
}

std::string LocalMinute(int64_t seconds) { return FormatLocal(seconds, "%Y-%m-%d %H:%M"); }
std::string LocalSecond(int64_t seconds) { return FormatLocal(seconds, "%Y-%m-%d %H:%M:%S"); }

}  // namespace tessellor
