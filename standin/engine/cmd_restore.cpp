// restore: writes files of a revision back into the working directory. Nothing is ever
// written outside it: entry paths and patterns with "..", absolute paths and folders
// that are links or files in the way are refused.
#include "command_setup.h"
#include "commands.h"
#include "log.h"
#include "progress.h"
#include "repository.h"
#include "snapshot.h"
#include "wildcard.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace tessellor {
namespace {

// A path that stays inside the repository: relative, no empty, "." or ".." component,
// and not the engine's own folder.
bool SafeRelativePath(const std::string& path)
{
    // Rejects empty paths, absolute paths and paths holding a NUL, then checks each
    // slash-separated part. "a//b" and "a/" fail on an empty part and ".tessellor/x" fails, but
    // "x/.tessellor" passes because only the first part is checked for that name.
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos)
        return false;
    size_t start = 0;
    bool first = true;
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == ".." || (first && part == ".tessellor"))
            return false;
        if (slash == std::string::npos)
            return true;
        first = false;
        start = slash + 1;
    }
}

// A pattern that could reach outside the repository.
bool EscapingPattern(const std::string& pattern)
{
    // Only a leading slash or a ".." part counts, so "docs/../etc" and "/etc" are refused while
    // "docs/./a" passes. Entry paths themselves are checked again by SafeRelativePath.
    if (pattern.empty() || pattern[0] == '/')
        return true;
    size_t start = 0;
    for (;;) {
        const size_t slash = pattern.find('/', start);
        const std::string part = pattern.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part == "..")
            return true;
        if (slash == std::string::npos)
            return false;
        start = slash + 1;
    }
}

std::string ParentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // "a/b/c" gives "a/b"; a top-level name gives the empty string, which callers treat as the
    // root itself.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// State of one restore run. The main thread reads entries, prepares folders and passes files to
// the queue. Workers run RestoreFile and update only the atomic counters and the mutex-guarded
// progress fields.
struct Restorer {
    std::string root;
    Storage* storage = nullptr;
    bool overwrite = false;
    std::unique_ptr<WorkQueue> queue;
    std::unique_ptr<RateLimiter> limiter;

    // Used only from the main thread; a folder found here skips both the lstat and the recursion
    // to its parent.
    std::unordered_set<std::string> readyFolders;  // checked or created folders
    // Paths already in foldersToFinish, so that each folder is finished once.
    std::unordered_set<std::string> finishing;
    // Parents enter before their children, which the reverse loop at the end of RunRestore relies
    // on.
    std::vector<Entry> foldersToFinish;           // in the order first touched
    // Stack of folder entries whose paths contain the current entry; it lets EnsureFolder finish
    // ancestor folders even when patterns did not select them.
    std::vector<Entry> ancestors;                 // folder entries above the current one

    std::atomic<uint64_t> failures{0}, restoredFiles{0}, restoredBytes{0};
    std::mutex progressMutex;
    uint64_t doneBytes = 0, chunkCount = 0;
    // total is the byte count the progress line aims at. lastProgress -1 means nothing has been
    // printed yet.
    double total = 0, started = 0, lastProgress = -1;

    std::string Absolute(const std::string& relative) const { return root + "/" + relative; }

    void Fail(const std::string& message)
    {
        // failures is atomic because workers call Fail as well.
        ++failures;
        Error("RESTORE_FAILED", message);
    }

    void Finish(const Entry& folder)
    {
        if (finishing.insert(folder.path).second)
            foldersToFinish.push_back(folder);
    }

