/*
 * Holds the listed files of revisions compactly and turns them into a checked binary cache file
 * and back. Paths and versions are deduplicated through two hash indexes. A version's size, time
 * and hash sit back to back in one shared text buffer, and a revision is a list of VersionIds.
 * While a listing is read, AddListedLine feeds AddVersion; Commit then attaches the gathered ids
 * to a revision, and KeepOnly drops revisions no longer asked for. Parse leaves the indexes
 * unbuilt, so the next AddVersion rebuilds them through IndexAll.
 */
#include "restore/version_store.h"

#include "platform/file_util.h"
#include "platform/lenient_json.h"
#include "run/backup_launch_rules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::string_view kMagic = "MERIDOX VERSIONS 1\n";

// 64-bit FNV-1a over the bytes, used both as the cache file's trailing checksum and to name a
// repository's cache file.
uint64_t Fnv1a(std::string_view bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// Only an even count of 0-9 and a-f qualifies, so each pair becomes one byte. Upper-case or
// odd-length hex is stored as text, which keeps ReadHash's lower-case output equal to what was
// listed.
bool IsLowerHex(std::string_view text)
{
    return text.size() % 2 == 0 &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Assumes IsLowerHex has passed: digits and a-f only.
int HexValue(char c)
{
    return c <= '9' ? c - '0' : c - 'a' + 10;
}

class Writer {
public:
    // Seven bits per byte, low group first, with the high bit set on every byte but the last: 300
    // is written as 0xAC 0x02.
    void Number(uint64_t value)
    {
        while (value >= 0x80) {
            m_bytes += static_cast<char>((value & 0x7f) | 0x80);
            value >>= 7;
        }
        m_bytes += static_cast<char>(value);
    }
    // Zigzag mapping so small negative numbers stay short: 0 becomes 0, -1 becomes 1, 1 becomes 2,
    // and -2 becomes 3.
    void Signed(int64_t value) { Number((static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63)); }
    void Text(std::string_view text)
    {
        Number(text.size());
        m_bytes.append(text);
    }
    void Raw(std::string_view bytes) { m_bytes.append(bytes); }
    std::string& Bytes() { return m_bytes; }

private:
    std::string m_bytes;
};

// Every read is checked against the end: a damaged file gives false, never a read
// outside it or a huge allocation.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    // Reads at most ten bytes (shifts 0 to 63). Running out of bytes, or a high bit still set on
    // the tenth byte, gives false.
    bool Number(uint64_t& value)
    {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (m_at >= m_bytes.size())
                return false;
            const auto byte = static_cast<unsigned char>(m_bytes[m_at++]);
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }
    bool Signed(int64_t& value)
    {
        uint64_t raw;
        if (!Number(raw))
            return false;
        // Undoes Writer::Signed: raw 3 gives 1 ^ -1, which is -2.
        value = static_cast<int64_t>(raw >> 1) ^ -static_cast<int64_t>(raw & 1);
        return true;
    }
    // A count of things that take at least one byte each: never more than what is left.
    bool Count(uint64_t& value) { return Number(value) && value <= m_bytes.size() - m_at; }
    bool Text(std::string_view& text)
    {
        uint64_t size;
        if (!Count(size))
            return false;
        // The view points into the bytes Parse was given, so everything Parse keeps is copied out
        // of it.
        text = m_bytes.substr(m_at, size);
        m_at += size;
        return true;
    }
    // Parse requires this after the last revision, so extra bytes inside the checksummed body also
    // count as damage.
    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    std::string_view m_bytes;
    size_t m_at = 0;
};

// A hash in lower-case hex is kept as its bytes, anything else as printed.
void WriteHash(Writer& out, std::string_view hash)
{
    // Lower-case hex is written as kind 1 with half as many bytes ("0aff" becomes 0x0a 0xff). An
    // empty or other hash is written as kind 0 with its text as printed.
    if (!hash.empty() && IsLowerHex(hash)) {
        out.Number(1);
        std::string bytes;
        for (size_t i = 0; i < hash.size(); i += 2)
            bytes += static_cast<char>(HexValue(hash[i]) * 16 + HexValue(hash[i + 1]));
        out.Text(bytes);
    } else {
        out.Number(0);
        out.Text(hash);
    }
}

bool ReadHash(Reader& in, std::string& hash)
{
    uint64_t kind;
    std::string_view bytes;
    // Any kind above 1 is damage. Kind 1 bytes are turned back into two lower-case digits each.
    if (!in.Number(kind) || kind > 1 || !in.Text(bytes))
        return false;
    if (kind == 0) {
        hash.assign(bytes);
        return true;
    }
    static const char digits[] = "0123456789abcdef";
    hash.clear();
    for (const char c : bytes) {
        hash += digits[static_cast<unsigned char>(c) >> 4];
        hash += digits[static_cast<unsigned char>(c) & 0xf];
    }
    return true;
}

// A version's key in the index: the path's number, the texts, and two of their lengths,
// so a size "1" with a time "23..." differs from "12" with "3...".
void VersionKey(uint32_t path, std::string_view size, std::string_view time, std::string_view hash, std::string& key)
{
    // The three numbers are copied as raw bytes in the machine's order. Serialize never writes
    // these keys; they are used only by the in-memory index.
    const uint32_t numbers[] = {path, static_cast<uint32_t>(size.size()), static_cast<uint32_t>(time.size())};
    key.assign(reinterpret_cast<const char*>(numbers), sizeof numbers);
    key.append(size).append(time).append(hash);
}

std::string CacheHome()
{
    // XDG_CACHE_HOME is used only when it is an absolute path; an unset, empty or relative value
    // falls back to ".cache" in the home folder.
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return xdg;
    return platform::HomeFolder() + "/.cache";
}

}  // namespace

