/*
 * Keeps a backup storage in a local folder: creating and opening it, unlocking its keys, and
 * reading and writing chunk and revision files. Create writes the config last, and Open reads it
 * back. For an encrypted storage, Unlock must succeed before chunks or revisions are sealed or
 * opened, because Open leaves the keys zeroed. Chunks are named by IdOf, written once through a
 * temporary file and a rename, and checked against their name on every read. Revisions are sealed
 * with their snapshot id and number as associated data and published with link, so an existing one
 * is never replaced; Lock and SyncToDisk coordinate concurrent runs and durability.
 */
#include "storage.h"

#include "log.h"
#include "platform/file_util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessellor {
namespace {

// Four-byte headers at the start of every chunk and revision file; a reader compares the first
// four bytes with the header matching the storage's mode, so an encrypted file in a plain storage
// (or the reverse) is reported instead of misread.
const char kChunkMagic[] = "TSC1";
const char kPlainChunkMagic[] = "TSP1";
const char kRevisionMagic[] = "TSR1";
const char kPlainRevisionMagic[] = "TSR0";
// Associated data for sealing the 72-byte key blob in the config, so that blob only unseals in
// that role.
const char kKeysAad[] = "tessellor-storage-keys";

// Reads errno at call time, so callers build the message before any other call can change it.
std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Loops because write may accept fewer bytes than asked; EINTR retries, any other error returns
// false with errno still set for ErrnoText.
bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Unique per process (pid) and per call (atomic counter), so concurrent threads and processes
// never share a temporary name; open with O_EXCL fails rather than reuse one.
std::string TempName(const std::string& path)
{
    static std::atomic<unsigned> counter{0};
    return path + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
}

// Writes `header` + `body` to a temporary file beside `path` and renames it into place.
// Chunks skip fsync here: SyncToDisk runs once before the revision that needs them.
bool WriteByRename(const std::string& path, const std::string& header, const void* body, size_t size,
                   std::string& error)
{
    const std::string temp = TempName(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = ErrnoText("cannot create " + temp);
        return false;
    }
    bool ok = WriteAll(fd, header.data(), header.size()) && WriteAll(fd, body, size);
    if (!ok)
        error = ErrnoText("cannot write " + temp);
    // A failing close can report a deferred write error, so it counts as a write failure, but it
    // does not overwrite an earlier message.
    if (::close(fd) != 0 && ok) {
        error = ErrnoText("cannot write " + temp);
        ok = false;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
        error = ErrnoText("cannot rename " + temp);
        ok = false;
    }
    // The temporary file is removed on any failure, including a failed rename, so only complete
    // files ever carry the final name.
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

// One read into a buffer of the file's size: chunks are megabytes, and growing a string
// in small steps would copy each several times.
bool ReadChunkFile(const std::string& path, std::string& raw, std::string& error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st{};
    // errno is saved around close so that GetChunk can still tell ENOENT (Missing) from other
    // errors (Unreadable).
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int saved = errno;
        error = ErrnoText(path);
        if (fd >= 0)
            ::close(fd);
        errno = saved;
        return false;
    }
    raw.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // Reading stops at end of file or on an error, and the buffer is cut to the bytes read; a
    // shorter result then fails the size or authentication checks in GetChunk.
    while (done < raw.size()) {
        const ssize_t n = ::read(fd, &raw[done], raw.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    raw.resize(done);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return true;
}

// Rebuilds an id from its 64-character hex form, as ForEachChunkFile passes folder plus file name;
// temporary and other files fail this test.
bool ParseChunkName(const std::string& name, ChunkId& id)
{
    if (name.size() != 64)
        return false;
    std::string raw;
    if (!FromHex(name, raw))
        return false;
    std::memcpy(id.data(), raw.data(), id.size());
    return true;
}

// Binds a sealed revision to its place: for id "home" and number 3 this gives "revision:home:3",
// so a revision file copied to another number or snapshot fails to unseal.
std::string RevisionAad(const std::string& snapshotId, int number)
{
    return "revision:" + snapshotId + ":" + std::to_string(number);
}

// A folder that cannot be opened counts as not empty, so Create refuses it.
bool IsEmptyFolder(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return false;
    bool empty = true;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

}  // namespace

bool Storage::PathFromUrl(const std::string& url, std::string& path, std::string& error)
{
    std::string rest = url;
    if (rest.compare(0, 7, "file://") == 0) {
        rest = rest.substr(7);
        if (rest.compare(0, 10, "localhost/") == 0)
            rest = rest.substr(9);
        std::string decoded;
        for (size_t i = 0; i < rest.size(); ++i) {
            // Only a '%' followed by two hex digits is decoded; any other '%' is kept literally.
            if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0) {
                decoded += static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
                i += 2;
            } else {
                decoded += rest[i];
            }
        }
        rest = decoded;
    } else if (rest.find("://") != std::string::npos) {
        error = "Unsupported storage URL " + url + ": only local folders (an absolute path or file://) are supported";
        return false;
    }
    // The NUL test rejects a "%00" escape, which would otherwise cut the path short when passed to
    // the C file functions.
    if (rest.empty() || rest[0] != '/' || rest.find('\0') != std::string::npos) {
        error = "Invalid storage location " + url + ": an absolute path or a file:// URL is expected";
        return false;
    }
    // Trailing slashes go, but a lone "/" stays so the root folder remains a valid path.
    while (rest.size() > 1 && rest.back() == '/')
        rest.pop_back();
    path = rest;
    return true;
}

// The config file marks a storage, and Create writes it last, so a half-created folder does not
// count as initialized.
bool Storage::IsInitialized(const std::string& root)
{
    return platform::IsFile(root + "/config");
}

bool Storage::ValidSnapshotId(const std::string& id)
{
    // Rejecting a leading '.' excludes "." and ".." and hidden names; with no '/' and no control
    // characters, an id is always a single folder name under snapshots/.
    if (id.empty() || id.size() > 200 || id == "." || id == ".." || id[0] == '.')
        return false;
    for (char c : id)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return true;
}

bool Storage::Create(const std::string& root, const std::string& password, std::string& error)
{
    // A missing folder or an empty one is accepted; anything else is refused, so a storage never
    // mixes with unrelated files.
    if (platform::IsFolder(root) && !IsEmptyFolder(root)) {
        error = "The folder " + root + " is not empty and is not a tessellor storage";
        return false;
    }
    std::string why;
    if (!platform::MakeFolders(root, &why, 0700)) {
        error = "Cannot create the storage folder: " + why;
        return false;
    }
    nlohmann::json config;
    config["format"] = "tessellor-storage";
    config["version"] = 1;
    uint8_t seed[8];
    // An empty password gives a plain storage whose only secret is a random 8-byte gear seed,
    // stored in the config as hex.
    if (password.empty()) {
        if (!RandomBytes(seed, sizeof seed)) {
            error = "No random numbers available";
            return false;
        }
        config["encryption"] = "none";
        config["gear_seed"] = ToHex(seed, sizeof seed);
    } else {
        // The 72 secret bytes are laid out as Unlock reads them: 32 for the encryption key, 32 for
        // the naming key, then 8 for the gear seed; they are sealed under a key derived from the
        // password and the random salt.
        std::string salt(32, '\0');
        std::string secrets(72, '\0');
        if (!RandomBytes(&salt[0], salt.size()) || !RandomBytes(&secrets[0], secrets.size())) {
            error = "No random numbers available";
            return false;
        }
        ScryptParameters params;
        Key wrapping{};
        if (!DeriveKey(password, salt, params, wrapping, error))
            return false;
        const std::string sealed = Seal(wrapping, kKeysAad, secrets.data(), secrets.size());
        if (sealed.empty()) {
            error = "Encryption failed";
            return false;
        }
        config["encryption"] = "aes-256-gcm";
        config["kdf"] = {{"name", "scrypt"}, {"n", params.n}, {"r", params.r}, {"p", params.p},
                         {"salt", ToHex(salt)}};
        config["keys"] = ToHex(sealed);
    }
    for (const char* sub : {"/chunks", "/snapshots"}) {
        if (!platform::MakeFolders(root + sub, &why, 0700)) {
            error = "Cannot create the storage folder: " + why;
            return false;
        }
    }
    // The config comes after the chunks and snapshots folders, so IsInitialized only turns true
    // once the layout is complete.
    if (!platform::WriteFileAtomically(root + "/config", config.dump(2) + "\n", &why, 0600)) {
        error = "Cannot write the storage config: " + why;
        return false;
    }
    return true;
}

bool Storage::Open(const std::string& root, std::string& error)
{
    m_root = root;
    if (!platform::IsFolder(root)) {
        error = "The storage " + root + " does not exist or is not reachable";
        return false;
    }
    std::string why;
    // A missing config gets its own message telling the user the folder is not yet a storage.
    if (!platform::ReadWholeFile(root + "/config", m_configText, &why)) {
        error = errno == ENOENT ? "The storage " + root + " has not been initialized (no config file)"
                                : "Cannot read the storage config: " + why;
        return false;
    }
    // Parsing without exceptions: damaged JSON yields a discarded value that the checks below
    // reject.
    nlohmann::json config = nlohmann::json::parse(m_configText, nullptr, false);
    if (config.is_discarded() || !config.is_object() || config.value("format", "") != "tessellor-storage" ||
        config.value("version", 0) != 1) {
        error = "The storage config " + root + "/config is damaged or of an unknown format";
        return false;
    }
    const std::string encryption = config.value("encryption", "");
    if (encryption == "none") {
        std::string seed;
        if (!FromHex(config.value("gear_seed", ""), seed) || seed.size() != 8) {
            error = "The storage config " + root + "/config is damaged (gear_seed)";
            return false;
        }
        m_keys = StorageKeys{};
        std::memcpy(&m_keys.gearSeed, seed.data(), 8);
        return true;
    }
    if (encryption != "aes-256-gcm") {
        error = "The storage uses an unknown encryption: " + encryption;
        return false;
    }
    // An encrypted storage opens with zeroed keys and only the encrypted flag set; the raw config
    // text kept in m_configText is parsed again by Unlock.
    m_keys = StorageKeys{};
    m_keys.encrypted = true;
    return true;
}

Storage::UnlockResult Storage::Unlock(const std::string& password, std::string& error)
{
    nlohmann::json config = nlohmann::json::parse(m_configText, nullptr, false);
    // at() and get<> throw on a missing field or a wrong type; the catch below turns any of these
    // into Failed.
    try {
        const auto& kdf = config.at("kdf");
        ScryptParameters params;
        params.n = kdf.at("n").get<uint64_t>();
        params.r = kdf.at("r").get<uint64_t>();
        params.p = kdf.at("p").get<uint64_t>();
        std::string salt, sealed;
        // The scrypt parameters from the config are capped before deriving; n above 2^22, r above
        // 64 or p above 16 marks the config as damaged.
        if (kdf.at("name").get<std::string>() != "scrypt" || !FromHex(kdf.at("salt").get<std::string>(), salt) ||
            !FromHex(config.at("keys").get<std::string>(), sealed) || params.n > (1u << 22) || params.r > 64 ||
            params.p > 16) {
            error = "The storage config is damaged (keys)";
            return UnlockResult::Failed;
        }
        Key wrapping{};
        if (!DeriveKey(password, salt, params, wrapping, error))
            return UnlockResult::Failed;
        std::string secrets;
        // An unseal failure cannot tell a wrong password from an altered key blob, so both report
        // WrongPassword.
        if (!Unseal(wrapping, kKeysAad, sealed.data(), sealed.size(), secrets) || secrets.size() != 72)
            return UnlockResult::WrongPassword;
        std::memcpy(m_keys.encryption.data(), secrets.data(), 32);
        std::memcpy(m_keys.naming.data(), secrets.data() + 32, 32);
        std::memcpy(&m_keys.gearSeed, secrets.data() + 64, 8);
        return UnlockResult::Ok;
    } catch (const std::exception&) {
        error = "The storage config is damaged (keys)";
        return UnlockResult::Failed;
    }
}

ChunkId Storage::IdOf(const void* data, size_t size) const
{
    // Encrypted storages name chunks by an HMAC under the naming key, so names reveal nothing
    // about content without that key; plain storages use bare SHA-256.
    const std::string digest = m_keys.encrypted ? HmacSha256(m_keys.naming, data, size) : Sha256(data, size);
    ChunkId id;
    std::memcpy(id.data(), digest.data(), id.size());
    return id;
}

std::string Storage::ChunkPath(const ChunkId& id) const
{
    const std::string hex = ToHex(id.data(), id.size());
    // The first byte in hex is the folder and the other 62 hex characters the file name, giving at
    // most 256 folders.
    return m_root + "/chunks/" + hex.substr(0, 2) + "/" + hex.substr(2);
}

bool Storage::HasChunk(const ChunkId& id) const
{
    struct stat st{};
    return ::stat(ChunkPath(id).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Storage::PutChunk(const ChunkId& id, const void* data, size_t size, size_t& written, std::string& error)
{
    written = 0;
    // Deduplication: an existing chunk is left untouched and written stays 0.
    if (HasChunk(id))
        return true;
    // Caches per first byte whether its folder exists, to skip mkdir on later chunks; EEXIST is
    // accepted, so two threads racing on the same folder both succeed.
    if (!m_chunkFolderMade[id[0]]) {
        const std::string folder = m_root + "/chunks/" + ToHex(id.data(), 1);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = ErrnoText("cannot create " + folder);
            return false;
        }
        m_chunkFolderMade[id[0]] = true;
    }
    const std::string path = ChunkPath(id);
    if (m_keys.encrypted) {
        // The chunk id is the associated data, so a chunk file renamed to another id fails to
        // unseal.
        const std::string aad(reinterpret_cast<const char*>(id.data()), id.size());
        const std::string sealed = Seal(m_keys.encryption, aad, data, size);
        if (sealed.empty()) {
            error = "encryption failed";
            return false;
        }
        if (!WriteByRename(path, kChunkMagic, sealed.data(), sealed.size(), error))
            return false;
        // Counts the four-byte header as well, matching the bytes actually on disk.
        written = sealed.size() + 4;
    } else {
        if (!WriteByRename(path, kPlainChunkMagic, data, size, error))
            return false;
        written = size + 4;
    }
    return true;
}

ChunkStatus Storage::GetChunk(const ChunkId& id, std::string& plain, std::string& detail) const
{
    plain.clear();
    std::string raw;
    // Relies on ReadChunkFile leaving errno as set by the failed open or fstat.
    if (!ReadChunkFile(ChunkPath(id), raw, detail))
        return errno == ENOENT ? ChunkStatus::Missing : ChunkStatus::Unreadable;
    if (raw.size() < 4) {
        detail = "the chunk file is truncated";
        return ChunkStatus::Corrupt;
    }
    const std::string magic = raw.substr(0, 4);
    if (m_keys.encrypted) {
        const std::string aad(reinterpret_cast<const char*>(id.data()), id.size());
        // The header check comes first, so a plain chunk in an encrypted storage is rejected
        // without an unseal attempt.
        if (magic != kChunkMagic || !Unseal(m_keys.encryption, aad, raw.data() + 4, raw.size() - 4, plain)) {
            detail = "the chunk fails authentication (altered or damaged)";
            return ChunkStatus::Corrupt;
        }
    } else {
        if (magic != kPlainChunkMagic) {
            detail = "the chunk has an unknown format";
            return ChunkStatus::Corrupt;
        }
        plain = raw.substr(4);
    }
    // Recomputing the id catches a plain chunk whose content changed and any chunk stored under
    // the wrong name.
    if (IdOf(plain.data(), plain.size()) != id) {
        plain.clear();
        detail = "the chunk content does not match its name";
        return ChunkStatus::Corrupt;
    }
    return ChunkStatus::Ok;
}

void Storage::ForEachChunkFile(
    const std::function<void(const std::string&, bool, const ChunkId&, int64_t)>& visit) const
{
    const std::string base = m_root + "/chunks";
    DIR* top = ::opendir(base.c_str());
    if (!top)
        return;
    std::vector<std::string> folders;
    while (dirent* e = ::readdir(top)) {
        const std::string name = e->d_name;
        // Only two-hex-digit folders are visited, sorted, so the walk goes folder by folder in
        // name order; within a folder the order is that of readdir.
        if (name.size() == 2 && HexValue(name[0]) >= 0 && HexValue(name[1]) >= 0)
            folders.push_back(name);
    }
    ::closedir(top);
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        DIR* dir = ::opendir((base + "/" + folder).c_str());
        if (!dir)
            continue;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = base + "/" + folder + "/" + name;
            struct stat st{};
            // lstat skips symbolic links and anything that is not a regular file, so visit only
            // sees real files.
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            ChunkId id{};
            // Files whose names are not chunk ids, such as leftover temporary files, are still
            // reported with isChunk false and a zeroed id.
            const bool isChunk = ParseChunkName(folder + name, id);
            visit(path, isChunk, id, st.st_mtime);
        }
        ::closedir(dir);
    }
}

std::vector<std::string> Storage::SnapshotIds() const
{
    std::vector<std::string> ids;
    DIR* dir = ::opendir((m_root + "/snapshots").c_str());
    if (!dir)
        return ids;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // Names that fail ValidSnapshotId or are not folders are skipped, and the result is sorted
        // by name.
        if (ValidSnapshotId(name) && platform::IsFolder(m_root + "/snapshots/" + name))
            ids.push_back(name);
    }
    ::closedir(dir);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<int> Storage::Revisions(const std::string& snapshotId) const
{
    std::vector<int> numbers;
    DIR* dir = ::opendir((m_root + "/snapshots/" + snapshotId).c_str());
    if (!dir)
        return numbers;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // At most nine digits keeps stoi within int range, and rejecting a leading '0' skips "0"
        // and padded names like "07"; temporary files fail the digit test.
        if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos ||
            name[0] == '0')
            continue;
        numbers.push_back(std::stoi(name));
    }
    ::closedir(dir);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

