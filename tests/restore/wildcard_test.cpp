/*
 * Checks WildcardMatches against a table of patterns and texts. The rows show that matching is
 * case-sensitive and covers the whole text. A star crosses "/" and may match nothing, and a
 * question mark takes one UTF-8 character of any byte length. A backslash makes the next character
 * literal, and stands for itself when nothing follows it.
 */
#include "restore/wildcard.h"

#include <gtest/gtest.h>

namespace {

TEST(Wildcard, Matches)
{
    const struct {
        const char* pattern;
        const char* text;
        bool matches;
    } cases[] = {
        {"dir/*", "dir/", true},
        {"dir/*", "dir/a", true},
        {"dir/*", "dir/sub/deep/f", true},
        {"dir/*", "dir", false},
        {"dir/*", "Dir/a", false},
        {"dir/*", "xdir/a", false},
        {"*.txt", "a/b.txt", true},
        {"*.txt", ".txt", true},
        {"*.txt", "a.txt.bak", false},
        {"?.c", "a.c", true},
        {"?.c", "ab.c", false},
        {"?.c", "\xc3\xa9.c", true},        // one character of two bytes
        {"\xc3\xa9?", "\xc3\xa9\xe6\x97\xa5", true},
        {"a\\*", "a*", true},
        {"a\\*", "ab", false},
        {"a\\?", "a?", true},
        {"a\\?", "ab", false},
        {"a\\\\b", "a\\b", true},
        {"a\\", "a\\", true},                 // nothing to escape: itself
        {"*a*b*", "xxaxxbxx", true},
        {"*a*b*", "xxbxxaxx", false},
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"**", "abc/def", true},
        {".*", "a", false},
        {".*", ".hidden", true},
    };
    // Pattern and text are printed with each failure so the failing row can be found in the table.
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatches(c.pattern, c.text), c.matches) << c.pattern << " vs " << c.text;
}

}  // namespace