// The indexes are marked built because empty indexes are correct for an empty store, so AddVersion
// does not need to rebuild them.
void VersionStore::Reset(std::string identity)
{
    m_identity = std::move(identity);
    m_paths.clear();
    m_versions.clear();
    m_text.clear();
    m_revisions.clear();
    m_pathIndex.clear();
    m_versionIndex.clear();
    m_indexed = true;
}

// Size, Time and Hash slice the shared text: a version's text starts at v.text and holds its size,
// then its time, then its hash.
std::string_view VersionStore::Size(VersionId id) const
{
    const Version& v = m_versions[id];
    return std::string_view(m_text).substr(v.text, v.sizeLength);
}

std::string_view VersionStore::Time(VersionId id) const
{
    const Version& v = m_versions[id];
    return std::string_view(m_text).substr(v.text + v.sizeLength, v.timeLength);
}

std::string_view VersionStore::Hash(VersionId id) const
{
    const Version& v = m_versions[id];
    return std::string_view(m_text).substr(v.text + v.sizeLength + v.timeLength, v.hashLength);
}

// Rebuilds both indexes from the arrays after Parse, and does nothing while they are current.
// Where a key repeats, emplace keeps the first id.
void VersionStore::IndexAll()
{
    if (m_indexed)
        return;
    m_pathIndex.clear();
    m_versionIndex.clear();
    m_pathIndex.reserve(m_paths.size());
    for (PathId id = 0; id < m_paths.size(); ++id)
        m_pathIndex.emplace(m_paths[id], id);
    m_versionIndex.reserve(m_versions.size());
    for (VersionId id = 0; id < m_versions.size(); ++id) {
        // m_key is a member reused for each key instead of a new local string.
        VersionKey(m_versions[id].path, Size(id), Time(id), Hash(id), m_key);
        m_versionIndex.emplace(m_key, id);
    }
    m_indexed = true;
}