bool Storage::WriteRevision(const std::string& snapshotId, int number, const std::string& text, std::string& error)
{
    const std::string folder = m_root + "/snapshots/" + snapshotId;
    std::string why;
    if (!platform::MakeFolders(folder, &why, 0700)) {
        error = "Cannot create " + folder + ": " + why;
        return false;
    }
    std::string body;
    if (m_keys.encrypted) {
        // Seal returns an empty string on failure, so a body of only the four header bytes signals
        // it.
        body = kRevisionMagic + Seal(m_keys.encryption, RevisionAad(snapshotId, number), text.data(), text.size());
        if (body.size() <= 4) {
            error = "encryption failed";
            return false;
        }
    } else {
        body = kPlainRevisionMagic + text;
    }
    const std::string path = folder + "/" + std::to_string(number);
    const std::string temp = TempName(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = ErrnoText("Cannot create " + temp);
        return false;
    }
    // Unlike chunks, a revision is fsynced before it gets its name, so a visible revision file is
    // complete on disk.
    bool ok = WriteAll(fd, body.data(), body.size()) && ::fsync(fd) == 0;
    if (!ok)
        error = ErrnoText("Cannot write " + temp);
    ::close(fd);
    // link() instead of rename(): it fails when the name exists, so a concurrent backup
    // of the same snapshot id can never replace a revision.
    if (ok && ::link(temp.c_str(), path.c_str()) != 0) {
        error = errno == EEXIST ? "Revision " + std::to_string(number) + " of " + snapshotId +
                                      " was created by another backup running at the same time"
                                : ErrnoText("Cannot create " + path);
        ok = false;
    }
    ::unlink(temp.c_str());
    if (ok) {
        // Flushing the folder makes the new name itself durable; a failure here is ignored and the
        // revision still counts as written.
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dirFd >= 0) {
            ::fsync(dirFd);
            ::close(dirFd);
        }
    }
    return ok;
}