    // Makes sure `folder` (relative) exists as a real folder, creating what is missing.
    bool EnsureFolder(const std::string& folder, const std::string& forPath)
    {
        // The empty string stands for the root, which is taken to exist.
        if (folder.empty() || readyFolders.count(folder))
            return true;
        // Parents come first, so for a chain a/b/c that does not exist yet, a is created first and
        // c last.
        if (!EnsureFolder(ParentOf(folder), forPath))
            return false;
        const std::string absolute = Absolute(folder);
        struct stat st{};
        // lstat does not follow links, so a symbolic link where a folder should be is refused
        // rather than written through.
        if (::lstat(absolute.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                Fail("Cannot restore " + forPath + ": " + folder +
                     (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a folder") +
                     " in the repository; it is left as it is");
                return false;
            }
        } else if (errno != ENOENT || (::mkdir(absolute.c_str(), 0700) != 0 && errno != EEXIST)) {
            Fail("Cannot create the folder " + folder + ": " + std::strerror(errno));
            return false;
        }
        readyFolders.insert(folder);
        // If this folder is one of the revision's folder entries above the current entry, it is
        // queued so that its mode and time are restored at the end.
        for (const auto& a : ancestors)
            if (a.path == folder)
                Finish(a);
        return true;
    }

    void Progress(size_t chunkSize)
    {
        // Locked because workers and the main thread both report progress.
        std::lock_guard<std::mutex> lock(progressMutex);
        doneBytes += chunkSize;
        ++chunkCount;
        const double now = MonotonicSeconds();
        // Prints at most once every 0.2 s, but always the first time and once doneBytes reaches
        // total.
        if (lastProgress >= 0 && now - lastProgress < 0.2 && doneBytes < total)
            return;
        lastProgress = now;
        Info("DOWNLOAD_PROGRESS", "Downloaded " + ProgressText(static_cast<long long>(chunkCount), chunkSize,
                                                               static_cast<double>(doneBytes), total, started));
    }

    // Runs on a worker: the file is assembled in a temporary file beside its place and
    // renamed over it only when complete, so a failure leaves the old file untouched.
    void RestoreFile(const Entry& entry)
    {
        const std::string parent = ParentOf(entry.path);
        // The temporary file sits in the target's own folder, so the final rename stays within one
        // file system. mkstemp replaces the XXXXXX in temp in place.
        std::string temp = (parent.empty() ? root : Absolute(parent)) + "/.tessellor-restore-XXXXXX";
        const int fd = ::mkstemp(&temp[0]);
        if (fd < 0) {
            Fail("Cannot restore " + entry.path + ": " + std::strerror(errno));
            return;
        }
        // Closes and removes the temporary file. An empty reason is used on interruption and
        // counts no failure.
        auto abandon = [&](const std::string& why) {
            ::close(fd);
            ::unlink(temp.c_str());
            if (!why.empty())
                Fail("Cannot restore " + entry.path + ": " + why);
        };
        uint64_t written = 0;
        std::string plain, detail;
        for (const auto& chunk : entry.chunks) {
            if (Interrupted())
                return abandon("");
            // plain and detail are reused for every chunk of the file.
            const ChunkStatus status = storage->GetChunk(chunk.id, plain, detail);
            if (status != ChunkStatus::Ok)
                return abandon("chunk " + ToHex(chunk.id.data(), chunk.id.size()) +
                               (status == ChunkStatus::Missing ? " is missing" : ": " + detail));
            size_t off = 0;
            // Loops on short writes and retries after EINTR.
            while (off < plain.size()) {
                const ssize_t n = ::write(fd, plain.data() + off, plain.size() - off);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    return abandon(std::strerror(errno));
                off += static_cast<size_t>(n);
            }
            written += plain.size();
            // Throttling is applied after each chunk is written, by that chunk's plain size.
            limiter->Consume(plain.size());
            Progress(plain.size());
        }
        // A file assembled from the listed chunks still fails if its total length differs from the
        // entry's size.
        if (written != entry.size)
            return abandon("the revision's file list and its chunks disagree on the size");
        // Access and modification times are both set to the stored modification time.
        const timespec times[2] = {{entry.mtimeSec, static_cast<long>(entry.mtimeNsec)},
                                   {entry.mtimeSec, static_cast<long>(entry.mtimeNsec)}};
        // Set on the descriptor before close and rename, so the file appears with its final mode
        // and time. The & 07777 keeps only the permission, setuid, setgid and sticky bits.
        if (::fchmod(fd, entry.mode & 07777) != 0 || ::futimens(fd, times) != 0)
            return abandon(std::strerror(errno));
        if (::close(fd) != 0) {
            ::unlink(temp.c_str());
            Fail("Cannot restore " + entry.path + ": " + std::strerror(errno));
            return;
        }
        // rename replaces a file or link already at the target in one step. errno is saved because
        // unlink may change it.
        if (::rename(temp.c_str(), Absolute(entry.path).c_str()) != 0) {
            const int saved = errno;
            ::unlink(temp.c_str());
            Fail("Cannot restore " + entry.path + ": " + std::strerror(saved));
            return;
        }
        ++restoredFiles;
        restoredBytes += written;
    }

    void RestoreLink(const Entry& entry)
    {
        const std::string parent = ParentOf(entry.path);
        // The name depends only on the process id, and any file already at that name is removed
        // first so that symlink can create it.
        const std::string temp = (parent.empty() ? root : Absolute(parent)) + "/.tessellor-restore-link-" +
                                 std::to_string(::getpid());
        ::unlink(temp.c_str());
        // rename then replaces whatever is at the target with the new link.
        if (::symlink(entry.target.c_str(), temp.c_str()) != 0 ||
            ::rename(temp.c_str(), Absolute(entry.path).c_str()) != 0) {
            const int saved = errno;
            ::unlink(temp.c_str());
            Fail("Cannot restore the link " + entry.path + ": " + std::strerror(saved));
            return;
        }
        const timespec times[2] = {{entry.mtimeSec, static_cast<long>(entry.mtimeNsec)},
                                   {entry.mtimeSec, static_cast<long>(entry.mtimeNsec)}};
        ::utimensat(AT_FDCWD, Absolute(entry.path).c_str(), times, AT_SYMLINK_NOFOLLOW);
        // Links count as restored files but add no bytes.
        ++restoredFiles;
    }
};

bool Matches(const std::vector<Wildcard>& patterns, std::vector<uint64_t>& hits, const Entry& entry)
{
    // With no patterns, every entry is selected.
    if (patterns.empty())
        return true;
    bool any = false;
    // Every pattern is tried rather than stopping at the first match, so each pattern's hit count
    // is complete for the warning at the end.
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (patterns[i].Matches(entry.path) ||
            (entry.type == Entry::Folder && patterns[i].Matches(entry.path + "/"))) {
            ++hits[i];
            any = true;
        }
    }
    return any;
}

}  // namespace

