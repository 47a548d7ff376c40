/*
 * Finds the entries a restore left in a staging folder by their listed names and moves them into
 * the user's target folder without replacing anything there. PlaceRestoredCopies drives the work.
 * For each selected item not nested in another, FindListedItem walks the staging tree level by
 * level, comparing listed forms, and uses size and modification time to break ties. MoveToFreeName
 * then moves the match under the first free RestoredName, relying on RenameNoReplace so that a
 * taken name fails with EEXIST instead of overwriting. CountFiles counts an entry before it moves,
 * so the total covers only placed entries.
 */
#include "restore/restored_copies.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// This matches the kernel's flag value for renameat2, which is called directly through syscall
// below, so headers lacking the flag still build.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

std::string Join(const std::vector<std::string>& names)
{
    return ItemPath(names);
}

// The names in a folder, "." and ".." left out; none when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

bool IsRealFolder(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool Exists(const std::string& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0;
}

// Whether the entry's size and modification time print as the listing printed them.
bool HasListedSizeAndTime(const std::string& path, const SelectedTreeItem& item)
{
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    tm local{};
    // Only whole seconds are compared, formatted in local time as the listing prints them; the
    // size must match as text, e.g. st_size 1024 against "1024".
    const time_t seconds = info.st_mtim.tv_sec;
    localtime_r(&seconds, &local);
    char time[32];
    std::strftime(time, sizeof time, "%Y-%m-%d %H:%M:%S", &local);
    return std::to_string(static_cast<long long>(info.st_size)) == item.size && item.time == time;
}

// Renames without ever replacing: the kernel refuses a taken name. Where the file system
// cannot do that, a file is linked (which refuses a taken name too) and a folder renamed
// after a look.
bool RenameNoReplace(const std::string& from, const std::string& to)
{
    // With RENAME_NOREPLACE a taken `to` fails with EEXIST. EINVAL (the file system lacks the
    // flag) or ENOSYS (the kernel lacks the call) falls back below; any other error returns false
    // with errno kept.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    struct stat info{};
    if (::lstat(from.c_str(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode)) {
        // link refuses an existing `to` with EEXIST, so a file is never replaced; unlinking the
        // source afterwards leaves the entry under its new name only.
        if (::link(from.c_str(), to.c_str()) != 0)
            return false;
        ::unlink(from.c_str());
        return true;
    }
    // A plain rename of a folder onto an existing empty folder would replace it, so the taken name
    // is checked first and reported as EEXIST.
    if (Exists(to)) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

FoundItem FindListedItem(const std::string& root, const SelectedTreeItem& item)
{
    // Every path below root that fits the names so far, as names.
    std::vector<std::vector<std::string>> fitting{{}};
    // The walk starts from one empty path (root itself) and stops once nothing fits, giving
    // Missing. For names {"a", "b?c"}, level 0 keeps root/a, and level 1 keeps every entry of
    // root/a whose ListedForm is "b?c", which may be several.
    for (size_t level = 0; level < item.names.size() && !fitting.empty(); ++level) {
        const std::string& listed = item.names[level];
        const bool last = level + 1 == item.names.size();
        std::vector<std::vector<std::string>> next;
        for (const std::vector<std::string>& parent : fitting) {
            const std::string folder = parent.empty() ? root : root + "/" + Join(parent);
            std::vector<std::string> candidates;
            // Only names that may hide control characters need the folder scanned; any other name
            // is looked up directly.
            if (MayHideControlCharacters(listed)) {
                for (const std::string& name : FolderNames(folder)) {
                    if (ListedForm(name) == listed)
                        candidates.push_back(name);
                }
            } else if (Exists(folder + "/" + listed)) {
                candidates.push_back(listed);
            }
            for (const std::string& name : candidates) {
                // Levels before the last must be real folders (lstat, so a link to a folder does
                // not count); the last may be any entry.
                if (!last && !IsRealFolder(folder + "/" + name))
                    continue;
                next.push_back(parent);
                next.back().push_back(name);
            }
        }
        fitting = std::move(next);
    }
    // The tie-break needs a listed size, so an empty one skips it.
    if (fitting.size() > 1 && !item.size.empty()) {
        std::vector<std::vector<std::string>> same;
        for (const std::vector<std::string>& names : fitting) {
            if (HasListedSizeAndTime(root + "/" + Join(names), item))
                same.push_back(names);
        }
        // None of them with the listed size and time: still several to choose from.
        if (!same.empty())
            fitting = std::move(same);
    }
    FoundItem found;
    // No fitting path leaves the default outcome, Missing.
    if (fitting.size() == 1) {
        found.outcome = FoundItem::Outcome::Found;
        found.names = std::move(fitting.front());
    } else if (fitting.size() > 1) {
        found.outcome = FoundItem::Outcome::Ambiguous;
    }
    return found;
}

std::string RestoredName(std::string_view name, int attempt, bool isFolder)
{
    if (attempt <= 0)
        return std::string(name);
    // For example, ("report.txt", 2, false) gives "report (restored 2).txt", ("x.tar.gz", 1,
    // false) gives "x.tar (restored).gz", and (".bashrc", 1, false), whose dot is at 0, gives
    // ".bashrc (restored)".
    const std::string words = attempt == 1 ? " (restored)" : " (restored " + std::to_string(attempt) + ")";
    const size_t dot = isFolder ? std::string_view::npos : name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name) + words;
    return std::string(name.substr(0, dot)) + words + std::string(name.substr(dot));
}

bool MoveToFreeName(const std::string& from, const std::string& folder, const std::string& name,
                    std::string& placedName, std::string& error)
{
    struct stat info{};
    if (::lstat(from.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const bool isFolder = S_ISDIR(info.st_mode);
    // Moving a folder to another parent rewrites its "..": a read-only folder needs to be
    // writable for that moment.
    const bool lend = isFolder && (info.st_mode & S_IWUSR) == 0;
    // Write permission is lent only for the move and taken back below, on the folder's new path if
    // it moved.
    if (lend)
        ::chmod(from.c_str(), (info.st_mode & 07777) | S_IWUSR);
    bool moved = false;
    int reason = 0;
    // Stops at the first success, at an error other than a taken name, or after 10000 names;
    // EEXIST and ENOTEMPTY both mean the candidate is taken, so the next one is tried.
    for (int attempt = 0; attempt < 10000 && !moved; ++attempt) {
        const std::string candidate = RestoredName(name, attempt, isFolder);
        if (RenameNoReplace(from, folder + "/" + candidate)) {
            placedName = candidate;
            moved = true;
        } else if (errno != EEXIST && errno != ENOTEMPTY) {
            reason = errno;
            break;
        } else {
            reason = errno;
        }
    }
    if (lend)
        ::chmod((moved ? folder + "/" + placedName : from).c_str(), info.st_mode & 07777);
    // `reason` holds the last failure, EEXIST when every name tried was taken.
    if (!moved)
        error = std::strerror(reason);
    return moved;
}

uint64_t CountFiles(const std::string& path)
{
    // nftw takes a plain function, so the count lives beside it.
    static thread_local uint64_t counted = 0;
    // The static count survives between calls, so it is reset; thread_local keeps calls on
    // different threads apart.
    counted = 0;
    ::nftw(path.c_str(),
           [](const char*, const struct stat*, int type, FTW*) {
               // These three types are folders (pre-order, unreadable, post-order); everything
               // else counts, including symbolic links, which FTW_PHYS does not follow. A path
               // that is not a folder counts as 1.
               if (type != FTW_D && type != FTW_DNR && type != FTW_DP)
                   ++counted;
               return 0;
           },
           32, FTW_PHYS);
    return counted;
}

PlacedCopies PlaceRestoredCopies(const std::string& staging, const std::string& target,
                                 const std::vector<SelectedTreeItem>& selection)
{
    PlacedCopies result;
    auto place = [&](const std::vector<std::string>& names, const std::string& shownPath) {
        const std::string from = staging + "/" + Join(names);
        // Counted before the move because `from` is gone afterwards; the count is added only when
        // the move succeeds.
        const uint64_t files = CountFiles(from);
        PlacedCopies::Placed placed;
        placed.shownPath = shownPath;
        std::string error;
        if (!MoveToFreeName(from, target, names.back(), placed.name, error)) {
            // A failed move is reported with outcome Found and the system's reason as detail.
            result.problems.push_back({shownPath, FoundItem::Outcome::Found, error});
            return;
        }
        placed.renamed = placed.name != names.back();
        result.placed.push_back(std::move(placed));
        result.files += files;
    };

    // With the revision item selected, the staging folder's top entries are placed one by one,
    // skipping the engine's folder that StagingFolder::Create made there.
    bool everything = false;
    for (const SelectedTreeItem& item : selection)
        everything = everything || item.isRevisionItem;
    if (everything) {
        for (const std::string& name : FolderNames(staging)) {
            if (name != ".tessellor")
                place({name}, ShownName(name));
        }
        return result;
    }

    for (size_t i = 0; i < selection.size(); ++i) {
        const SelectedTreeItem& item = selection[i];
        // An item inside another selected one arrives with it.
        bool inside = false;
        // Selecting {"a"} and {"a","b"} skips the second, because moving "a" brings "a/b" along.
        for (size_t k = 0; k < selection.size() && !inside; ++k) {
            const std::vector<std::string>& outer = selection[k].names;
            inside = k != i && outer.size() < item.names.size() &&
                     std::equal(outer.begin(), outer.end(), item.names.begin());
        }
        if (inside || item.names.empty())
            continue;
        const std::string shownPath = ShownName(Join(item.names));
        const FoundItem found = FindListedItem(staging, item);
        if (found.outcome != FoundItem::Outcome::Found) {
            result.problems.push_back({shownPath, found.outcome, {}});
            continue;
        }
        place(found.names, shownPath);
    }
    return result;
}
