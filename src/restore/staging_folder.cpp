/*
 * Makes the temporary folder a restore to a folder writes into, and removes it again. Create makes
 * a uniquely named folder inside the target and gives it the engine's folder with a copy of the
 * repository's preferences. Any failure after the folder exists removes it again. Remove deletes
 * the whole tree and clears the path, and the destructor calls it, so the folder goes when the
 * object does.
 */
#include "restore/staging_folder.h"

#include "platform/file_util.h"

#include <cerrno>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int MakeWritable(const char* path, const struct stat* info, int type, FTW*)
{
    // Restored folders may be read-only; the owner needs rwx to list and empty them, and the
    // pre-order walk fixes each folder before entering it.
    if (type == FTW_D && (info->st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(path, (info->st_mode & 07777) | S_IRWXU);
    return 0;
}

int RemoveOne(const char* path, const struct stat*, int type, FTW*)
{
    const int result = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    // An entry already gone counts as removed.
    return result == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

bool RemoveTree(const std::string& path)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0;
    // Folders first, top down, so that the depth-first removal can enter and empty them.
    ::nftw(path.c_str(), MakeWritable, 32, FTW_PHYS);
    // FTW_DEPTH reports each folder as FTW_DP after its contents, so rmdir finds it empty;
    // FTW_PHYS removes links, not their targets.
    return ::nftw(path.c_str(), RemoveOne, 32, FTW_PHYS | FTW_DEPTH) == 0;
}

StagingFolder::~StagingFolder()
{
    Remove();
}

bool StagingFolder::Create(const std::string& inside, const std::string& repository, std::string& error)
{
    // One object holds at most one staging folder; an earlier one is removed first.
    Remove();
    std::string preferences;
    std::string why;
    if (!platform::ReadWholeFile(repository + "/.tessellor/preferences", preferences, &why)) {
        error = "cannot read the repository's preferences: " + why;
        return false;
    }
    std::string pattern = inside + "/.meridox-restore-XXXXXX";
    // mkdtemp replaces the six X's with a unique suffix and creates the folder with mode 0700.
    if (!::mkdtemp(pattern.data())) {
        error = std::strerror(errno);
        return false;
    }
    m_path = pattern;
    const std::string engineFolder = m_path + "/.tessellor";
    if (::mkdir(engineFolder.c_str(), 0700) != 0) {
        error = std::strerror(errno);
        Remove();
        return false;
    }
    if (!platform::WriteFileAtomically(engineFolder + "/preferences", preferences, &why, 0600)) {
        error = why;
        Remove();
        return false;
    }
    return true;
}

void StagingFolder::Remove()
{
    if (m_path.empty())
        return;
    RemoveTree(m_path);
    m_path.clear();
}
