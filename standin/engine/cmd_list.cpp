// list and cat: read-only views of the storage. The file listing streams the revision's
// entries, so a million entries cost one pass and little memory.
#include "command_setup.h"
#include "commands.h"
#include "log.h"
#include "progress.h"
#include "repository.h"
#include "snapshot.h"

#include <cstdio>

namespace tessellor {
namespace {

std::string InfoLine(const Revision& r)
{
    // This single-line summary is shared by list with -r and by the per-revision listing without
    // it.
    return "Snapshot " + r.snapshotId + " revision " + std::to_string(r.number) + " created at " +
           LocalMinute(r.created);
}

// "size YYYY-MM-DD HH:MM:SS hash path", folders with no hash and a trailing '/'.
void PrintEntry(const Entry& e)
{
    // Anything that is not a File prints size 0 and an empty hash field. Only folders get the
    // trailing '/', so a link's line ends with its bare path.
    std::string line = std::to_string(e.type == Entry::File ? e.size : 0);
    line += ' ';
    line += LocalSecond(e.mtimeSec);
    line += ' ';
    if (e.type == Entry::File)
        line += ToHex(e.hash);
    line += ' ';
    line += e.path;
    if (e.type == Entry::Folder)
        line += '/';
    LogBulk(Level::Info, "SNAPSHOT_FILE", line);
}

}  // namespace

int RunList(const CommandLine& command)
{
    long long number = 0;
    // A number of 0 means no -r was given, which the -files check relies on.
    if (!ParseRevisionOption(command, number))
        return kExitUsage;
    if (command.Has("-files") && number == 0) {
        Error("COMMAND_LINE", "list -files needs a revision (-r N)");
        return kExitUsage;
    }
    Repository repository;
    Storage storage;
    if (const int code = OpenLockedStorage(repository, storage, false); code != kExitOk)
        return code;

    // With a revision, only that one is summarized. The entries are streamed only when -files is
    // also present.
    if (number > 0) {
        Revision revision;
        if (!LoadRevisionOrLatest(storage, repository.id, number, revision))
            return kExitFailed;
        Info("SNAPSHOT_INFO", InfoLine(revision));
        if (!command.Has("-files"))
            return kExitOk;
        Info("SNAPSHOT_ENTRIES", "Entries: " + std::to_string(revision.entries));
        EntryReader reader(storage, revision);
        Entry entry;
        uint64_t files = 0, folders = 0, bytes = 0;
        // Every entry that is not a Folder counts as a file, links included, and adds its size to
        // the byte total.
        while (!Interrupted() && reader.Next(entry)) {
            PrintEntry(entry);
            if (entry.type == Entry::Folder) {
                ++folders;
            } else {
                ++files;
                bytes += entry.size;
            }
        }
        // An interrupted listing returns before the totals, so partial counts are never printed as
        // complete.
        if (Interrupted())
            return kExitInterrupted;
        // A reader error after some entries have printed makes the command fail instead of
        // reporting totals.
        if (!reader.Error().empty()) {
            Error("SNAPSHOT_FILES", reader.Error());
            return kExitFailed;
        }
        Info("SNAPSHOT_FILES", "Files: " + std::to_string(files) + ", folders: " + std::to_string(folders) +
                                   ", total size: " + std::to_string(bytes) + " bytes");
        return kExitOk;
    }

    // Without -r, a summary line is printed for each revision of this id, or of every id with -a.
    const std::vector<std::string> ids =
        command.Has("-a") ? storage.SnapshotIds() : std::vector<std::string>{repository.id};
    size_t shown = 0;
    std::string error;
    for (const auto& id : ids) {
        for (int n : storage.Revisions(id)) {
            Revision revision;
            // An unreadable revision is only warned about and skipped. The listing still returns
            // kExitOk.
            if (!LoadRevision(storage, id, n, revision, error)) {
                Warn("SNAPSHOT_INFO", error);
                continue;
            }
            Info("SNAPSHOT_INFO", InfoLine(revision));
            ++shown;
        }
    }
    // The message names the scope that was searched, which is any snapshot with -a or this
    // repository's id otherwise.
    if (shown == 0)
        Info("SNAPSHOT_NONE", "No revisions found for " + (command.Has("-a") ? std::string("any snapshot") : repository.id));
    return kExitOk;
}

int RunCat(const CommandLine& command)
{
    long long number = 0;
    if (!ParseRevisionOption(command, number))
        return kExitUsage;
    const std::string wanted = command.arguments.at(0);
    Repository repository;
    Storage storage;
    if (const int code = OpenLockedStorage(repository, storage, false); code != kExitOk)
        return code;
    Revision revision;
    // The number parsed from -r, which may be 0, is handed to LoadRevisionOrLatest unchanged. The
    // messages below print that same value.
    if (!LoadRevisionOrLatest(storage, repository.id, number, revision))
        return kExitFailed;
    EntryReader reader(storage, revision);
    Entry entry;
    // The first matching entry ends the search, so a later entry with the same path is never
    // reached.
    while (reader.Next(entry)) {
        // The listing shows control characters as '?', so that form names the file too.
        if (entry.path != wanted && OneLine(entry.path) != wanted)
            continue;
        // A folder has no content to print and fails with an error.
        if (entry.type == Entry::Folder) {
            Error("SNAPSHOT_CAT", wanted + " is a folder in revision " + std::to_string(number));
            return kExitFailed;
        }
        // A link prints its stored target text and is not followed.
        if (entry.type == Entry::Link) {
            std::fwrite(entry.target.data(), 1, entry.target.size(), stdout);
            return kExitOk;
        }
        // Every chunk is checked before any of it is printed: a damaged file prints an
        // ERROR and no partial content.
        std::vector<std::string> parts;
        std::string plain, detail;
        for (const auto& chunk : entry.chunks) {
            // Any status other than Ok, including a missing chunk, stops the command with
            // kExitFailed.
            if (storage.GetChunk(chunk.id, plain, detail) != ChunkStatus::Ok) {
                Error("SNAPSHOT_CAT", "Cannot read " + wanted + ": chunk " + ToHex(chunk.id.data(), chunk.id.size()) +
                                          " is missing or damaged");
                return kExitFailed;
            }
            // The threshold is 256 << 20 = 268435456 bytes. A larger file is written chunk by
            // chunk as each is fetched, while a smaller one is collected in parts first.
            if (entry.size > (256u << 20)) {
                std::fwrite(plain.data(), 1, plain.size(), stdout);  // too big to hold: stream it
            } else {
                parts.push_back(std::move(plain));
            }
        }
        // For files at or under the threshold this writes the whole content. For larger ones parts
        // is empty, because their chunks were already written.
        for (const auto& part : parts)
            std::fwrite(part.data(), 1, part.size(), stdout);
        return kExitOk;
    }
    // The loop ended without a match. A reader error is reported in preference to "No file", since
    // the entry may lie past the unreadable part.
    if (!reader.Error().empty()) {
        Error("SNAPSHOT_CAT", reader.Error());
        return kExitFailed;
    }
    Error("SNAPSHOT_CAT", "No file " + OneLine(wanted) + " in revision " + std::to_string(number));
    return kExitFailed;
}

}  // namespace tessellor