VersionStore::PathId VersionStore::AddPath(std::string_view path)
{
    const auto found = m_pathIndex.find(path);
    if (found != m_pathIndex.end())
        return found->second;
    const auto id = static_cast<PathId>(m_paths.size());
    m_paths.emplace_back(path);
    m_pathIndex.emplace(m_paths.back(), id);
    return id;
}

VersionStore::VersionId VersionStore::AddVersion(std::string_view path, std::string_view size, std::string_view time,
                                                 std::string_view hash)
{
    // Lookups need current indexes, and Parse leaves them stale.
    IndexAll();
    const PathId pathId = AddPath(path);
    VersionKey(pathId, size, time, hash, m_key);
    // A version equal in path, size, time and hash to one already held gets that id back, so a
    // file unchanged across many revisions is stored once.
    const auto found = m_versionIndex.find(m_key);
    if (found != m_versionIndex.end())
        return found->second;
    Version version;
    version.path = pathId;
    version.text = m_text.size();
    version.sizeLength = static_cast<uint32_t>(size.size());
    version.timeLength = static_cast<uint32_t>(time.size());
    version.hashLength = static_cast<uint32_t>(hash.size());
    m_text.append(size).append(time).append(hash);
    const auto id = static_cast<VersionId>(m_versions.size());
    m_versions.push_back(version);
    m_versionIndex.emplace(m_key, id);
    return id;
}

// Returns true for every line the file pattern matches, so Listing::Line stops checking it for
// errors. An entry whose path ends in '/' counts as matched but adds no version.
bool VersionStore::AddListedLine(std::string_view line, std::vector<VersionId>& pending)
{
    SnapshotFileFields fields;
    if (!MatchSnapshotFile(line, fields))
        return false;
    if (fields.path.back() != '/')
        pending.push_back(AddVersion(fields.path, fields.size, fields.time, fields.hash));
    return true;
}

// Replaces any held revision with this number, whatever its description, and appends the new one
// at the end, so m_revisions is not kept in number order.
void VersionStore::Commit(int number, std::string description, std::vector<VersionId> versions)
{
    m_revisions.erase(std::remove_if(m_revisions.begin(), m_revisions.end(),
                                     [&](const Revision& r) { return r.number == number; }),
                      m_revisions.end());
    m_revisions.push_back({number, std::move(description), std::move(versions)});
}

// Both number and description must match, so a revision whose description changed is listed again.
// This is a linear search over the held revisions.
const VersionStore::Revision* VersionStore::Find(const RevisionRef& revision) const
{
    for (const Revision& r : m_revisions) {
        if (r.number == revision.number && r.description == revision.description)
            return &r;
    }
    return nullptr;
}

// Drops every held revision that no ref matches by number and description. Prepare marks the cache
// dirty when this returns true.
bool VersionStore::KeepOnly(const std::vector<RevisionRef>& revisions)
{
    const size_t before = m_revisions.size();
    m_revisions.erase(std::remove_if(m_revisions.begin(), m_revisions.end(),
                                     [&](const Revision& r) {
                                         return std::none_of(revisions.begin(), revisions.end(), [&](const RevisionRef& ref) {
                                             return ref.number == r.number && ref.description == r.description;
                                         });
                                     }),
                      m_revisions.end());
    return m_revisions.size() != before;
}

