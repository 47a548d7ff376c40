/*
 * Helpers for running the engine binary as a child process and checking its output and its effect
 * on disk. RunEngine builds an argument vector with the binary first, runs it in the given folder
 * and keeps the standard output split into lines; Messages, HasLevel and ExpectAllLogLines then
 * read those lines with the application's own POSIX patterns through Match. ReadTree and the hash
 * helpers turn a folder into a map of nodes that can be compared before a backup and after a
 * restore. EngineTest gives each test a fresh temporary root, a random storage name and a keyring
 * password that SetUp stores and TearDown removes.
 */
#include "engine_harness.h"

#include "platform/child_process.h"
#include "platform/file_util.h"
#include "platform/password_store.h"

#include <openssl/evp.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

namespace enginetest {

// Groups: 1 the time of day, 2 the level, 3 the identifier, 4 the message; with no "^" anchor a
// line matches wherever this form appears in it.
const char kLogLinePattern[] =
    "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] ([0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]+) ([A-Z]+) ([A-Z_]+) (.+)";
// Group 2 is the percentage, so the final upload line is expected to give "100.0".
const char kProgressPattern[] = "chunk [0-9]+ size [0-9]+, ([0-9.]+[KM]B/s .+) ([0-9.]+)%";
const char kBackupEndPattern[] = "revision ([0-9]+) completed";
const char kRevisionLinePattern[] =
    "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\.[0-9]+ INFO SNAPSHOT_INFO .+ "
    "(revision [0-9]+ .+)";
// Groups: 1 the size, 2 the timestamp, 3 the optional hex hash (empty for folders), 4 the path,
// which ends in "/" for folders.
const char kFileEntryPattern[] =
    "SNAPSHOT_FILE[[:space:]]+([0-9]+) ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
    "[0-9][0-9]:[0-9][0-9]:[0-9][0-9]) ([0-9a-fA-F]+)?[[:space:]]+(.+)";
const char kEntryCountPattern[] = "SNAPSHOT_ENTRIES[[:space:]]+Entries: ([0-9]+)";
const char kDownloadProgressPattern[] = "DOWNLOAD_PROGRESS Downloaded chunk [0-9]+ size [0-9]+, (.+) ([0-9]+\\.[0-9])%";

// The pattern is compiled on every call; a pattern that does not compile is reported as a test
// failure and counts as no match.
bool Match(const std::string& pattern, const std::string& text, std::vector<std::string>* groups)
{
    regex_t re;
    if (regcomp(&re, pattern.c_str(), REG_EXTENDED) != 0) {
        ADD_FAILURE() << "bad pattern " << pattern;
        return false;
    }
    regmatch_t m[10];
    // At most ten groups are taken, group 0 being the whole match; a group that took no part in
    // the match comes back as an empty string, so indices stay fixed.
    const bool ok = regexec(&re, text.c_str(), 10, m, 0) == 0;
    if (ok && groups) {
        groups->clear();
        for (size_t i = 0; i <= re.re_nsub && i < 10; ++i)
            groups->push_back(m[i].rm_so < 0 ? std::string()
                                             : text.substr(static_cast<size_t>(m[i].rm_so),
                                                           static_cast<size_t>(m[i].rm_eo - m[i].rm_so)));
    }
    regfree(&re);
    return ok;
}

// Only lines that have the log-line form count; the message is group 4, the text after the
// identifier.
std::vector<std::string> EngineRun::Messages(const std::string& id) const
{
    std::vector<std::string> found, g;
    for (const auto& line : lines)
        if (Match(kLogLinePattern, line, &g) && g[3] == id)
            found.push_back(g[4]);
    return found;
}

bool EngineRun::HasLevel(const std::string& level) const
{
    std::vector<std::string> g;
    for (const auto& line : lines)
        if (Match(kLogLinePattern, line, &g) && g[2] == level)
            return true;
    return false;
}

std::string EnginePath()
{
    const char* dir = std::getenv("MERIDOX_RESOURCE_DIR");
    // Without the environment variable the binary is looked for in the current working directory.
    return std::string(dir ? dir : ".") + "/tessellor_linux_x64_2.1.3";
}

EngineRun RunEngine(const std::string& folder, const std::vector<std::string>& arguments)
{
    EngineRun run;
    std::vector<std::string> argv{EnginePath()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The arguments go straight to the child without a shell, so blanks, quotes and Unicode in
    // paths need no escaping.
    const platform::CapturedRun captured = platform::RunAndCapture(argv, folder);
    // Only a failure to enter the folder is reported here; any other failure shows up through the
    // exit code the caller checks.
    if (captured.startFailure == platform::ChildProcess::StartFailure::Folder)
        ADD_FAILURE() << "cannot enter " << folder;
    run.exitCode = captured.exitCode;
    run.output = captured.output;
    run.error = captured.error;
    // Only standard output is split into lines; standard error is kept whole in error.
    run.lines = platform::SplitLines(captured.output);
    return run;
}

void ExpectAllLogLines(const EngineRun& run)
{
    for (const auto& line : run.lines)
        EXPECT_TRUE(Match(kLogLinePattern, line)) << "not a log line: " << line;
}

namespace {

// Each byte becomes two lowercase digits, high nibble first: 0xAB gives "ab", 0x05 gives "05".
std::string HexOf(const unsigned char* digest, unsigned length)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

}  // namespace

std::string Sha256Hex(const std::string& data)
{
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    return HexOf(digest, length);
}

std::string FileSha256Hex(const std::string& path)
{
    // The file is hashed in 1 MiB pieces so the 100 MiB test file never has to sit in memory at
    // once.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::ifstream in(path, std::ios::binary);
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last, short read sets the stream's fail state, but gcount still gives the bytes it
        // did read, so they are hashed before the loop ends; a file that cannot be opened hashes
        // as empty input.
        EVP_DigestUpdate(ctx, buffer.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    return HexOf(digest, length);
}

namespace {

// Entries are keyed by their path relative to root; each folder gets its own entry before its
// contents are walked.
void Walk(const std::string& root, const std::string& relative, bool withTimes, Tree& tree)
{
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = ::opendir(folder.c_str());
    ASSERT_NE(dir, nullptr) << folder;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // The engine's .tessellor folder is skipped only at the top level; a folder of that name
        // deeper down is kept.
        if (name != "." && name != ".." && !(relative.empty() && name == ".tessellor"))
            names.push_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        const std::string absolute = root + "/" + path;
        struct stat st{};
        // An ASSERT here returns only from this call of Walk; the test is marked failed, and the
        // caller goes on with a partial tree.
        ASSERT_EQ(::lstat(absolute.c_str(), &st), 0) << absolute;
        Node node;
        // Only permission bits are kept, so a folder and a file with the same permissions compare
        // on type, not on mode.
        node.mode = st.st_mode & 07777;
        // With withTimes false every mtime is 0, so trees compare without regard to times.
        node.mtimeNs = withTimes ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : 0;
        if (S_ISDIR(st.st_mode)) {
            node.type = 'd';
            tree[path] = node;
            Walk(root, path, withTimes, tree);
        } else if (S_ISLNK(st.st_mode)) {
            node.type = 'l';
            char target[PATH_MAX];
            // lstat and readlink look at the link itself; its mode is zeroed and its target text
            // stands in for content.
            const ssize_t n = ::readlink(absolute.c_str(), target, sizeof target);
            node.content.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
            node.mode = 0;
            tree[path] = node;
        } else {
            node.type = 'f';
            node.size = st.st_size;
            node.content = FileSha256Hex(absolute);
            tree[path] = node;
        }
    }
}

}  // namespace

Tree ReadTree(const std::string& root, bool withTimes)
{
    Tree tree;
    Walk(root, "", withTimes, tree);
    return tree;
}

// Each draw of the generator fills eight bytes; any remaining tail takes one byte from each
// further draw. With size 10, one draw fills bytes 0 to 7 and two more give bytes 8 and 9.
std::string RandomBytes(size_t size, uint64_t seed)
{
    std::string out(size, '\0');
    std::mt19937_64 gen(seed);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        const uint64_t v = gen();
        std::memcpy(&out[i], &v, 8);
    }
    for (; i < size; ++i)
        out[i] = static_cast<char>(gen());
    return out;
}

// Writes the same bytes as RandomBytes with the same seed whenever the size is a multiple of 8,
// which lets a restored file be checked against RandomBytes.
void WriteRandomFile(const std::string& path, size_t size, uint64_t seed)
{
    platform::MakeFolders(platform::ParentFolder(path), nullptr, 0755);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 gen(seed);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    size_t left = size;
    while (left > 0) {
        for (auto& v : block)
            v = gen();
        // The final block is still filled whole, but only the remaining bytes are written; a size
        // of 0 leaves an empty file.
        const size_t n = left < block.size() * 8 ? left : block.size() * 8;
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

void SetTime(const std::string& path, long long sec, long nsec)
{
    // Access and modification time are both set; AT_SYMLINK_NOFOLLOW changes a link itself rather
    // than its target.
    const timespec times[2] = {{sec, nsec}, {sec, nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Only non-folder entries are returned, with the folder prefix; empty folders add nothing.
std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> files;
    for (const std::string& name : testsupport::FolderEntries(folder)) {
        const std::string path = folder + "/" + name;
        if (platform::IsFolder(path)) {
            auto below = FilesBelow(path);
            files.insert(files.end(), below.begin(), below.end());
        } else {
            files.push_back(path);
        }
    }
    return files;
}

void EngineTest::SetUp()
{
    std::random_device rd;
    // A random name keeps the keyring entries of separate runs apart.
    m_name = "tse" + std::to_string(rd() % 1000000000u);
    m_password = "pw-" + std::to_string(rd()) + "-" + std::to_string(rd());
    std::string error;
    // The password is stored under the storage name with "_password" appended; TearDown removes
    // the same key.
    ASSERT_TRUE(platform::PasswordStore::Store(m_name + "_password", m_password, &error)) << error;
    platform::MakeFolders(Repo(), nullptr, 0755);
}

void EngineTest::TearDown()
{
    platform::PasswordStore::Remove(m_name + "_password");
}

// The snapshot id and the storage URL go last, as init's two positional arguments.
void EngineTest::Init(const std::string& repo, const std::string& snapshotId, bool encrypted)
{
    std::vector<std::string> args{"-background", "-log", "init", "-storage-name", m_name};
    if (encrypted)
        args.push_back("-e");
    args.push_back(snapshotId);
    args.push_back(StoreUrl());
    const EngineRun run = RunEngine(repo, args);
    // A failed ASSERT returns from Init only, so callers that must stop on a failed init need to
    // check for a fatal failure themselves.
    ASSERT_EQ(run.exitCode, 0) << run.Text();
    ExpectAllLogLines(run);
}

// Only the preferences file is copied, so the new folder points at the same storage and snapshot
// id but starts with no files.
std::string EngineTest::CloneRepository(const std::string& name)
{
    const std::string folder = m_root / name;
    platform::MakeFolders(folder + "/.tessellor", nullptr, 0755);
    testsupport::WriteFile(folder + "/.tessellor/preferences",
                           testsupport::ReadFile(Repo() + "/.tessellor/preferences"));
    return folder;
}

}  // namespace enginetest
