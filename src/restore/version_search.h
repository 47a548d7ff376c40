#pragma once

#include "restore/version_store.h"
#include "restore/wildcard.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// "Find in all revisions" without widgets: which listed files a pattern names, and their
// versions across the revisions, newest revision first.

// The dialog's wildcard (see wildcard.h), read the way a search for a lost file means
// it: a pattern with a "/" has to match the whole path, one without matches a file's
// name in any folder ("report*" finds "docs/report.txt"). Blanks around it are ignored.
class FindPattern {
public:
    explicit FindPattern(std::string_view text);
    bool Empty() const { return m_empty; }
    bool Matches(std::string_view path) const;

private:
    WildcardPattern m_wildcard;
    bool m_wholePath = false;
    bool m_empty = true;
};

// How a version's content compares with the same path's version in the next older
// revision that holds it.
enum class ContentMark {
    Same,
    Changed,  // the hash differs
    New,      // no older listed revision holds the path
};

struct VersionRow {
    int revision = 0;
    std::string date;  // of the revision, from its description
    std::string path;  // bytes as the engine printed them
    std::string size;
    std::string time;
    ContentMark mark = ContentMark::Same;
    // The revision lists more than one file under this path (the listing shows control
    // characters as "?"), so the path alone does not name this one.
    bool listedTwice = false;
};

struct VersionSearchResult {
    std::vector<VersionRow> rows;  // at most the limit, newest revision first, listing order within one
    size_t total = 0;              // rows there would be without the limit
};

// The versions of the files matching `pattern` in the given revisions (those the store
// holds; others are left out), newest revision first. A revision without a match gives
// no row.
VersionSearchResult FindVersions(const VersionStore& store, const std::vector<RevisionRef>& revisions,
                                 const FindPattern& pattern, size_t limit);

// The date part of a revision description: what follows "created at ", or what follows
// the revision number when the description says it otherwise.
std::string RevisionDate(std::string_view description);

// The revision list's descriptions as references: those with a positive number.
std::vector<RevisionRef> RevisionRefs(const std::vector<std::string>& descriptions);