std::string VersionStore::Serialize(const std::string& repository) const
{
    // Only what a revision holds is written, renumbered in order of first use.
    constexpr uint32_t kUnused = UINT32_MAX;
    // Maps old ids to new file ids. kUnused marks versions and paths that no held revision uses;
    // they are left out, so what KeepOnly or Commit dropped vanishes at the next save.
    std::vector<uint32_t> versionIds(m_versions.size(), kUnused);
    std::vector<uint32_t> pathIds(m_paths.size(), kUnused);
    std::vector<VersionId> versions;
    std::vector<PathId> paths;
    for (const Revision& revision : m_revisions) {
        for (const VersionId v : revision.versions) {
            if (versionIds[v] != kUnused)
                continue;
            versionIds[v] = static_cast<uint32_t>(versions.size());
            versions.push_back(v);
            const PathId p = m_versions[v].path;
            if (pathIds[p] == kUnused) {
                pathIds[p] = static_cast<uint32_t>(paths.size());
                paths.push_back(p);
            }
        }
    }

    Writer out;
    out.Raw(kMagic);
    out.Text(repository);
    out.Text(m_identity);
    // Paths follow listing order, so each shares most of its start with the one before.
    out.Number(paths.size());
    // Front coding: each path is written as the count of leading bytes it shares with the path
    // before, plus the rest. "docs/a.txt" after "docs/b.txt" becomes 5 and "a.txt".
    std::string_view previous;
    for (const PathId p : paths) {
        const std::string_view path = m_paths[p];
        size_t shared = 0;
        while (shared < previous.size() && shared < path.size() && previous[shared] == path[shared])
            ++shared;
        out.Number(shared);
        out.Text(path.substr(shared));
        previous = path;
    }
    out.Number(versions.size());
    for (const VersionId v : versions) {
        // Versions name their path by its new file id.
        out.Number(pathIds[m_versions[v].path]);
        out.Text(Size(v));
        out.Text(Time(v));
        WriteHash(out, Hash(v));
    }
    // A revision's versions as differences from the one before: mostly small numbers.
    out.Number(m_revisions.size());
    for (const Revision& revision : m_revisions) {
        out.Signed(revision.number);
        out.Text(revision.description);
        out.Number(revision.versions.size());
        // Each id is written as the step from the one before, starting from -1: ids 4, 5, 3 are
        // written as steps 5, 1, -2.
        int64_t last = -1;
        for (const VersionId v : revision.versions) {
            out.Signed(static_cast<int64_t>(versionIds[v]) - last);
            last = versionIds[v];
        }
    }
    // The checksum covers everything from the header on and is appended as eight bytes, least
    // significant first.
    const uint64_t checksum = Fnv1a(out.Bytes());
    for (int i = 0; i < 8; ++i)
        out.Bytes() += static_cast<char>((checksum >> (8 * i)) & 0xff);
    return std::move(out.Bytes());
}

