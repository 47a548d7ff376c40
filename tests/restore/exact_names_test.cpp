// The restore dialog names exactly the entry the user picked: names as the engine
// printed them (not UTF-8 ones too), and names whose "?" the listing may have printed
// for a control character, looked up before anything is restored.
#include "restore_dialog_fixture.h"

#include "platform/file_util.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using restoretest::Child;
using restoretest::Children;
using restoretest::EntryLine;
using restoretest::FolderLine;
using restoretest::RestoreDialogTest;
using restoretest::TreeShape;
using testsupport::FolderEntries;
using testsupport::ReadFile;

using Names = std::vector<std::string>;

class ExactNamesTest : public RestoreDialogTest {};

TEST_F(ExactNamesTest, NamesAreTheBytesTheEnginePrinted)
{
    // A Latin-1 "é" and a real backslash with digits look the same once decoded.
    ListLines({EntryLine("caf\351.txt", "1"), EntryLine("caf\\351.txt", "2"), EntryLine("tab\there", "3")});
    EXPECT_EQ(TreeShape(*m_dialog), "revision 12/{caf\\351.txt caf\\351.txt tab\there}");
    const ListingTree::Id revision = m_dialog->RevisionItem();
    const struct {
        size_t index;
        std::string pattern;
    } cases[] = {{0, "caf\351.txt"}, {1, "caf\\\\351.txt"}, {2, "tab\there"}};
    for (const auto& c : cases) {
        const std::vector<ListingTree::Id> items = Children(*m_dialog, revision);
        Select({items[c.index]});
        Restore();
        EXPECT_EQ(Received("restore"), "-background\n-log\nrestore\n-stats\n-r\n12\n-overwrite\n-threads\n1\n--\n" +
                                           c.pattern + "\n")
            << c.index;
    }
    // The log shows the names as the tree does.
    EXPECT_EQ(m_log[0], "Command: tessellor -background -log restore -stats -r 12 -overwrite -threads 1 -- "
                        "\"caf\\351.txt\" ");

    const std::vector<ListingTree::Id> items = Children(*m_dialog, revision);
    Select({items[0]});
    EngineAnswers("cat", "text\n");
    m_boxes.Clear();
    ViewAndRead();
    EXPECT_EQ(Received("cat"), "-background\n-log\ncat\n-r\n12\ncaf\351.txt\n");
    EXPECT_EQ(m_viewerText, "text\n");
}

