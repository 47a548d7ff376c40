// backup: walks the working directory, stores new content as chunks and writes the next
// revision of the snapshot once every chunk it refers to is stored.
#include "chunker.h"
#include "command_setup.h"
#include "commands.h"
#include "filters.h"
#include "log.h"
#include "progress.h"
#include "repository.h"
#include "snapshot.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace tessellor {
namespace {

// The window is four maximum chunks wide. It is refilled whenever less than one maximum chunk is
// left unread, so NextCut sees either kMaxSize bytes or the file's end.
constexpr size_t kReadWindow = 4 * Chunker::kMaxSize;

// Lists the repository tree into `entries` and counts the items it could not read in `skipped`.
struct Walker {
    std::string root;
    const Filters* filters = nullptr;
    bool haveStorage = false;
    dev_t storageDevice = 0;
    ino_t storageInode = 0;
    std::vector<Entry> entries;
    size_t skipped = 0;

    // Depth first, names sorted byte-wise: the order ComparePaths describes.
    void Walk(const std::string& relative)
    {
        // When interrupted, the walk stops with what it has listed so far.
        if (Interrupted())
            return;
        const std::string absolute = relative.empty() ? root : root + "/" + relative;
        DIR* dir = ::opendir(absolute.c_str());
        if (!dir) {
            Warn("BACKUP_SKIP", "Cannot read the folder " + absolute + ": " + std::strerror(errno) + "; skipped");
            ++skipped;
            return;
        }
        struct Item {
            std::string name;
            struct stat st;
        };
        std::vector<Item> items;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            // The repository's own ".tessellor" folder is left out, but only at the top level; a
            // nested folder of that name is backed up.
            if (name == "." || name == ".." || (relative.empty() && name == ".tessellor"))
                continue;
            Item item{name, {}};
            // Links are examined themselves rather than followed, so they reach the link branch
            // below and the walk never leaves the tree through them.
            if (::fstatat(::dirfd(dir), e->d_name, &item.st, AT_SYMLINK_NOFOLLOW) != 0) {
                Warn("BACKUP_SKIP", "Cannot read " + absolute + "/" + name + ": " + std::strerror(errno) + "; skipped");
                ++skipped;
                continue;
            }
            items.push_back(std::move(item));
        }
        ::closedir(dir);
        // The list is sorted before descending, so each folder's contents follow right after the
        // folder's own entry. The streamed previous revision relies on this order.
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });

        for (const auto& item : items) {
            const std::string path = relative.empty() ? item.name : relative + "/" + item.name;
            Entry entry;
            entry.path = path;
            // Only the permission and special bits are kept; the kind of item is recorded in
            // entry.type.
            entry.mode = item.st.st_mode & 07777;
            entry.mtimeSec = item.st.st_mtim.tv_sec;
            entry.mtimeNsec = static_cast<uint32_t>(item.st.st_mtim.tv_nsec);
            if (S_ISDIR(item.st.st_mode)) {
                // Matching by device and inode catches the storage folder however its path is
                // spelled, so the backup never stores its own chunks.
                if (haveStorage && item.st.st_dev == storageDevice && item.st.st_ino == storageInode) {
                    Info("BACKUP_SKIP", "Not backing up " + path + ": it is the storage itself");
                    continue;
                }
                // An excluded folder is not descended into, so nothing beneath it is listed.
                if (!filters->Included(path, true))
                    continue;
                entry.type = Entry::Folder;
                entries.push_back(std::move(entry));
                Walk(path);
            } else if (S_ISREG(item.st.st_mode)) {
                if (!filters->Included(path, false))
                    continue;
                entry.type = Entry::File;
                entry.size = static_cast<uint64_t>(item.st.st_size);
                entries.push_back(std::move(entry));
            } else if (S_ISLNK(item.st.st_mode)) {
                if (!filters->Included(path, false))
                    continue;
                // The buffer is one byte larger than the link's reported length. A result that
                // fills it means the target changed since the stat, and the link is skipped; 4096
                // is used when the length is reported as 0.
                std::string target(static_cast<size_t>(item.st.st_size > 0 ? item.st.st_size : 4096) + 1, '\0');
                const ssize_t n = ::readlink((absolute + "/" + item.name).c_str(), &target[0], target.size());
                if (n < 0 || static_cast<size_t>(n) >= target.size()) {
                    Warn("BACKUP_SKIP", "Cannot read the link " + path + "; skipped");
                    ++skipped;
                    continue;
                }
                target.resize(static_cast<size_t>(n));
                entry.type = Entry::Link;
                entry.target = target;
                entries.push_back(std::move(entry));
            } else {
                // Sockets, FIFOs and devices are dropped without counting as skipped.
                Debug("BACKUP_SKIP", "Not backing up " + path + ": not a file, folder or link");
            }
        }
    }
};

