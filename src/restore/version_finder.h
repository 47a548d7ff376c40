#pragma once

#include "restore/version_search.h"
#include "restore/version_store.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class EngineChild;
namespace platform {
class BackgroundTask;
}

// "Find in all revisions" without widgets: lists every revision that the cache of the
// repository does not hold yet with the engine's "list -r N -files", one engine at a
// time, then searches them all. Nothing of it runs on the GUI thread but the steps from
// one part to the next: reading the cache file, the search and writing the file again
// run on a thread of their own, the engine's output is taken into the store on the
// engine reader's thread, and the store is only ever used by one of them at a time.
// Everything the caller is told comes on the GUI thread (the default GLib main context).
// The listings are kept for the next search, in memory and in the cache file: revisions
// the job no longer has are dropped, and a listing that failed or was cancelled adds
// nothing.
class VersionFinder {
public:
    struct Outcome {
        bool cancelled = false;
        VersionSearchResult result;
        // Revisions that could not be listed, with what the engine said: "revision 7: ...".
        std::vector<std::string> failures;
        int listed = 0;     // revisions listed by the engine in this search
        int fromCache = 0;  // revisions the cache already held
    };
    struct Callbacks {
        // Revision `done + 1` of `total` is being listed (the engine runs for `revision`).
        std::function<void(int done, int total, int revision)> progress;
        // The search has ended.
        std::function<void(Outcome outcome)> finished;
        // Keeping the listings for the next search failed (the search itself stands).
        std::function<void(const std::string& error)> cacheNotKept;
    };

    // Rows beyond this are counted, not kept: a pattern like "*" over fifty revisions of
    // a large tree would give millions.
    static constexpr size_t kRowLimit = 100000;

    explicit VersionFinder(std::string repository, std::string cachePath = {});
    ~VersionFinder();
    VersionFinder(const VersionFinder&) = delete;
    VersionFinder& operator=(const VersionFinder&) = delete;

    // Starts a search over the given revisions of the repository. Does nothing while one
    // runs.
    void Start(std::vector<RevisionRef> revisions, std::string pattern, Callbacks callbacks);
    // Interrupts the engine; `finished` follows with `cancelled` set.
    void Cancel();
    bool Running() const { return m_running; }
    // Work of the last search still goes on (the cache file is being written).
    bool Busy() const { return m_task != nullptr; }

    // The engine's arguments for one revision's listing.
    static std::vector<std::string> ListingArguments(int revision);

    struct State;

private:
    struct Listing;

    void Prepare();
    void ListNext();
    void OnListingEnded(int exitCode);
    // Searches (unless cancelled) and writes the cache file when it changed.
    void Finish(bool cancelled);
    void Deliver(VersionSearchResult result);
    void TaskDone(const std::string& cacheError);

    std::string m_repository;
    std::string m_cachePath;
    std::shared_ptr<State> m_state;

    bool m_running = false;
    bool m_cancelled = false;
    bool m_startWhenIdle = false;  // a search waits for the last one's cache file
    std::vector<RevisionRef> m_revisions;
    std::vector<RevisionRef> m_toList;  // newest first
    size_t m_next = 0;
    std::string m_pattern;
    Callbacks m_callbacks;
    Outcome m_outcome;
    std::shared_ptr<Listing> m_listing;
    std::unique_ptr<EngineChild> m_child;
    std::unique_ptr<platform::BackgroundTask> m_task;
};