// A "?" in a listed name may be a "?" or a control character: a restore of the item
// into a staging folder shows which, and the restore proper then names it exactly.
TEST_F(ExactNamesTest, AQuestionMarkIsLookedUpBeforeTheRestore)
{
    const struct {
        const char* staged;  // what the engine's first restore writes below dir/
        std::string pattern;  // the restore proper's pattern, or empty when none runs
        std::string message;  // the box about the item, or empty
    } cases[] = {
        {"printf 1 > \"$(printf 'dir/a\\tb')\"", "dir/a\tb", ""},
        {"printf 1 > 'dir/a?b'", "dir/a\\?b", ""},
        // Several fit; the listed size and time pick the one.
        {"printf 1 > \"$(printf 'dir/a\\tb')\"; printf 22 > \"$(printf 'dir/a\\nb')\"", "dir/a\tb", ""},
        {"printf 1 > \"$(printf 'dir/a\\tb')\"; printf 2 > \"$(printf 'dir/a\\nb')\"", "",
         "more than one item of revision 12 is listed under this name, and they cannot be told apart."},
        {"true", "", "the restore of revision 12 did not bring an item of this name."},
    };
    for (const auto& c : cases) {
        ListLines({FolderLine("dir/"), EntryLine("dir/a?b", "1"), EntryLine("dir/plain", "5")});
        const ListingTree::Id dir = Child(*m_dialog, m_dialog->RevisionItem(), "dir");
        Select({Child(*m_dialog, dir, "a?b"), Child(*m_dialog, dir, "plain")});
        std::filesystem::remove(m_engine + "/restore.runs");
        m_boxes.Clear();
        // Only the first restore, in its staging folder, writes anything.
        EngineDoes("restore", std::string("case \"$PWD\" in */.meridox-restore-*) mkdir -p dir; ") + c.staged +
                                  "; find dir -type f -exec touch -d '2024-04-30 22:00:01' {} +;; esac\n");
        Restore();

        const std::vector<std::string> runs = Runs("restore");
        ASSERT_EQ(runs.size(), 2u) << c.staged;
        EXPECT_EQ(runs[0].rfind(m_repository + "/.tessellor/.meridox-restore-", 0), 0u) << runs[0];
        EXPECT_EQ(runs[0].substr(runs[0].find('\n') + 1),
                  "-background\n-log\nrestore\n-stats\n-r\n12\n-threads\n1\n--\ndir/a?b\n");
        EXPECT_EQ(runs[1], m_repository + "\n-background\n-log\nrestore\n-stats\n-r\n12\n-overwrite\n-threads\n1\n--\n" +
                               (c.pattern.empty() ? "" : c.pattern + "\n") + "dir/plain\n")
            << c.staged;
        ASSERT_EQ(Boxes().size(), c.message.empty() ? 1u : 2u) << c.staged;
        if (!c.message.empty()) {
            EXPECT_EQ(Boxes()[1].text, "These items are not restored: the file list shows some characters of their "
                                       "names (such as tabs and line breaks) as \"?\".\ndir/a?b: " +
                                           c.message);
        }
        // Nothing of the staging folder is left in the repository.
        EXPECT_EQ(FolderEntries(m_repository), Names{".tessellor"});
        EXPECT_EQ(FolderEntries(m_repository + "/.tessellor"), Names{"preferences"});
    }
}

TEST_F(ExactNamesTest, CopiesOfAQuestionMarkNameAreTheListedOne)
{
    ListLines({EntryLine("a?b", "1")});
    Select({Child(*m_dialog, m_dialog->RevisionItem(), "a?b")});
    const std::string target = m_root / "Copies";
    platform::MakeFolders(target);
    // "a?b" as a pattern brings "axb" too; only the name the listing shows as "a?b" is placed.
    EngineDoes("restore", "printf 1 > \"$(printf 'a\\tb')\"; printf 2 > axb\n");
    RestoreToFolder(target);
    EXPECT_EQ(Received("restore"), "-background\n-log\nrestore\n-stats\n-r\n12\n-threads\n1\n--\na?b\n");
    EXPECT_EQ(FolderEntries(target), Names{"a\tb"});
    EXPECT_EQ(ReadFile(target + "/a\tb"), "1");
    EXPECT_EQ(m_log.back(), "Restored 1 file of revision 12 into " + target);
}

TEST_F(ExactNamesTest, ViewingOneOfTwoFilesListedAlikeSaysSo)
{
    ListLines({EntryLine("a?b", "1"), EntryLine("a?b", "2"), EntryLine("c?d", "3")});
    const std::vector<ListingTree::Id> items = Children(*m_dialog, m_dialog->RevisionItem());
    ASSERT_EQ(items.size(), 3u);
    Select({items[1]});
    ViewAndRead();
    EXPECT_FALSE(m_viewerSeen);
    EXPECT_TRUE(Received("cat").empty());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Revision 12 holds more than one file listed as a?b: the file list shows some "
                               "characters of names (such as tabs and line breaks) as \"?\", so these files cannot "
                               "be told apart to view one.");
    // One of its kind is printed by the name the listing gave it.
    Select({items[2]});
    EngineAnswers("cat", "text\n");
    m_boxes.Clear();
    ViewAndRead();
    EXPECT_EQ(Received("cat"), "-background\n-log\ncat\n-r\n12\nc?d\n");
    EXPECT_TRUE(m_viewerSeen);
}

}  // namespace