// Everything the worker threads share while storing chunks.
struct Uploader {
    Storage& storage;
    WorkQueue queue;
    RateLimiter limiter;
    // Once set, queued tasks return without storing, and the main loops stop submitting.
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::string failure;
    std::atomic<uint64_t> newChunks{0}, newBytes{0}, uploadedBytes{0};

    Uploader(Storage& s, unsigned threads, long long rate) : storage(s), queue(threads, threads * 2 + 2), limiter(rate)
    {
    }

    // The id and size land in *ref once stored; `ref` must stay where it is until then.
    void Submit(std::string data, ChunkRef* ref)
    {
        // The task owns the data through a shared buffer, since the caller's string is gone by the
        // time a worker runs.
        auto shared = std::make_shared<std::string>(std::move(data));
        queue.Submit([this, shared, ref] {
            if (failed)
                return;
            // A worker writes into *ref; the main thread reads it only after queue.WaitIdle().
            ref->id = storage.IdOf(shared->data(), shared->size());
            ref->size = static_cast<uint32_t>(shared->size());
            size_t written = 0;
            std::string error;
            if (!storage.PutChunk(ref->id, shared->data(), shared->size(), written, error)) {
                std::lock_guard<std::mutex> lock(failureMutex);
                // The exchange under the lock keeps only the first error, even when several
                // workers fail together.
                if (!failed.exchange(true))
                    failure = error;
                return;
            }
            // A call that wrote no bytes counts as neither new nor uploaded and uses none of the
            // rate limit.
            if (written > 0) {
                ++newChunks;
                newBytes += shared->size();
                uploadedBytes += written;
                limiter.Consume(written);
            }
        });
    }
};

// Digits are grouped from the right: 1234567 gives "1234,567" at i=4, then "1,234,567" at i=1.
std::string Thousands(uint64_t value)
{
    std::string digits = std::to_string(value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<size_t>(i), ",");
    return digits;
}

}  // namespace

