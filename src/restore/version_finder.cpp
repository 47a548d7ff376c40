#include "restore/version_finder.h"

#include "core/engine_command.h"
#include "engine/engine_child.h"
#include "engine/engine_patterns.h"
#include "engine/engine_text.h"
#include "platform/background_task.h"

#include <algorithm>

namespace {

constexpr size_t kMaxRememberedErrors = 5;

}  // namespace

// The store and what it was read for. Tasks and engine readers hold it too, so a thread
// still at work when the finder goes never uses it after its end.
struct VersionFinder::State {
    VersionStore store;
    bool loaded = false;
    bool dirty = false;  // it differs from the cache file
};

// One revision's listing as the engine reader's thread gathers it.
struct VersionFinder::Listing {
    std::shared_ptr<State> state;
    std::vector<VersionStore::VersionId> versions;
    std::vector<std::string> errors;

    void Line(const std::string& line)
    {
        if (state->store.AddListedLine(line, versions) || errors.size() >= kMaxRememberedErrors)
            return;
        // Cheap test first: a listing is almost all file entries.
        if (line.find(" ERROR ") == std::string::npos && line.find(" FATAL ") == std::string::npos &&
            line.find(" ASSERT ") == std::string::npos)
            return;
        EngineLogFields fields;
        if (MatchEngineLogLine(line, fields) && IsFailureLevel(fields.level))
            errors.push_back(EngineBytesToText(std::string(fields.message)));
    }
};

VersionFinder::VersionFinder(std::string repository, std::string cachePath)
    : m_repository(std::move(repository)),
      m_cachePath(cachePath.empty() ? VersionCachePath(m_repository) : std::move(cachePath)),
      m_state(std::make_shared<State>())
{
}

VersionFinder::~VersionFinder()
{
    // An engine still listing for a search nobody waits for is stopped; a cache file
    // being written is finished by its thread.
    if (m_child)
        m_child->Interrupt();
}

std::vector<std::string> VersionFinder::ListingArguments(int revision)
{
    return EngineCommand({"list", "-r", std::to_string(revision), "-files"}).Argv();
}

void VersionFinder::Start(std::vector<RevisionRef> revisions, std::string pattern, Callbacks callbacks)
{
    if (m_running)
        return;
    m_running = true;
    m_cancelled = false;
    m_revisions = std::move(revisions);
    m_pattern = std::move(pattern);
    m_callbacks = std::move(callbacks);
    m_outcome = Outcome();
    if (m_task)
        m_startWhenIdle = true;
    else
        Prepare();
}

void VersionFinder::Cancel()
{
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    if (m_child)
        m_child->Interrupt();
}

void VersionFinder::Prepare()
{
    struct Prepared {
        std::vector<RevisionRef> toList;
        int fromCache = 0;
    };
    auto prepared = std::make_shared<Prepared>();
    m_task = std::make_unique<platform::BackgroundTask>(
        [state = m_state, repository = m_repository, cachePath = m_cachePath, revisions = m_revisions,
         prepared](const platform::BackgroundTask::Post&) {
            // The repository may have been set up for another storage since the last search.
            const std::string identity = SnapshotIdentity(repository);
            if (!state->loaded || identity != state->store.Identity()) {
                LoadVersionCache(cachePath, repository, identity, state->store);
                state->loaded = true;
            }
            if (state->store.KeepOnly(revisions))
                state->dirty = true;
            for (const RevisionRef& revision : revisions) {
                if (state->store.Find(revision))
                    ++prepared->fromCache;
                else if (std::none_of(prepared->toList.begin(), prepared->toList.end(),
                                      [&](const RevisionRef& r) { return r.number == revision.number; }))
                    prepared->toList.push_back(revision);
            }
            std::sort(prepared->toList.begin(), prepared->toList.end(),
                      [](const auto& a, const auto& b) { return a.number > b.number; });
        },
        [this, prepared] {
            m_task.reset();
            m_toList = std::move(prepared->toList);
            m_outcome.fromCache = prepared->fromCache;
            m_next = 0;
            ListNext();
        });
}