int RunRestore(const CommandLine& command)
{
    // threads 1 and rate 0 are kept when the options are absent, and number 0 means the latest
    // revision.
    long long number = 0, threads = 1, rate = 0;
    if (!ParseRevisionOption(command, number))
        return kExitUsage;
    if (!ParseTransferOptions(command, threads, rate))
        return kExitUsage;
    std::vector<Wildcard> patterns;
    for (const auto& p : command.arguments) {
        // Patterns are checked before the storage is opened, so a refused pattern exits with the
        // usage code and takes no lock.
        if (EscapingPattern(p)) {
            Error("RESTORE_PATTERN", "Refusing the pattern '" + OneLine(p) +
                                         "': restores stay inside the repository (no absolute paths, no '..')");
            return kExitUsage;
        }
        patterns.emplace_back(p);
    }

    Repository repository;
    Storage storage;
    // false asks for a shared lock, so prune, which needs the exclusive one, cannot run during the
    // restore.
    if (const int code = OpenLockedStorage(repository, storage, false); code != kExitOk)
        return code;
    Revision revision;
    if (!LoadRevisionOrLatest(storage, repository.id, number, revision))
        return kExitFailed;

    Restorer restorer;
    restorer.root = repository.root;
    restorer.storage = &storage;
    restorer.overwrite = command.Has("-overwrite");
    restorer.queue = std::make_unique<WorkQueue>(static_cast<unsigned>(threads), static_cast<size_t>(threads) * 2);
    restorer.limiter = std::make_unique<RateLimiter>(rate);
    restorer.started = MonotonicSeconds();
    std::vector<uint64_t> hits(patterns.size(), 0);

    // Progress needs the amount to restore; with patterns that takes one pass more.
    restorer.total = static_cast<double>(revision.bytes);
    // Without patterns, the revision's own byte total is the target; with patterns, one pass sums
    // the sizes of the selected files only.
    if (!patterns.empty()) {
        EntryReader counter(storage, revision);
        Entry entry;
        double total = 0;
        // These are separate counters, so the counting pass does not add to the hits checked at
        // the end.
        std::vector<uint64_t> scratch(patterns.size(), 0);
        while (counter.Next(entry))
            if (entry.type == Entry::File && Matches(patterns, scratch, entry))
                total += static_cast<double>(entry.size);
        restorer.total = total;
    }
    Info("RESTORE_START", "Restoring " + repository.root + " to revision " + std::to_string(number));
    // Reset so that the time spent counting does not lower the reported rate.
    restorer.started = MonotonicSeconds();

    EntryReader reader(storage, revision);
    Entry entry;
    uint64_t upToDate = 0, kept = 0;
    // An interruption stops reading new entries. Queued files then see Interrupted() in
    // RestoreFile and are abandoned.
    while (!Interrupted() && reader.Next(entry)) {
        // A refused path counts as a failure and is skipped before the ancestor stack is updated.
        if (!SafeRelativePath(entry.path)) {
            restorer.Fail("Refusing to restore '" + OneLine(entry.path) +
                          "': the path would lead outside the repository");
            continue;
        }
        // Pops the folders that do not contain this entry. With ancestors [a, a/b] and entry a/c,
        // a/b is popped because "a/b/" is not a prefix of a/c, while a stays. The stack stays
        // correct only when a folder's contents follow it in the listing.
        while (!restorer.ancestors.empty() &&
               entry.path.compare(0, restorer.ancestors.back().path.size() + 1, restorer.ancestors.back().path + "/") != 0)
            restorer.ancestors.pop_back();
        const bool selected = Matches(patterns, hits, entry);
        // Folders are pushed even when not selected, so a selected file below them can still
        // finish them through EnsureFolder. Selected folders are created and finished right here.
        if (entry.type == Entry::Folder) {
            restorer.ancestors.push_back(entry);
            if (selected && restorer.EnsureFolder(entry.path, entry.path))
                restorer.Finish(entry);
            continue;
        }
        // The parent chain is prepared before the file; when that fails, EnsureFolder has already
        // counted the failure.
        if (!selected || !restorer.EnsureFolder(ParentOf(entry.path), entry.path))
            continue;
        struct stat st{};
        const std::string absolute = restorer.Absolute(entry.path);
        if (::lstat(absolute.c_str(), &st) == 0) {
            // A regular file with the same size and the same mtime down to the nanosecond counts
            // as up to date without reading its contents, and only its mode is set. Its bytes
            // still go to Progress so that the total is reached.
            if (entry.type == Entry::File && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == entry.size &&
                st.st_mtim.tv_sec == entry.mtimeSec && static_cast<uint32_t>(st.st_mtim.tv_nsec) == entry.mtimeNsec) {
                ++upToDate;
                restorer.Progress(static_cast<size_t>(entry.size));
                if ((st.st_mode & 07777) != entry.mode)
                    ::chmod(absolute.c_str(), entry.mode & 07777);
                continue;
            }
            // A folder in the way is never replaced, even with -overwrite.
            if (S_ISDIR(st.st_mode)) {
                restorer.Fail("Cannot restore " + OneLine(entry.path) + ": a folder of that name is in the way");
                continue;
            }
            // Any other existing file or link that differs from the revision is left alone unless
            // -overwrite is given.
            if (!restorer.overwrite) {
                ++kept;
                Warn("RESTORE_EXISTS", OneLine(entry.path) + " exists and differs from the revision; it is not "
                                                             "overwritten without -overwrite");
                continue;
            }
        }
        // Links are created on the main thread, not through the queue.
        if (entry.type == Entry::Link) {
            restorer.RestoreLink(entry);
            continue;
        }
        // The entry is copied into a shared_ptr because the next reader.Next overwrites entry.
        // restorer is captured by reference, which works because WaitIdle runs before restorer
        // goes out of scope.
        auto shared = std::make_shared<Entry>(entry);
        restorer.queue->Submit([&restorer, shared] { restorer.RestoreFile(*shared); });
    }
    // All queued files must finish before the interruption check and before folder times are set,
    // since their writes would change those times.
    restorer.queue->WaitIdle();
    if (Interrupted()) {
        Info("RESTORE_INTERRUPTED", "Restore interrupted; files not yet restored were left as they were");
        return kExitInterrupted;
    }
    // A read error ends the listing early and counts as one failure.
    if (!reader.Error().empty())
        restorer.Fail(reader.Error());

    // Folder times last (writing into a folder changes its time), deepest first.
    for (auto it = restorer.foldersToFinish.rbegin(); it != restorer.foldersToFinish.rend(); ++it) {
        // Walking the list in reverse gives deepest first, because parents enter it before their
        // children. The mode is also applied here at the end, so a folder stored without write
        // permission could not block creating its contents. Errors from chmod and utimensat are
        // ignored.
        const std::string absolute = restorer.Absolute(it->path);
        const timespec times[2] = {{it->mtimeSec, static_cast<long>(it->mtimeNsec)},
                                   {it->mtimeSec, static_cast<long>(it->mtimeNsec)}};
        ::chmod(absolute.c_str(), it->mode & 07777);
        ::utimensat(AT_FDCWD, absolute.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    // Only the hits of the main pass are checked here.
    for (size_t i = 0; i < patterns.size(); ++i)
        if (hits[i] == 0)
            Warn("RESTORE_PATTERN", "Nothing in revision " + std::to_string(number) + " matches '" +
                                        OneLine(patterns[i].Text()) + "'");
    if (command.Has("-stats"))
        Info("RESTORE_STATS", "Files: " + std::to_string(restorer.restoredFiles) + " restored (" +
                                  std::to_string(restorer.restoredBytes) + " bytes), " + std::to_string(upToDate) +
                                  " up to date, " + std::to_string(kept) + " kept");
    // failures also counts refused paths, folders and a read error, not only files.
    if (restorer.failures > 0) {
        Error("RESTORE_END", std::to_string(restorer.failures) + " files or folders of revision " +
                                 std::to_string(number) + " could not be restored");
        return kExitFailed;
    }
    Info("RESTORE_END", "Restored " + repository.root + " to revision " + std::to_string(number));
    return kExitOk;
}

}  // namespace tessellor
