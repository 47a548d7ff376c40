// check: every chunk a revision refers to must exist, authenticate and match its name.
#include "command_setup.h"
#include "commands.h"
#include "log.h"
#include "progress.h"
#include "repository.h"
#include "snapshot.h"

#include <unordered_map>

namespace tessellor {

// Each -r value adds one revision of this repository's snapshot id. When -r is given, -a is
// ignored. The flag may repeat, and ParseNumber keeps every value between 1 and 999999999.
int RunCheck(const CommandLine& command)
{
    std::vector<int> wanted;
    // An absent -r yields an empty list, which selects the whole-storage path below.
    for (const auto& text : command.values.count("-r") ? command.values.at("-r") : std::vector<std::string>{}) {
        long long n = 0;
        if (!ParseNumber(text, 1, 999999999, n)) {
            Error("COMMAND_LINE", "-r needs a revision number");
            return kExitUsage;
        }
        wanted.push_back(static_cast<int>(n));
    }
    Repository repository;
    Storage storage;
    if (const int code = OpenLockedStorage(repository, storage, false); code != kExitOk)
        return code;
    std::string error;

    // Which revisions: the given ones of this repository; else all of it (or, with -a,
    // of every snapshot id in the storage).
    std::vector<std::pair<std::string, int>> targets;
    if (!wanted.empty()) {
        for (int n : wanted)
            targets.emplace_back(repository.id, n);
    } else {
        // Without -a only the repository's own id is scanned. With -a, every snapshot id the
        // storage reports has all its revisions queued.
        const auto ids = command.Has("-a") ? storage.SnapshotIds() : std::vector<std::string>{repository.id};
        for (const auto& id : ids)
            for (int n : storage.Revisions(id))
                targets.emplace_back(id, n);
        // Only the no -r path can end up empty. A requested revision that does not exist fails
        // later in LoadRevision instead.
        if (targets.empty()) {
            Error("SNAPSHOT_CHECK", "No revisions to check for " + repository.id);
            return kExitFailed;
        }
    }

    // The cache is shared across all targets, so a chunk referenced by several files or revisions
    // is fetched once. Later hits reuse its verdict.
    std::unordered_map<ChunkId, bool, ChunkIdHash> verified;  // chunk -> intact
    // These buffers are reused by every GetChunk call inside verify, so they hold only the most
    // recent chunk.
    std::string plain, detail;
    bool allGood = true;
    for (const auto& [id, number] : targets) {
        if (Interrupted())
            return kExitInterrupted;
        Revision revision;
        // A revision that cannot be loaded marks the run failed, but the remaining targets are
        // still checked.
        if (!LoadRevision(storage, id, number, revision, error)) {
            Error("SNAPSHOT_CHECK", error);
            allGood = false;
            continue;
        }
        // The counters restart for each revision. Bad counts references rather than distinct
        // chunks, plus any file whose sizes do not add up.
        uint64_t bad = 0, chunks = 0, files = 0;
        auto verify = [&](const ChunkRef& chunk, const std::string& where) {
            ++chunks;
            auto it = verified.find(chunk.id);
            // A cached bad chunk adds to bad again without a second message. For example, a
            // missing chunk used by two files logs one CHUNK_MISSING and leaves bad at 2.
            if (it != verified.end()) {
                if (!it->second)
                    ++bad;
                return;
            }
            const ChunkStatus status = storage.GetChunk(chunk.id, plain, detail);
            // A chunk is intact only if it is found, authenticates and decodes to the size the
            // reference records. An Ok status with another length is reported as "wrong size".
            const bool good = status == ChunkStatus::Ok && plain.size() == chunk.size;
            verified.emplace(chunk.id, good);
            if (good)
                return;
            ++bad;
            const std::string name = ToHex(chunk.id.data(), chunk.id.size());
            if (status == ChunkStatus::Missing)
                Error("CHUNK_MISSING", "Chunk " + name + " referenced by " + OneLine(where) + " in revision " +
                                           std::to_string(number) + " of " + id + " is missing");
            else
                Error("CHUNK_CORRUPT", "Chunk " + name + " referenced by " + OneLine(where) + " in revision " +
                                           std::to_string(number) + " of " + id + " is damaged: " +
                                           (status == ChunkStatus::Ok ? "wrong size" : detail));
        };
        // The chunks that store the file list itself are checked first, under the label "the file
        // list".
        for (const auto& chunk : revision.entryChunks)
            verify(chunk, "the file list");
        EntryReader reader(storage, revision);
        Entry entry;
        bool listReadable = true;
        // Only File entries carry chunks here. Folders and other types are skipped and do not
        // count toward files.
        while (!Interrupted() && reader.Next(entry)) {
            if (entry.type != Entry::File)
                continue;
            ++files;
            uint64_t sum = 0;
            for (const auto& chunk : entry.chunks) {
                verify(chunk, entry.path);
                sum += chunk.size;
            }
            // For example, chunks of 4096 and 1000 bytes must belong to a 5096-byte file. Any
            // other total adds one to bad even when every chunk is intact.
            if (sum != entry.size) {
                Error("SNAPSHOT_CHECK", "The chunks of " + OneLine(entry.path) + " do not add up to its size");
                ++bad;
            }
        }
        // An interruption returns at once, so a partly read revision is never reported as intact.
        if (Interrupted())
            return kExitInterrupted;
        // A reader error means the entries after the failure were never checked, so the revision
        // cannot pass even with bad at 0.
        if (!reader.Error().empty()) {
            Error("SNAPSHOT_CHECK", reader.Error());
            listReadable = false;
        }
        if (bad == 0 && listReadable) {
            Info("SNAPSHOT_CHECK", "All " + std::to_string(chunks) + " chunks referenced by revision " +
                                       std::to_string(number) + " of " + id + " (" + std::to_string(files) +
                                       " files) are present and intact");
        } else {
            allGood = false;
            Error("SNAPSHOT_CHECK", "Revision " + std::to_string(number) + " of " + id + " is damaged: " +
                                        std::to_string(bad) + " chunk references are missing or damaged" +
                                        (listReadable ? "" : ", and its file list cannot be read to the end"));
        }
    }
    // Every target must have loaded, had no bad reference and had a fully readable list for the
    // result to be kExitOk.
    return allGood ? kExitOk : kExitFailed;
}

}  // namespace tessellor
