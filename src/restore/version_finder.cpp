#include "restore/version_finder.h"

#include "core/engine_command.h"
#include "engine/engine_child.h"
#include "engine/engine_patterns.h"
#include "engine/engine_text.h"
#include "platform/background_task.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr size_t kMaxRememberedErrors = 5;

}  // namespace

// One revision's listing as the engine reader's thread gathers it. The store is only
// touched there while the engine runs, and only on the GUI thread otherwise.
struct VersionFinder::Listing {
    VersionStore* store = nullptr;
    std::vector<VersionStore::VersionId> versions;
    std::vector<std::string> errors;

    void Line(const std::string& line)
    {
        if (store->AddListedLine(line, versions) || errors.size() >= kMaxRememberedErrors)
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
      m_cachePath(cachePath.empty() ? VersionCachePath(m_repository) : std::move(cachePath))
{
}

VersionFinder::~VersionFinder()
{
    // An engine still listing for a search nobody waits for is stopped.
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

    // The repository may have been set up for another storage since the last search.
    const std::string identity = SnapshotIdentity(m_repository);
    if (!m_loaded || identity != m_store.Identity()) {
        LoadVersionCache(m_cachePath, m_repository, identity, m_store);
        m_loaded = true;
    }
    m_dirty = m_store.KeepOnly(m_revisions) || m_dirty;

    m_toList.clear();
    for (const RevisionRef& revision : m_revisions) {
        if (m_store.Find(revision))
            ++m_outcome.fromCache;
        else if (std::none_of(m_toList.begin(), m_toList.end(),
                              [&](const RevisionRef& r) { return r.number == revision.number; }))
            m_toList.push_back(revision);
    }
    std::sort(m_toList.begin(), m_toList.end(), [](const auto& a, const auto& b) { return a.number > b.number; });
    m_next = 0;
    ListNext();
}

void VersionFinder::Cancel()
{
    if (!m_running || m_cancelled)
        return;
    m_cancelled = true;
    if (m_child)
        m_child->Interrupt();
}

void VersionFinder::ListNext()
{
    if (m_cancelled || m_next >= m_toList.size()) {
        Finish(m_cancelled);
        return;
    }
    const RevisionRef& revision = m_toList[m_next];
    if (m_callbacks.progress)
        m_callbacks.progress(m_outcome.fromCache + static_cast<int>(m_next), m_outcome.fromCache + static_cast<int>(m_toList.size()),
                             revision.number);

    m_listing = std::make_shared<Listing>();
    m_listing->store = &m_store;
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
    // The reader thread is done with the listing (it ended before this was called).
    std::shared_ptr<Listing> listing = std::move(m_listing);
    m_child.reset();
    ++m_next;
    if (exitCode == 0 && !m_cancelled) {
        m_store.Commit(revision.number, revision.description, std::move(listing->versions));
        m_dirty = true;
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
    m_running = false;
    m_outcome.cancelled = cancelled;
    if (!cancelled)
        m_outcome.result = FindVersions(m_store, m_revisions, FindPattern(m_pattern), kRowLimit);
    // What was listed is kept, even when the search was cancelled.
    SaveCache();
    const Callbacks callbacks = m_callbacks;
    if (callbacks.finished)
        callbacks.finished(m_outcome);
}

void VersionFinder::SaveCache()
{
    // Without an identity the listings cannot be told apart from another storage's; one
    // save at a time (the next search saves what a running one misses).
    if (!m_dirty || m_store.Identity().empty() || m_save)
        return;
    m_dirty = false;
    auto bytes = std::make_shared<std::string>(m_store.Serialize(m_repository));
    auto error = std::make_shared<std::string>();
    m_save = std::make_unique<platform::BackgroundTask>(
        [path = m_cachePath, bytes, error](const platform::BackgroundTask::Post&) {
            if (!SaveVersionCache(path, *bytes, *error) && error->empty())
                *error = "it could not be written";
        },
        [this, error] {
            m_save.reset();
            if (!error->empty()) {
                m_dirty = true;
                if (m_callbacks.cacheNotKept)
                    m_callbacks.cacheNotKept(*error);
            }
        });
}
