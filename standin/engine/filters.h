#pragma once

#include "wildcard.h"

#include <memory>
#include <regex.h>
#include <string>
#include <vector>

namespace tessellor {

// The repository's .tessellor/filters, one rule per line, tried in order; the first rule
// that matches decides:
//   +PATTERN   include            -PATTERN   exclude       (wildcards, see Wildcard)
//   i:REGEX    include            e:REGEX    exclude       (POSIX extended, found anywhere)
//   # ...      comment
// Rules see the path relative to the repository; a folder's path ends in '/', so a
// pattern ending in '/' applies to folders only. An excluded folder is not walked into.
// An include pattern that could match something inside a folder includes the folder.
// When no rule matches: excluded if the last rule is an include rule, included otherwise
// (so "+docs/*" alone backs up only docs, and "-*.tmp" alone everything but *.tmp).
class Filters {
public:
    Filters() = default;
    Filters(const Filters&) = delete;
    Filters& operator=(const Filters&) = delete;
    ~Filters();

    // A missing file means no rules. Lines that are no rule are reported in `warnings`;
    // an invalid regular expression fails the load.
    bool Load(const std::string& path, std::vector<std::string>& warnings, std::string& error);
    bool Included(const std::string& relativePath, bool isFolder) const;
    size_t RuleCount() const { return m_rules.size(); }

private:
    struct Rule {
        bool include = true;
        std::unique_ptr<Wildcard> wildcard;
        regex_t regex{};
        bool isRegex = false;
    };
    std::vector<std::unique_ptr<Rule>> m_rules;
    bool m_defaultInclude = true;
};

// Decodes a text file's bytes to UTF-8: a byte-order mark selects UTF-8, UTF-16 or
// UTF-32; without one, UTF-8 when valid, else Latin-1.
std::string DecodeText(const std::string& bytes);

}  // namespace tessellor
