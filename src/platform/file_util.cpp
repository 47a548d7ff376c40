/*
 * File helpers built on POSIX calls that report failure as false plus an error text, never by
 * exception. Fail formats the path with strerror and restores errno, so callers can still inspect
 * the cause. The read loops retry on EINTR. WriteFileAtomically, TemporaryFilePrefix and
 * RemoveStaleTemporaryFiles share one naming scheme for temporary files, so the cleanup looks for
 * exactly the names an interrupted write leaves. ParentFolder and LastComponent split paths purely
 * as text at the last slash.
 */
#include "platform/file_util.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool Fail(std::string* error, const std::string& what)
{
    // errno is saved first because building the string may allocate and change errno. It is
    // restored afterwards so the caller sees the original cause.
    const int saved = errno;
    if (error)
        *error = what + ": " + std::strerror(saved);
    errno = saved;
    return false;
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    // write may accept fewer bytes than asked, so the loop resumes at `done`. EINTR is retried;
    // any other error returns false with errno left as write set it.
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string HomeFolder()
{
    // An empty HOME counts as unset. The fallback is the password entry of the real user id, and
    // "/" when there is none.
    const char* home = std::getenv("HOME");
    if (home && *home)
        return home;
    if (const passwd* pw = getpwuid(getuid()))
        return pw->pw_dir;
    return "/";
}

std::string ParentFolder(const std::string& path)
{
    // Examples: "a/b" gives "a", "/a" gives "/", "a" gives ".". A trailing slash is not stripped,
    // so "a/b/" gives "a/b".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string LastComponent(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    // "a/b" gives "b", while "a/b/" gives an empty string.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadFileTail(const std::string& path, std::size_t maxBytes, std::string& contents, std::size_t& fileSize,
                  std::string* error)
{
    contents.clear();
    fileSize = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail(error, path);
    // Sets the error text, then closes the descriptor without letting close overwrite the errno of
    // the call that failed.
    const auto failed = [&] {
        Fail(error, path);
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return false;
    };
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failed();
    fileSize = static_cast<std::size_t>(info.st_size);
    // Example: a 100-byte file with maxBytes 30 starts at offset 70 and reads 30 bytes; with
    // maxBytes 200 it starts at 0. fileSize keeps the full size, so the caller can tell whether
    // the text was cut.
    const std::size_t start = fileSize > maxBytes ? fileSize - maxBytes : 0;
    if (start > 0 && ::lseek(fd, static_cast<off_t>(start), SEEK_SET) < 0)
        return failed();
    char buffer[65536];
    // A file that grows meanwhile is read up to the size it had.
    while (contents.size() < fileSize - start) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, fileSize - start - contents.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed();
        // If the file shrinks meanwhile, the loop stops early. contents then holds fewer than
        // fileSize - start bytes, and the function still returns true.
        if (n == 0)
            break;
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool ReadWholeFile(const std::string& path, std::string& contents, std::string* error)
{
    contents.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Fail(error, path);
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(error, path);
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return false;
        }
        if (n == 0)
            break;
        contents.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WriteFileAtomically(const std::string& path, const std::string& contents, std::string* error, int mode,
                         WriteFailure* failure)
{
    // `failure` is set before each stage, so whichever step fails leaves the matching value. It
    // becomes None only after the rename has succeeded.
    if (failure)
        *failure = WriteFailure::Create;
    std::string temp = TemporaryFilePrefix(path) + "XXXXXX";
    // mkstemp replaces the trailing XXXXXX in place and creates the file exclusively. Because the
    // file sits beside `path`, the later rename stays on one file system.
    int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return Fail(error, path);
    if (failure)
        *failure = WriteFailure::Write;
    ::fchmod(fd, static_cast<mode_t>(mode));
    // The data is flushed before the rename, so after a crash `path` holds either the old contents
    // or the complete new ones.
    if (!WriteAll(fd, contents) || ::fsync(fd) != 0) {
        Fail(error, path);
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // close can report a deferred write error, so its result is checked before renaming. A failed
    // rename leaves `path` as it was, and the temporary file is removed.
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        Fail(error, path);
        const int saved = errno;
        ::unlink(temp.c_str());
        errno = saved;
        return false;
    }
    // From here the new contents are already in place, so a failure to open or sync the folder no
    // longer counts as a failure.
    if (failure)
        *failure = WriteFailure::None;
    // Make the rename itself durable.
    int dir = ::open(ParentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::string TemporaryFilePrefix(const std::string& path)
{
    return path + ".tmp-";
}

std::vector<std::string> RemoveStaleTemporaryFiles(const std::string& path)
{
    // mkstemp's six characters are letters and digits; anything else is not ours.
    const std::string prefix = LastComponent(TemporaryFilePrefix(path));
    const std::string folder = ParentFolder(path);
    std::vector<std::string> removed;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return removed;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Example: for path "/d/f" the prefix is "f.tmp-", so only names that are "f.tmp-"
        // followed by exactly six characters are considered.
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool random = true;
        for (size_t i = prefix.size(); i < name.size(); ++i)
            random = random && std::isalnum(static_cast<unsigned char>(name[i]));
        const std::string full = folder + "/" + name;
        // IsFile follows symbolic links and rejects folders, so only regular files are unlinked. A
        // name is reported only when its unlink succeeded.
        if (random && IsFile(full) && ::unlink(full.c_str()) == 0)
            removed.push_back(name);
    }
    ::closedir(dir);
    return removed;
}

bool MoveAside(const std::string& path, const std::string& suffix, std::string& moved, std::string* error)
{
    // n == 0 tries path + suffix itself; later rounds add "-1" to "-999". Once all 1000 names are
    // taken, the function fails with EEXIST.
    for (int n = 0; n < 1000; ++n) {
        const std::string candidate = path + suffix + (n == 0 ? "" : "-" + std::to_string(n));
        // A hard link fails when the name is taken, so nothing is ever replaced; where the
        // file system has no hard links, a rename to a name that is free now does.
        if (::link(path.c_str(), candidate.c_str()) == 0) {
            // At this point path and candidate name the same file. If path cannot be removed, the
            // new link is taken back so the file is not left under two names.
            if (::unlink(path.c_str()) != 0) {
                const int saved = errno;
                ::unlink(candidate.c_str());
                errno = saved;
                return Fail(error, path);
            }
            moved = candidate;
            return true;
        }
        if (errno == EEXIST)
            continue;
        struct stat st {};
        // lstat also sees a dangling symbolic link as a taken name. Any taken name is skipped, so
        // rename, which would replace its target, is tried only on a name that is free now.
        if (::lstat(candidate.c_str(), &st) == 0)
            continue;
        if (::rename(path.c_str(), candidate.c_str()) == 0) {
            moved = candidate;
            return true;
        }
        return Fail(error, path);
    }
    errno = EEXIST;
    return Fail(error, path);
}

bool IsReadOnlyFile(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The mode is looked at too: root may write any file, yet a file without any write
    // permission was meant to stay as it is.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool MakeFolders(const std::string& path, std::string* error, int mode)
{
    // An empty path or an existing folder needs nothing. Otherwise parents are created first
    // through the recursion; a relative path ends at ".", which already exists.
    if (path.empty() || IsFolder(path))
        return true;
    const std::string parent = ParentFolder(path);
    if (parent != path && !MakeFolders(parent, error, mode))
        return false;
    // EEXIST is accepted, so a folder created by someone else in the meantime still counts as
    // success. The mode applies to each folder made here, reduced by the umask.
    if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
        return Fail(error, path);
    return true;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    // stat follows symbolic links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