bool Storage::ReadRevision(const std::string& snapshotId, int number, std::string& text, std::string& error) const
{
    const std::string path = m_root + "/snapshots/" + snapshotId + "/" + std::to_string(number);
    std::string raw, why;
    if (!platform::ReadWholeFile(path, raw, &why)) {
        error = errno == ENOENT ? "Revision " + std::to_string(number) + " of " + snapshotId + " does not exist"
                                : "Cannot read revision " + std::to_string(number) + ": " + why;
        return false;
    }
    // A file shorter than four bytes gives a shorter magic that never matches, so raw.size() - 4
    // below is only reached with at least four bytes.
    const std::string magic = raw.substr(0, 4);
    if (m_keys.encrypted) {
        if (magic != kRevisionMagic ||
            !Unseal(m_keys.encryption, RevisionAad(snapshotId, number), raw.data() + 4, raw.size() - 4, text)) {
            error = "Revision " + std::to_string(number) + " of " + snapshotId +
                    " fails authentication (altered or damaged)";
            return false;
        }
        return true;
    }
    if (magic != kPlainRevisionMagic) {
        error = "Revision " + std::to_string(number) + " of " + snapshotId + " has an unknown format";
        return false;
    }
    text = raw.substr(4);
    return true;
}

bool Storage::DeleteRevision(const std::string& snapshotId, int number, std::string& error)
{
    const std::string path = m_root + "/snapshots/" + snapshotId + "/" + std::to_string(number);
    if (::unlink(path.c_str()) != 0) {
        error = ErrnoText("Cannot delete " + path);
        return false;
    }
    return true;
}

