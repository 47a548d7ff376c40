// "Find in all revisions" without widgets: which paths a pattern names, and the rows of a
// search, newest revision first, with the content marks.
#include "restore/version_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(FindPatternTest, WithoutASlashANameInAnyFolderWithOneTheWholePath)
{
    const struct {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        {"report*", "docs/report.txt", true},
        {"report*", "report.txt", true},
        {"report*", "docs/old report.txt", false},
        {"report*", "reports/summary.txt", false},
        {"  report.txt\t", "a/b/report.txt", true},
        {"*.TXT", "a/report.txt", false},
        {"r?port.txt", "x/report.txt", true},
        {"docs/*", "docs/a/b.txt", true},
        {"docs/*", "x/docs/a.txt", false},
        {"*/report.txt", "docs/report.txt", true},
        {"\\*.txt", "a/*.txt", true},
        {"\\*.txt", "a/b.txt", false},
        {"", "a.txt", false},
        {"   ", "a.txt", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindPattern(c.pattern).Matches(c.path), c.matches) << c.pattern << " / " << c.path;
}

class FindVersionsTest : public ::testing::Test {
protected:
    // Each file is path, size, time and hash. The description dates revision n as May (10+n), so
    // revision 3 shows 2024-05-13 and revision 12 shows 2024-05-22.
    void Add(int number, const std::vector<std::vector<std::string>>& files)
    {
        std::vector<VersionStore::VersionId> versions;
        for (const auto& f : files)
            versions.push_back(m_store.AddVersion(f[0], f[1], f[2], f[3]));
        m_refs.push_back({number, "revision " + std::to_string(number) + " created at 2024-05-" +
                                      std::to_string(10 + number) + " 22:00"});
        m_store.Commit(number, m_refs.back().description, versions);
    }

    std::vector<std::string> Rows(const std::string& pattern, size_t limit = 100)
    {
        const VersionSearchResult result = FindVersions(m_store, m_refs, FindPattern(pattern), limit);
        m_total = result.total;
        std::vector<std::string> rows;
        for (const VersionRow& row : result.rows) {
            // The marks table is indexed by the ContentMark value, so it follows the enumerator
            // order Same, Changed, New.
            static const char* const marks[] = {"same", "changed", "new"};
            rows.push_back(std::to_string(row.revision) + " " + row.date + " " + row.path + " " + row.size + " " +
                           row.time + " " + marks[static_cast<int>(row.mark)] + (row.listedTwice ? " twice" : ""));
        }
        return rows;
    }

    VersionStore m_store;
    std::vector<RevisionRef> m_refs;
    size_t m_total = 0;
};

// A row is New when no older revision has the path. Otherwise it compares hashes with the nearest
// older revision that has the path. So 12's report (bb) is Changed against 3's (aa), even though 7
// has no report in between.
TEST_F(FindVersionsTest, NewestRevisionFirstAndOnlyRevisionsWithAMatch)
{
    Add(3, {{"docs/report.txt", "10", "2024-05-01 10:00:00", "aa"}, {"a.txt", "1", "2024-05-01 10:00:00", "11"}});
    Add(7, {{"a.txt", "1", "2024-05-01 10:00:00", "11"}});
    Add(12, {{"docs/report.txt", "12", "2024-05-20 09:00:00", "bb"}, {"a.txt", "1", "2024-05-02 10:00:00", "11"}});
    EXPECT_EQ(Rows("report*"), (std::vector<std::string>{
                                   "12 2024-05-22 22:00 docs/report.txt 12 2024-05-20 09:00:00 changed",
                                   "3 2024-05-13 22:00 docs/report.txt 10 2024-05-01 10:00:00 new",
                               }));
    // A new time alone is no change of content.
    EXPECT_EQ(Rows("a.txt"), (std::vector<std::string>{
                                 "12 2024-05-22 22:00 a.txt 1 2024-05-02 10:00:00 same",
                                 "7 2024-05-17 22:00 a.txt 1 2024-05-01 10:00:00 same",
                                 "3 2024-05-13 22:00 a.txt 1 2024-05-01 10:00:00 new",
                             }));
    EXPECT_TRUE(Rows("nothing*").empty());
}

// Results come out newest first whatever the order of the refs. Ref 5 has no listing in the store
// and adds no row.
TEST_F(FindVersionsTest, TheOrderOfTheRevisionListDoesNotMatterNorRevisionsNotListedYet)
{
    Add(12, {{"r.txt", "2", "t", "bb"}});
    Add(3, {{"r.txt", "1", "t", "aa"}});
    m_refs.push_back({5, "revision 5 created at 2024-05-15 22:00"});  // not in the store
    EXPECT_EQ(Rows("r.txt"), (std::vector<std::string>{"12 2024-05-22 22:00 r.txt 2 t changed",
                                                       "3 2024-05-13 22:00 r.txt 1 t new"}));
}

// The search finds 4 rows. With a limit of 3, the first three newest-first rows are kept and total
// still counts all 4.
TEST_F(FindVersionsTest, BeyondTheLimitRowsAreCountedNotKept)
{
    Add(1, {{"x/a.txt", "1", "t", "aa"}, {"x/b.txt", "1", "t", "bb"}});
    Add(2, {{"x/a.txt", "1", "t", "aa"}, {"x/b.txt", "2", "t", "cc"}});
    EXPECT_EQ(Rows("*.txt", 3), (std::vector<std::string>{"2 2024-05-12 22:00 x/a.txt 1 t same",
                                                         "2 2024-05-12 22:00 x/b.txt 2 t changed",
                                                         "1 2024-05-11 22:00 x/a.txt 1 t new"}));
    EXPECT_EQ(m_total, 4u);
}

// Both entries listed under one name in the same revision carry "twice". The first is New and the
// second, with another hash, is Changed.
TEST_F(FindVersionsTest, FilesListedAlikeInOneRevisionAreMarked)
{
    Add(1, {{"twin?.txt", "1", "t", "aa"}, {"twin?.txt", "1", "t", "bb"}, {"other.txt", "1", "t", "cc"}});
    EXPECT_EQ(Rows("twin*"), (std::vector<std::string>{"1 2024-05-11 22:00 twin?.txt 1 t new twice",
                                                      "1 2024-05-11 22:00 twin?.txt 1 t changed twice"}));
}

// RevisionDate returns what follows the number, dropping "created at " when it is there, and gives
// an empty string when nothing follows. RevisionRefs keeps only descriptions whose number parses,
// so "revision x created" is skipped.
TEST(RevisionDescriptionTest, DateAndNumber)
{
    EXPECT_EQ(RevisionDate("revision 12 created at 2018-04-30 22:00"), "2018-04-30 22:00");
    EXPECT_EQ(RevisionDate("revision 12 of 2018-04-30"), "of 2018-04-30");
    EXPECT_EQ(RevisionDate("revision 12"), "");
    const std::vector<RevisionRef> refs = RevisionRefs({"revision 12 created at x", "revision x created", "revision 3 y"});
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0].number, 12);
    EXPECT_EQ(refs[1].description, "revision 3 y");
}

}  // namespace
