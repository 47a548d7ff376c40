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
// time, then searches them all. The engine's output is read and taken into the store on
// the engine reader's thread, so the window only sees progress and the end; everything
// the caller is told comes on the GUI thread (the default GLib main context). The cache
// is kept for the next search (in memory and in its file): revisions the job no longer
// has are dropped from it, and a listing that failed or was cancelled adds nothing.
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
        // The search has ended. May come before Start returns when nothing is to be listed.
        std::function<void(const Outcome&)> finished;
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
    // The cache file is being written (after a search).
    bool Saving() const { return m_save != nullptr; }

    // The engine's arguments for one revision's listing.
    static std::vector<std::string> ListingArguments(int revision);

private:
    struct Listing;

    void ListNext();
    void OnListingEnded(int exitCode);
    void Finish(bool cancelled);
    void SaveCache();

    std::string m_repository;
    std::string m_cachePath;
    VersionStore m_store;
    bool m_loaded = false;
    bool m_dirty = false;

    bool m_running = false;
    bool m_cancelled = false;
    std::vector<RevisionRef> m_revisions;
    std::vector<RevisionRef> m_toList;  // newest first
    size_t m_next = 0;
    std::string m_pattern;
    Callbacks m_callbacks;
    Outcome m_outcome;
    std::shared_ptr<Listing> m_listing;
    std::unique_ptr<EngineChild> m_child;
    std::unique_ptr<platform::BackgroundTask> m_save;
};