bool VersionStore::Parse(std::string_view bytes, const std::string& repository)
{
    // Keeps the identity and clears the rest. Every failure resets again, so a damaged file leaves
    // an empty store with the same identity, never a partly read one.
    const std::string identity = m_identity;
    Reset(identity);
    auto fail = [&] {
        Reset(identity);
        return false;
    };
    // A file shorter than the header plus eight checksum bytes, or with another header, is
    // rejected before any read.
    if (bytes.size() < kMagic.size() + 8 || bytes.substr(0, kMagic.size()) != kMagic)
        return fail();
    uint64_t checksum = 0;
    for (int i = 0; i < 8; ++i)
        checksum |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[bytes.size() - 8 + i])) << (8 * i);
    const std::string_view body = bytes.substr(0, bytes.size() - 8);
    if (Fnv1a(body) != checksum)
        return fail();

    Reader in(body.substr(kMagic.size()));
    std::string_view text;
    // A file written for another repository or another identity is rejected, so two repositories
    // whose paths hash to the same file name cannot mix listings.
    if (!in.Text(text) || text != repository || !in.Text(text) || text != identity)
        return fail();
    uint64_t count;
    if (!in.Count(count))
        return fail();
    std::string path;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t shared;
        // shared may not exceed the previous path's length. resize keeps that prefix and the
        // stored rest is appended, undoing Serialize's front coding.
        if (!in.Number(shared) || shared > path.size() || !in.Text(text))
            return fail();
        path.resize(shared);
        path.append(text);
        m_paths.push_back(path);
    }
    if (!in.Count(count))
        return fail();
    // Count has already checked this against the bytes left, so the reserve stays bounded by the
    // file's size.
    m_versions.reserve(count);
    std::string hash;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t pathId;
        std::string_view size, time;
        if (!in.Number(pathId) || pathId >= m_paths.size() || !in.Text(size) || !in.Text(time) || !ReadHash(in, hash))
            return fail();
        Version version;
        version.path = static_cast<PathId>(pathId);
        version.text = m_text.size();
        version.sizeLength = static_cast<uint32_t>(size.size());
        version.timeLength = static_cast<uint32_t>(time.size());
        version.hashLength = static_cast<uint32_t>(hash.size());
        m_text.append(size).append(time).append(hash);
        m_versions.push_back(version);
    }
    if (!in.Count(count))
        return fail();
    for (uint64_t i = 0; i < count; ++i) {
        int64_t number;
        uint64_t entries;
        // The number must fit a positive int. entries is bounded by the bytes left, since each
        // step takes at least one byte.
        if (!in.Signed(number) || number <= 0 || number > INT32_MAX || !in.Text(text) || !in.Count(entries))
            return fail();
        Revision revision;
        revision.number = static_cast<int>(number);
        revision.description.assign(text);
        revision.versions.reserve(entries);
        int64_t last = -1;
        for (uint64_t k = 0; k < entries; ++k) {
            int64_t step;
            if (!in.Signed(step))
                return fail();
            // Steps are summed back from -1. An id outside the versions read, including a negative
            // one, fails the parse.
            last += step;
            if (last < 0 || static_cast<uint64_t>(last) >= m_versions.size())
                return fail();
            revision.versions.push_back(static_cast<VersionId>(last));
        }
        m_revisions.push_back(std::move(revision));
    }
    if (!in.AtEnd())
        return fail();
    // The indexes stay unbuilt until a version is next added, so a load that is only searched
    // never builds them.
    m_indexed = false;
    return true;
}

std::string VersionCachePath(const std::string& repository)
{
    // The file name is the repository's 64-bit hash as sixteen hex digits, placed under the cache
    // home.
    char name[32];
    std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(Fnv1a(repository)));
    return CacheHome() + "/meridox/versions/" + name;
}

std::string SnapshotIdentity(const std::string& repository)
{
    // Failing to read or parse the configuration, or a shape other than a non-empty array starting
    // with an object, gives the empty identity. LoadVersionCache then reads no file, and Finish
    // writes none.
    std::string text;
    nlohmann::json config;
    if (!platform::ReadWholeFile(RepositoryConfigPath(repository), text) ||
        !platform::ParseLenientJson(text, config, platform::OpenAtEnd::Fail) || !config.is_array() || config.empty() ||
        !config.front().is_object())
        return {};
    std::string identity;
    // Takes the first object's "storage" and "id" strings, each followed by a newline. A missing
    // or non-string member adds only the newline, so a parsed configuration never gives an empty
    // identity.
    for (const char* member : {"storage", "id"}) {
        const auto found = config.front().find(member);
        identity += found != config.front().end() && found->is_string() ? found->get<std::string>() : std::string();
        identity += '\n';
    }
    return identity;
}

void LoadVersionCache(const std::string& path, const std::string& repository, const std::string& identity,
                      VersionStore& store)
{
    // The store takes the new identity even when nothing is read. A missing file or a failed parse
    // leaves it empty.
    store.Reset(identity);
    std::string bytes;
    if (!identity.empty() && platform::ReadWholeFile(path, bytes))
        store.Parse(bytes, repository);
}

bool SaveVersionCache(const std::string& path, const std::string& bytes, std::string& error)
{
    // Makes the parent folders first, then writes the file through WriteFileAtomically with mode
    // 0600. Either step's reason lands in `error`.
    return platform::MakeFolders(platform::ParentFolder(path), &error) &&
           platform::WriteFileAtomically(path, bytes, &error, 0600);
}
