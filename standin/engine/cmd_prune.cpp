// prune: deletes revisions by the keep rules, then the chunks no remaining revision of
// any snapshot id refers to. It holds the storage lock exclusively, so no backup can be
// reusing a chunk that is being deleted.
#include "command_setup.h"
#include "commands.h"
#include "log.h"
#include "progress.h"
#include "repository.h"
#include "snapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tessellor {
namespace {

// One -keep option as N:M, both counted in days and both limited to 0..100000 by ParseKeep.
struct KeepRule {
    long long interval;  // days between kept revisions; 0 keeps none
    long long age;       // applies to revisions older than this many days
};

bool ParseKeep(const std::string& text, KeepRule& rule)
{
    // Splits at the first colon, so "7:30" gives interval 7 and age 30. It returns false when
    // there is no colon or when either side is not a number from 0 to 100000.
    const size_t colon = text.find(':');
    return colon != std::string::npos && ParseNumber(text.substr(0, colon), 0, 100000, rule.interval) &&
           ParseNumber(text.substr(colon + 1), 0, 100000, rule.age);
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int RunPrune(const CommandLine& command)
{
    std::vector<KeepRule> rules;
    // Without any -keep option the rule list stays empty, and every revision is then kept below
    // because no rule ever applies.
    for (const auto& text : command.values.count("-keep") ? command.values.at("-keep") : std::vector<std::string>{}) {
        KeepRule rule{};
        if (!ParseKeep(text, rule)) {
            Error("COMMAND_LINE", "Invalid -keep " + text + ": expected N:M (keep one revision every N days among "
                                                            "those older than M days; N = 0 keeps none)");
            return kExitUsage;
        }
        rules.push_back(rule);
    }
    // The rule for the oldest revisions first, whatever order they were given in.
    std::stable_sort(rules.begin(), rules.end(), [](const KeepRule& a, const KeepRule& b) { return a.age > b.age; });

    Repository repository;
    Storage storage;
    if (const int code = OpenLockedStorage(repository, storage, true); code != kExitOk)
        return code;
    std::string error;
    const long long now = Now();
    const std::vector<std::string> allIds = storage.SnapshotIds();
    // -a prunes the revisions of every snapshot id in the storage, otherwise only this
    // repository's; the mark phase below scans allIds in both cases.
    const std::vector<std::string> ids = command.Has("-a") ? allIds : std::vector<std::string>{repository.id};
    // Cleared whenever a revision cannot be read, because its chunks are then unknown; the chunk
    // sweep is then skipped entirely.
    bool sweepAllowed = true;
    size_t deleted = 0;

    for (const auto& id : ids) {
        std::vector<Revision> revisions;
        for (int n : storage.Revisions(id)) {
            Revision r;
            // A revision that cannot be loaded takes no part in the keep decisions and is never
            // deleted.
            if (!LoadRevision(storage, id, n, r, error)) {
                Error("PRUNE_REVISION", error + "; it is kept, and no chunk is removed");
                sweepAllowed = false;
                continue;
            }
            revisions.push_back(r);
        }
        if (revisions.empty())
            continue;
        // Taken before the sort by creation time, so it is the last number Revisions lists among
        // the revisions that loaded, not the newest timestamp.
        const int latest = revisions.back().number;
        std::stable_sort(revisions.begin(), revisions.end(),
                         [](const Revision& a, const Revision& b) { return a.created < b.created; });
        long long lastKept = -1;
        bool haveKept = false;
        for (const auto& r : revisions) {
            // Rules are sorted by age, largest first, so the first match is the rule with the
            // largest age this revision exceeds. With 7:30 and 1:7, a revision 40 days old falls
            // under 7:30, one 10 days old under 1:7, and one 3 days old under none, so it is kept.
            const KeepRule* rule = nullptr;
            for (const auto& candidate : rules)
                if (now - r.created > candidate.age * 86400) {
                    rule = &candidate;
                    break;
                }
            bool keep = true;
            if (rule)
                keep = rule->interval > 0 && (!haveKept || r.created - lastKept >= rule->interval * 86400);
            if (!keep && r.number == latest) {
                // Deleting the newest revision would leave a repository without any backup.
                Info("PRUNE_KEEP", "Keeping revision " + std::to_string(r.number) + " of " + id +
                                       ": it is the latest revision");
                keep = true;
            }
            if (keep) {
                lastKept = r.created;
                haveKept = true;
                continue;
            }
            Info("PRUNE_DELETE", "Deleting revision " + std::to_string(r.number) + " of " + id + " created at " +
                                     LocalMinute(r.created));
            // A failed delete is logged and not counted, and lastKept stays at the previously kept
            // revision.
            if (!storage.DeleteRevision(id, r.number, error)) {
                Error("PRUNE_DELETE", error);
                continue;
            }
            ++deleted;
        }
    }
    if (deleted == 0)
        Info("PRUNE_NONE", "No revision to delete");

    // Mark: every chunk a remaining revision of any snapshot id refers to.
    std::vector<ChunkId> referenced;
    // Scans every snapshot id, not just the pruned ones, so a chunk that any remaining revision
    // uses stays. Revisions deleted above no longer appear in Revisions.
    for (const auto& id : allIds) {
        for (int n : storage.Revisions(id)) {
            // Interrupting here returns before any chunk file is touched.
            if (Interrupted())
                return kExitInterrupted;
            Revision r;
            if (!LoadRevision(storage, id, n, r, error)) {
                Error("PRUNE_REVISION", error + "; no chunk is removed");
                sweepAllowed = false;
                continue;
            }
            // The chunks holding the entry list count as referenced, as do the chunks of each
            // entry.
            for (const auto& c : r.entryChunks)
                referenced.push_back(c.id);
            EntryReader reader(storage, r);
            Entry entry;
            while (reader.Next(entry))
                for (const auto& c : entry.chunks)
                    referenced.push_back(c.id);
            // A read error partway through the entries means some references were never seen, so
            // the sweep is refused.
            if (!reader.Error().empty()) {
                Error("PRUNE_REVISION", reader.Error() + "; no chunk is removed");
                sweepAllowed = false;
            }
        }
    }
    // Revision deletions above have already happened by now; only the chunk sweep is skipped.
    if (!sweepAllowed)
        return kExitFailed;
    // Sorted and deduplicated so that each lookup in the sweep is a binary search.
    std::sort(referenced.begin(), referenced.end());
    referenced.erase(std::unique(referenced.begin(), referenced.end()), referenced.end());

    // Sweep. Under the exclusive lock a temporary file can only be a leftover of a
    // process that was killed while writing.
    uint64_t removed = 0, removedBytes = 0, failed = 0;
    storage.ForEachChunkFile([&](const std::string& path, bool isChunk, const ChunkId& id, int64_t) {
        // Referenced chunk files stay, and so do non-chunk files unless their name ends in .tmp;
        // every other file is unlinked.
        if (isChunk && std::binary_search(referenced.begin(), referenced.end(), id))
            return;
        if (!isChunk && !EndsWith(path, ".tmp"))
            return;
        // The size is read before unlinking for the byte total. If lstat fails, st stays zeroed
        // and adds 0.
        struct stat st{};
        ::lstat(path.c_str(), &st);
        // A file that cannot be removed is counted and logged, and the sweep goes on with the
        // rest.
        if (::unlink(path.c_str()) != 0) {
            ++failed;
            Error("PRUNE_CHUNKS", "Cannot remove " + path + ": " + std::strerror(errno));
            return;
        }
        ++removed;
        removedBytes += static_cast<uint64_t>(st.st_size);
    });
    Info("PRUNE_CHUNKS", "Removed " + std::to_string(removed) + " unreferenced chunk files (" +
                             std::to_string(removedBytes) + " bytes); " + std::to_string(referenced.size()) +
                             " chunks are still referenced");
    // Exits with failure when any unlink failed, even though other files were removed.
    return failed == 0 ? kExitOk : kExitFailed;
}

}  // namespace tessellor