bool Storage::Lock(bool exclusive, std::string& error)
{
    // The lock file is opened once and kept in m_lockFd, so later calls reuse it and can switch
    // between shared and exclusive.
    if (m_lockFd < 0) {
        m_lockFd = ::open((m_root + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd < 0 && !exclusive) {
            // A storage that cannot be written (read-only medium) can still be read.
            m_lockFd = ::open((m_root + "/lock").c_str(), O_RDONLY | O_CLOEXEC);
            if (m_lockFd < 0) {
                Debug("STORAGE_LOCK", "Reading the storage without a lock: " + std::string(std::strerror(errno)));
                return true;
            }
        }
        if (m_lockFd < 0) {
            error = ErrnoText("Cannot open the storage lock " + m_root + "/lock");
            return false;
        }
    }
    const int mode = exclusive ? LOCK_EX : LOCK_SH;
    // A non-blocking attempt first, so the waiting message appears only when another operation
    // holds the lock.
    if (::flock(m_lockFd, mode | LOCK_NB) == 0)
        return true;
    if (errno != EWOULDBLOCK) {
        error = ErrnoText("Cannot lock the storage");
        return false;
    }
    Info("STORAGE_LOCK", "Waiting for another operation on the storage to finish");
    // SIGINT interrupts the wait (the handler is installed without SA_RESTART).
    if (::flock(m_lockFd, mode) == 0)
        return true;
    // An empty error on EINTR tells the caller the wait was interrupted, not that it failed.
    error = errno == EINTR ? "" : ErrnoText("Cannot lock the storage");
    return false;
}

bool Storage::SyncToDisk(std::string& error) const
{
    const int fd = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // syncfs flushes the whole file system holding the root, covering the chunks written without
    // fsync by WriteByRename.
    if (fd < 0 || ::syncfs(fd) != 0) {
        error = ErrnoText("Cannot flush the storage to disk");
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace tessellor