int RunBackup(const CommandLine& command)
{
    const double started = MonotonicSeconds();
    long long threads = 1, rate = 0, vssTimeout = 0;
    if (!ParseTransferOptions(command, threads, rate))
        return kExitUsage;
    // The option is checked to lie within 0 to 86400 seconds.
    if (command.HasValue("-vss-timeout") && !ParseNumber(command.Value("-vss-timeout"), 0, 86400, vssTimeout)) {
        Error("COMMAND_LINE", "-vss-timeout needs a number of seconds");
        return kExitUsage;
    }
    if (command.Has("-vss"))
        Warn("VSS_UNSUPPORTED", "Shadow copies are not available on this platform; the files are backed up as they are");

    Repository repository;
    Storage storage;
    if (!OpenRepositoryStorage(repository, storage))
        return kExitFailed;
    Info("STORAGE_SET", "Storage set to " + repository.storageUrl);
    // The storage is locked before anything else is read from it. An interruption while waiting
    // for the lock gets its own message.
    if (const int code = LockStorage(storage, false); code != kExitOk) {
        if (code == kExitInterrupted)
            Info("BACKUP_INTERRUPTED", "Backup interrupted before it started");
        return code;
    }
    std::string error;

    Filters filters;
    std::vector<std::string> warnings;
    // Filter warnings are logged, but only a load failure stops the backup.
    if (!filters.Load(repository.root + "/.tessellor/filters", warnings, error)) {
        Error("BACKUP_FILTERS", error);
        return kExitFailed;
    }
    for (const auto& w : warnings)
        Warn("BACKUP_FILTERS", w);

    const std::vector<int> revisions = storage.Revisions(repository.id);
    // The new revision is one past the last listed revision, or 1 when there is none.
    const int number = revisions.empty() ? 1 : revisions.back() + 1;
    Revision previous;
    bool havePrevious = false;
    if (!revisions.empty()) {
        // A previous revision that cannot be loaded is not fatal; every file is then read and
        // chunked again.
        if (LoadRevision(storage, repository.id, revisions.back(), previous, error)) {
            havePrevious = true;
            Info("SNAPSHOT_DOWNLOAD_LATEST", "Last backup at revision " + std::to_string(revisions.back()) + " found");
        } else {
            Warn("SNAPSHOT_DOWNLOAD_LATEST", error + "; every file is read again");
        }
    } else {
        Info("SNAPSHOT_DOWNLOAD_LATEST", "No previous backup found");
    }
    Info("BACKUP_START", "Backup for " + repository.root + " at revision " + std::to_string(number) + " started");
    Info("BACKUP_INDEXING", "Indexing " + repository.root);

    Walker walker;
    walker.root = repository.root;
    walker.filters = &filters;
    // If the storage root cannot be stat'ed, nothing is excluded as the storage.
    struct stat storageStat{};
    if (::stat(storage.Root().c_str(), &storageStat) == 0) {
        walker.haveStorage = true;
        walker.storageDevice = storageStat.st_dev;
        walker.storageInode = storageStat.st_ino;
    }
    // Walk would only warn about an unreadable root and leave an empty list, so the root is
    // checked first and treated as an error.
    if (DIR* top = ::opendir(repository.root.c_str())) {
        ::closedir(top);
    } else {
        Error("REPOSITORY_OPEN", "Cannot read the repository " + repository.root + ": " + std::strerror(errno));
        return kExitFailed;
    }
    walker.Walk("");
    std::vector<Entry>& entries = walker.entries;
    uint64_t totalBytes = 0, fileCount = 0;
    for (const auto& e : entries)
        if (e.type == Entry::File) {
            totalBytes += e.size;
            ++fileCount;
        }
    Info("BACKUP_LIST", "Listed " + Thousands(entries.size()) + " entries, " + Thousands(fileCount) + " files, " +
                            Thousands(totalBytes) + " bytes");

    // The gear table comes from the storage, so every backup to it cuts unchanged content at the
    // same places and finds the same chunks.
    const Chunker chunker(storage.GearSeed());
    Uploader uploader(storage, static_cast<unsigned>(threads), rate);
    // Files marked here after a failed read are left out of the file list.
    std::vector<char> skipped(entries.size(), 0);

    // The previous revision is streamed side by side: both are in the same order.
    std::unique_ptr<EntryReader> previousReader;
    if (havePrevious)
        previousReader = std::make_unique<EntryReader>(storage, previous);
    Entry previousEntry;
    bool previousValid = false;
    // Merges the previous revision with the current one. Smaller old paths are passed over, and an
    // old entry larger than `path` is kept for later calls, so calls must come in increasing path
    // order. The returned pointer is valid only until the next call.
    auto findPrevious = [&](const std::string& path) -> const Entry* {
        while (previousReader) {
            if (!previousValid) {
                if (!previousReader->Next(previousEntry)) {
                    if (!previousReader->Error().empty())
                        Warn("SNAPSHOT_DOWNLOAD_LATEST", previousReader->Error() + "; the remaining files are read again");
                    previousReader.reset();
                    return nullptr;
                }
                previousValid = true;
            }
            const int order = ComparePaths(previousEntry.path, path);
            if (order < 0) {
                previousValid = false;
                continue;
            }
            return order == 0 ? &previousEntry : nullptr;
        }
        return nullptr;
    };

    const double uploadStarted = MonotonicSeconds();  // rates count from here, not from start-up
    uint64_t done = 0, reusedFiles = 0, readFiles = 0, readBytes = 0, chunksSubmitted = 0, chunksTotal = 0;
    double lastProgress = -1, lastPack = -1;
    size_t lastChunkSize = 0;
    // Progress is logged at most every 0.2 s unless `force` is set.
    auto progress = [&](bool force) {
        const double now = MonotonicSeconds();
        if (!force && lastProgress >= 0 && now - lastProgress < 0.2)
            return;
        lastProgress = now;
        Info("UPLOAD_PROGRESS", ProgressText(static_cast<long long>(chunksSubmitted), lastChunkSize,
                                             static_cast<double>(done), static_cast<double>(totalBytes), uploadStarted));
    };

    std::unique_ptr<char[]> window(new char[kReadWindow]);
    for (size_t i = 0; i < entries.size() && !Interrupted() && !uploader.failed; ++i) {
        Entry& entry = entries[i];
        if (entry.type != Entry::File)
            continue;
        const Entry* before = findPrevious(entry.path);
        // A file counts as unchanged when its size and its mtime to the nanosecond are equal. Its
        // old chunks are reused only if all are still stored and their sizes add up to the size,
        // for example 1 MiB + 300 KiB for a 1.3 MiB file.
        if (before && before->type == Entry::File && before->size == entry.size &&
            before->mtimeSec == entry.mtimeSec && before->mtimeNsec == entry.mtimeNsec) {
            bool usable = true;
            uint64_t sum = 0;
            for (const auto& c : before->chunks) {
                sum += c.size;
                usable = usable && storage.HasChunk(c.id);
            }
            if (usable && sum == entry.size) {
                entry.hash = before->hash;
                entry.chunks = before->chunks;
                chunksTotal += entry.chunks.size();
                done += entry.size;
                ++reusedFiles;
                continue;
            }
        }

        const std::string absolute = repository.root + "/" + entry.path;
        // O_NOATIME leaves access times alone, but it fails with EPERM on files the caller does
        // not own, so the open is retried without it. O_NOFOLLOW fails if the path has become a
        // link since the walk.
        int fd = ::open(absolute.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
        if (fd < 0 && errno == EPERM)
            fd = ::open(absolute.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st{};
        // The file is checked again through the descriptor, because it may have changed kind since
        // the walk.
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            Warn("BACKUP_SKIP", "Cannot read " + entry.path + ": " +
                                    (fd < 0 ? std::strerror(errno) : "it is no longer a regular file") + "; skipped");
            if (fd >= 0)
                ::close(fd);
            skipped[i] = 1;
            ++walker.skipped;
            continue;
        }
        // Every chunk but the last is at least kMinSize, so a file that does not grow needs at
        // most size/kMinSize + 1 slots; a 1 MiB file reserves 6. Workers hold pointers into this
        // vector, so it must not reallocate while they do.
        entry.chunks.reserve(static_cast<size_t>(st.st_size) / Chunker::kMinSize + 2);
        Sha256Stream sha;
        uint64_t fileBytes = 0;
        bool atEnd = false, readFailed = false;
        // A window several chunks wide, consumed from `begin`: the unread tail is moved
        // to the front only once per window, not after every chunk (and never zero-filled).
        size_t begin = 0, end = 0;
        while (!Interrupted() && !uploader.failed) {
            // Unread bytes are moved to the front and the window is read full, or up to the file's
            // end.
            if (!atEnd && end - begin < Chunker::kMaxSize) {
                std::memmove(window.get(), window.get() + begin, end - begin);
                end -= begin;
                begin = 0;
                while (!atEnd && end < kReadWindow) {
                    const ssize_t n = ::read(fd, window.get() + end, kReadWindow - end);
                    if (n < 0) {
                        if (errno == EINTR) {
                            if (Interrupted())
                                break;
                            continue;
                        }
                        readFailed = true;
                        break;
                    }
                    end += static_cast<size_t>(n);
                    if (n == 0)
                        atEnd = true;
                }
            }
            const size_t available = end - begin;
            // Zero bytes available means the end was reached and everything consumed. An empty
            // file stores no chunks and gets the hash of no data.
            if (readFailed || Interrupted() || available == 0)
                break;
            const char* data = window.get() + begin;
            // The cut is never 0 here: without atEnd at least kMaxSize bytes are available, so
            // NextCut cuts no later than kMaxSize.
            const size_t cut = chunker.NextCut(reinterpret_cast<const uint8_t*>(data), available, atEnd);
            sha.Update(data, cut);
            // Growing past the reserve could move the vector, so all running uploads are allowed
            // to finish first.
            if (entry.chunks.size() == entry.chunks.capacity())
                uploader.queue.WaitIdle();  // the file grew: no worker may hold a pointer into it now
            entry.chunks.emplace_back();
            lastChunkSize = cut;
            uploader.Submit(std::string(data, cut), &entry.chunks.back());
            begin += cut;
            fileBytes += cut;
            done += cut;
            ++chunksSubmitted;
            progress(false);
        }
        // errno is saved because close may change it.
        const int readErrno = errno;
        ::close(fd);
        if (readFailed) {
            Warn("BACKUP_SKIP", "Cannot read " + entry.path + ": " + std::strerror(readErrno) + "; skipped");
            skipped[i] = 1;
            ++walker.skipped;
            continue;
        }
        // An interrupted file has incomplete chunks, so the loop ends here and no revision
        // follows.
        if (Interrupted())
            break;
        // The size is taken from the bytes actually read, so a file that grew or shrank since the
        // walk is recorded as it was read.
        entry.size = fileBytes;
        entry.hash = sha.Final();
        chunksTotal += entry.chunks.size();
        ++readFiles;
        readBytes += fileBytes;
        const double now = MonotonicSeconds();
        // The per-file line is throttled to one every 0.2 s.
        if (lastPack < 0 || now - lastPack >= 0.2) {
            lastPack = now;
            Info("PACK_END", "Packed " + entry.path + " (" + std::to_string(fileBytes) + ")");
        }
    }
    // Chunk ids and sizes are complete only after every queued upload has finished.
    uploader.queue.WaitIdle();
    if (uploader.failed) {
        Error("UPLOAD_CHUNK", "Failed to store a chunk: " + uploader.failure + "; revision " +
                                  std::to_string(number) + " was not created");
        return kExitFailed;
    }
    if (Interrupted()) {
        Info("BACKUP_INTERRUPTED", "Backup interrupted; revision " + std::to_string(number) +
                                       " was not created and the storage is unchanged otherwise");
        return kExitInterrupted;
    }
    // The final progress line is forced, and only if anything was read.
    if (chunksSubmitted > 0)
        progress(true);

    // The file list, as chunks of its own.
    Revision revision;
    revision.snapshotId = repository.id;
    revision.number = number;
    revision.created = Now();
    revision.repository = repository.root;
    // A deque never moves existing elements on emplace_back, so the pointers handed to workers
    // stay valid.
    std::deque<ChunkRef> streamChunks;
    std::string stream = kEntryStreamMagic;
    auto flushStream = [&](bool atEnd) {
        // Without atEnd, cuts are made only while a full kMaxSize is buffered, and the tail waits
        // for more entries. With atEnd, everything left is cut.
        while (!stream.empty() && (atEnd || stream.size() >= Chunker::kMaxSize)) {
            const size_t cut = chunker.NextCut(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), atEnd);
            if (cut == 0)
                break;
            streamChunks.emplace_back();
            uploader.Submit(stream.substr(0, cut), &streamChunks.back());
            stream.erase(0, cut);
        }
    };
    // Entries are encoded in walk order, leaving out the files whose read failed.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (skipped[i])
            continue;
        const Entry& entry = entries[i];
        EncodeEntry(entry, stream);
        ++revision.entries;
        if (entry.type == Entry::File) {
            ++revision.files;
            revision.bytes += entry.size;
        } else if (entry.type == Entry::Folder) {
            ++revision.folders;
        } else {
            ++revision.links;
        }
        if (stream.size() >= Chunker::kMaxSize)
            flushStream(false);
    }
    flushStream(true);
    // The file list's chunk refs must be complete before they are copied into the revision.
    uploader.queue.WaitIdle();
    if (uploader.failed) {
        Error("UPLOAD_CHUNK", "Failed to store a chunk: " + uploader.failure + "; revision " +
                                  std::to_string(number) + " was not created");
        return kExitFailed;
    }
    revision.entryChunks.assign(streamChunks.begin(), streamChunks.end());
    Debug("SNAPSHOT_UPLOAD", "File list stored in " + std::to_string(revision.entryChunks.size()) + " chunks");

    Debug("SNAPSHOT_UPLOAD", "Flushing the storage to disk before writing revision " + std::to_string(number));
    // The storage is synced before the revision is written, and the revision is not written if the
    // sync fails. This way a written revision refers only to chunks that are on disk.
    if (!storage.SyncToDisk(error) || !storage.WriteRevision(repository.id, number, RevisionToText(revision), error)) {
        Error("SNAPSHOT_UPLOAD", error + "; revision " + std::to_string(number) + " was not created");
        return kExitFailed;
    }
    // Unreadable items only cause a warning; the run still ends with kExitOk.
    if (walker.skipped > 0)
        Warn("BACKUP_SKIPPED", std::to_string(walker.skipped) + " files or folders could not be read and were not backed up");
    Info("BACKUP_END", "Backup for " + repository.root + " at revision " + std::to_string(number) + " completed");
    if (command.Has("-stats")) {
        Info("BACKUP_STATS", "Files: " + Thousands(revision.files) + " total, " + Thousands(revision.bytes) +
                                 " bytes; " + Thousands(readFiles) + " new, " + Thousands(readBytes) + " bytes; " +
                                 Thousands(reusedFiles) + " unchanged");
        // The chunk total includes reused file chunks and the file list's own chunks.
        Info("BACKUP_STATS", "All chunks: " + Thousands(chunksTotal + revision.entryChunks.size()) + " total; " +
                                 Thousands(uploader.newChunks) + " new, " + Thousands(uploader.newBytes) +
                                 " bytes, " + Thousands(uploader.uploadedBytes) + " bytes uploaded");
        Info("BACKUP_STATS", "Total running time: " + FormatDuration(MonotonicSeconds() - started));
    }
    return kExitOk;
}

}  // namespace tessellor