void VersionFinder::ListNext()
{
    if (m_cancelled || m_next >= m_toList.size()) {
        Finish(m_cancelled);
        return;
    }
    const RevisionRef& revision = m_toList[m_next];
    if (m_callbacks.progress)
        m_callbacks.progress(m_outcome.fromCache + static_cast<int>(m_next),
                             m_outcome.fromCache + static_cast<int>(m_toList.size()), revision.number);

    m_listing = std::make_shared<Listing>();
    m_listing->state = m_state;
    EngineChild::Handlers handlers;
    handlers.outputLine = [listing = m_listing](const std::string& line) { listing->Line(line); };
    handlers.errorLine = [listing = m_listing](const std::string& line) { listing->Line(line); };
    handlers.ended = [this](int exitCode) { OnListingEnded(exitCode); };
    m_child = std::make_unique<EngineChild>(std::move(handlers));
    std::string error;
    if (!m_child->Start(ListingArguments(revision.number), m_repository, &error)) {
        m_child.reset();
        // Without an engine no other revision can be listed either.
        m_outcome.failures.push_back("revision " + std::to_string(revision.number) +
                                     ": the engine could not be started: " + error);
        Finish(false);
    }
}

void VersionFinder::OnListingEnded(int exitCode)
{
    const RevisionRef& revision = m_toList[m_next];
    // The reader thread is done with the listing: it ended before this was called.
    const std::shared_ptr<Listing> listing = std::move(m_listing);
    m_child.reset();
    ++m_next;
    if (exitCode == 0 && !m_cancelled) {
        m_state->store.Commit(revision.number, revision.description, std::move(listing->versions));
        m_state->dirty = true;
        ++m_outcome.listed;
    } else if (!m_cancelled) {
        std::string text = "revision " + std::to_string(revision.number) + ": the engine ended with code " +
                           std::to_string(exitCode);
        for (const std::string& error : listing->errors)
            text += "\n" + error;
        m_outcome.failures.push_back(text);
    }
    ListNext();
}

void VersionFinder::Finish(bool cancelled)
{
    // What was listed is kept, even when the search was cancelled. Without an identity
    // the listings cannot be told apart from another storage's, so they are not written.
    const bool save = m_state->dirty && !m_state->store.Identity().empty();
    m_state->dirty = false;
    auto cacheError = std::make_shared<std::string>();
    m_task = std::make_unique<platform::BackgroundTask>(
        [this, state = m_state, revisions = m_revisions, pattern = m_pattern, search = !cancelled, save,
         repository = m_repository, cachePath = m_cachePath, cacheError](const platform::BackgroundTask::Post& post) {
            auto result = std::make_shared<VersionSearchResult>();
            if (search)
                *result = FindVersions(state->store, revisions, FindPattern(pattern), kRowLimit);
            // The rows go to the window first, the file is written after. (A posted call
            // only runs while the finder is there.)
            post([this, result] { Deliver(std::move(*result)); });
            if (save && !SaveVersionCache(cachePath, state->store.Serialize(repository), *cacheError) &&
                cacheError->empty())
                *cacheError = "it could not be written";
        },
        [this, cacheError] { TaskDone(*cacheError); });
}

void VersionFinder::Deliver(VersionSearchResult result)
{
    m_running = false;
    m_outcome.cancelled = m_cancelled;
    if (!m_cancelled)
        m_outcome.result = std::move(result);
    // The callback may start the next search: it waits for this task's end.
    const Callbacks callbacks = m_callbacks;
    if (callbacks.finished)
        callbacks.finished(std::move(m_outcome));
}

void VersionFinder::TaskDone(const std::string& cacheError)
{
    m_task.reset();
    if (!cacheError.empty()) {
        m_state->dirty = true;
        if (m_callbacks.cacheNotKept)
            m_callbacks.cacheNotKept(cacheError);
    }
    if (m_startWhenIdle) {
        m_startWhenIdle = false;
        Prepare();
    }
}
