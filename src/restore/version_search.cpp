/*
 * Matches a find pattern against the paths a VersionStore holds and turns the matching versions of
 * the held revisions into rows, newest revision first, cut to a row limit. Each row is marked
 * against the same path's version in the next older held revision. FindVersions works in passes:
 * it orders the held revisions, matches each path once, counts rows per revision to choose what is
 * kept, then walks oldest to newest to set marks and build rows.
 */
#include "restore/version_search.h"

#include "restore/listing_patterns.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Strips spaces, tabs, CR and LF at both ends only, so "a b" stays a pattern with an inner space.
std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

}  // namespace

FindPattern::FindPattern(std::string_view text)
    : m_wildcard(Trimmed(text)), m_wholePath(Trimmed(text).find('/') != std::string_view::npos),
      m_empty(Trimmed(text).empty())
{
}

bool FindPattern::Matches(std::string_view path) const
{
    if (m_empty)
        return false;
    if (m_wholePath)
        return m_wildcard.Matches(path);
    // Without a slash in the pattern, only the text after the path's last '/' is matched: with
    // "report*", the path "docs/report.txt" is tested as "report.txt".
    const size_t slash = path.rfind('/');
    return m_wildcard.Matches(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

VersionSearchResult FindVersions(const VersionStore& store, const std::vector<RevisionRef>& revisions,
                                 const FindPattern& pattern, size_t limit)
{
    using VersionId = VersionStore::VersionId;
    VersionSearchResult result;

    // The revisions the store holds, oldest first: a version's mark needs the older ones.
    std::vector<const VersionStore::Revision*> held;
    for (const RevisionRef& ref : revisions) {
        if (const VersionStore::Revision* revision = store.Find(ref))
            held.push_back(revision);
    }
    std::sort(held.begin(), held.end(), [](const auto* a, const auto* b) { return a->number < b->number; });
    // A revision number given twice would otherwise be walked twice, and its versions would be
    // marked Same against themselves.
    held.erase(std::unique(held.begin(), held.end(), [](const auto* a, const auto* b) { return a->number == b->number; }),
               held.end());

    // Each path is matched once, however many revisions hold it.
    std::vector<bool> matching(store.PathCount());
    for (VersionStore::PathId p = 0; p < store.PathCount(); ++p)
        matching[p] = pattern.Matches(store.Path(p));

    // How many rows each revision gives, so that only the newest ones up to the limit are
    // kept: in the oldest revision kept, only its first `partial` rows.
    std::vector<size_t> counts(held.size());
    for (size_t i = 0; i < held.size(); ++i) {
        for (const VersionId v : held[i]->versions)
            counts[i] += matching[store.PathOf(v)];
        result.total += counts[i];
    }
    size_t firstKept = held.size();
    size_t partial = 0;
    // Spends the limit from the newest revision back. With counts 30, 50, 40 (oldest to newest)
    // and limit 70, index 2 takes 40 and index 1 takes 30, so firstKept is 1 and partial is 30.
    // With a limit of 0, firstKept stays at held.size() and nothing is kept.
    for (size_t room = limit; firstKept > 0 && room > 0;) {
        --firstKept;
        partial = std::min(counts[firstKept], room);
        room -= partial;
    }

    constexpr VersionId kNone = UINT32_MAX;
    std::vector<VersionId> previous(store.PathCount(), kNone);
    std::vector<std::vector<VersionRow>> kept(held.size());
    for (size_t i = 0; i < held.size(); ++i) {
        const bool keep = i >= firstKept;
        size_t room = i == firstKept ? partial : SIZE_MAX;
        std::unordered_map<VersionStore::PathId, size_t> rowOfPath;
        for (const VersionId v : held[i]->versions) {
            const VersionStore::PathId p = store.PathOf(v);
            if (!matching[p])
                continue;
            ContentMark mark = ContentMark::New;
            if (previous[p] != kNone)
                mark = store.Hash(previous[p]) == store.Hash(v) ? ContentMark::Same : ContentMark::Changed;
            // Updated before the keep test, so an unkept or cut revision still serves as the older
            // side for newer ones.
            previous[p] = v;
            if (!keep || room == 0)
                continue;
            --room;
            VersionRow row;
            row.revision = held[i]->number;
            row.date = RevisionDate(held[i]->description);
            row.path = std::string(store.Path(p));
            row.size = std::string(store.Size(v));
            row.time = std::string(store.Time(v));
            row.mark = mark;
            // Only a second matching version of the same path in one revision is flagged: the
            // first row's index is remembered, and both rows get listedTwice.
            const auto [at, added] = rowOfPath.emplace(p, kept[i].size());
            if (!added) {
                row.listedTwice = true;
                kept[i][at->second].listedTwice = true;
            }
            kept[i].push_back(std::move(row));
        }
    }
    // Runs i from held.size()-1 down to firstKept, which gives newest revision first with listing
    // order inside each revision. It runs zero times when nothing is kept.
    for (size_t i = held.size(); i-- > firstKept;) {
        for (VersionRow& row : kept[i])
            result.rows.push_back(std::move(row));
    }
    return result;
}

std::string RevisionDate(std::string_view description)
{
    constexpr std::string_view kCreatedAt = "created at ";
    if (const size_t at = description.find(kCreatedAt); at != std::string_view::npos)
        return std::string(Trimmed(description.substr(at + kCreatedAt.size())));
    // "revision N rest": the rest.
    size_t i = description.find_first_not_of(" \t");
    // Skips two blank-separated tokens. For "revision 12 yesterday evening", i ends at
    // "yesterday". For "revision 12" alone, i runs out to npos and the date is empty.
    for (int token = 0; token < 2 && i != std::string_view::npos; ++token) {
        i = description.find_first_of(" \t", i);
        if (i != std::string_view::npos)
            i = description.find_first_not_of(" \t", i);
    }
    return i == std::string_view::npos ? std::string() : std::string(Trimmed(description.substr(i)));
}

std::vector<RevisionRef> RevisionRefs(const std::vector<std::string>& descriptions)
{
    std::vector<RevisionRef> refs;
    for (const std::string& description : descriptions) {
        const int number = RevisionNumberOf(description);
        if (number > 0)
            refs.push_back({number, description});
    }
    return refs;
}
