// "Restore to Folder…" against a scripted engine that writes the restored files into the
// folder it runs in: where the engine runs, what lands in the chosen folder, and that
// neither the job's folder nor anything already in the chosen folder is touched.
#include "restore_dialog_fixture.h"

#include "platform/file_util.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using restoretest::Child;
using restoretest::RestoreDialogTest;
using testsupport::FolderEntries;
using testsupport::ReadFile;
using testsupport::WriteFile;

using Names = std::vector<std::string>;

// What the scripted engine's restore writes where it runs: the files of the sample
// listing, one with a mode and a time of its own. It also keeps the preferences it found.
constexpr char kRestoreWrites[] =
    "cat .tessellor/preferences > \"$d/staged-preferences\"\n"
    "mkdir -p docs src\n"
    "printf 'A' > docs/a.txt; printf 'say' > 'docs/say \"hi\" now.txt'; printf 'main' > src/main.c\n"
    "printf 'top\\000\\377' > top.txt; chmod 640 top.txt; touch -d '2024-04-30 22:00:01' top.txt\n";

class RestoreToFolderTest : public RestoreDialogTest {
protected:
    void SetUp() override
    {
        RestoreDialogTest::SetUp();
        m_target = m_root / "Copies";
        platform::MakeFolders(m_target);
    }

    std::string m_target;
};

TEST_F(RestoreToFolderTest, CopiesGoIntoTheChosenFolderUnderNamesThatAreFree)
{
    WriteFile(m_target + "/top.txt", "mine");
    WriteFile(m_target + "/top (restored).txt", "mine too");
    platform::MakeFolders(m_target + "/docs");
    ListSample();
    const ListingTree::Id revision = m_dialog->RevisionItem();
    Select({Child(*m_dialog, revision, "docs"), Child(*m_dialog, revision, "top.txt"),
            Child(*m_dialog, Child(*m_dialog, revision, "src"), "main.c")});
    EngineDoes("restore", kRestoreWrites);
    RestoreToFolder(m_target);

    EXPECT_EQ(m_chooserTitles, Names{"Choose the folder to restore copies into"});
    // The engine ran in a staging folder inside the chosen one, on the repository's
    // preferences, without -overwrite; the items in the tree's order.
    EXPECT_EQ(ReadFile(m_engine + "/restore.pwd").rfind(m_target + "/.meridox-restore-", 0), 0u);
    EXPECT_EQ(ReadFile(m_engine + "/staged-preferences"), restoretest::kPreferences);
    EXPECT_EQ(Received("restore"), "-background\n-log\nrestore\n-stats\n-r\n12\n-threads\n1\n--\ndocs/*\nsrc/main.c\n"
                                   "top.txt\n");

    // Each item under its own name where that is free, otherwise under the next free one;
    // nothing that was there changed, and the staging folder is gone.
    EXPECT_EQ(FolderEntries(m_target),
              (Names{"docs", "docs (restored)", "main.c", "top (restored 2).txt", "top (restored).txt", "top.txt"}));
    EXPECT_EQ(ReadFile(m_target + "/top.txt"), "mine");
    EXPECT_EQ(ReadFile(m_target + "/top (restored).txt"), "mine too");
    EXPECT_TRUE(FolderEntries(m_target + "/docs").empty());
    EXPECT_EQ(ReadFile(m_target + "/top (restored 2).txt"), std::string("top\0\377", 5));
    EXPECT_EQ(FolderEntries(m_target + "/docs (restored)"), (Names{"a.txt", "say \"hi\" now.txt"}));
    EXPECT_EQ(ReadFile(m_target + "/main.c"), "main");
    // Moved, not copied: the engine's mode and time stay.
    struct stat info{};
    ASSERT_EQ(::stat((m_target + "/top (restored 2).txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(m_repository), Names{".tessellor"});

    EXPECT_EQ(m_log, (Names{"Command: tessellor -background -log restore -stats -r 12 -threads 1 -- \"docs/*\" "
                            "\"src/main.c\" \"top.txt\" ",
                            "Restored 4 files of revision 12 into " + m_target,
                            "docs was restored into " + m_target +
                                " as \"docs (restored)\", because an item named so is there already",
                            "top.txt was restored into " + m_target +
                                " as \"top (restored 2).txt\", because an item named so is there already"}));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, "Restore to Folder");
    EXPECT_EQ(Boxes()[0].text, "Copies were restored into " + m_target + "; nothing there was replaced.\n\n" +
                                   m_log[2] + "\n" + m_log[3]);
}

TEST_F(RestoreToFolderTest, TheWholeRevisionComesAsItsTopItems)
{
    ListSample();
    Select({m_dialog->RevisionItem()});
    EngineDoes("restore", kRestoreWrites);
    RestoreToFolder(m_target);
    EXPECT_EQ(Received("restore"), "-background\n-log\nrestore\n-stats\n-r\n12\n-threads\n1\n--\n");
    EXPECT_EQ(FolderEntries(m_target), (Names{"docs", "src", "top.txt"}));
    EXPECT_EQ(m_log.back(), "Restored 4 files of revision 12 into " + m_target);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RestoreToFolderTest, NothingRunsWithoutAFolderOrIntoTheJobsFolder)
{
    ListSample();
    Select({Child(*m_dialog, m_dialog->RevisionItem(), "top.txt")});
    platform::MakeFolders(m_repository + "/inner");
    const struct {
        std::string chosen;
        size_t boxes;
    } cases[] = {{"", 0}, {m_repository, 1}, {m_repository + "/inner", 1}};
    for (const auto& c : cases) {
        m_boxes.Clear();
        RestoreToFolder(c.chosen);
        EXPECT_EQ(m_chooserTitles.size(), 1u) << c.chosen;
        ASSERT_EQ(Boxes().size(), c.boxes) << c.chosen;
        if (c.boxes > 0) {
            EXPECT_EQ(Boxes()[0].text, "Copies are not restored into the job's folder " + m_repository +
                                           " or a folder inside it. Choose a folder elsewhere, or use \"Restore\" to "
                                           "put files back into the job's folder.");
        }
    }
    EXPECT_TRUE(Received("restore").empty());
    EXPECT_TRUE(m_log.empty());
    EXPECT_EQ(FolderEntries(m_repository), (Names{".tessellor", "inner"}));
}

TEST_F(RestoreToFolderTest, ARestoreThatFailsPlacesNothing)
{
    WriteFile(m_target + "/kept.txt", "kept");
    ListSample();
    Select({Child(*m_dialog, m_dialog->RevisionItem(), "top.txt")});
    EngineDoes("restore", "printf 'half' > top.txt\n");
    EngineAnswers("restore", "2024-05-01 10:00:00.002 ERROR RESTORE_FAILED Chunk 9 is missing\n", 3);
    RestoreToFolder(m_target);
    EXPECT_EQ(FolderEntries(m_target), Names{"kept.txt"});
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Restoring files from revision 12 did not complete; some files may not have been "
                               "restored.\nChunk 9 is missing\n");
    EXPECT_EQ(m_log.size(), 1u);
}

TEST_F(RestoreToFolderTest, AnItemTheRestoreDidNotBringIsNamed)
{
    ListSample();
    const ListingTree::Id revision = m_dialog->RevisionItem();
    Select({Child(*m_dialog, revision, "top.txt"), Child(*m_dialog, revision, "empty")});
    EngineDoes("restore", "printf 'top' > top.txt\n");
    RestoreToFolder(m_target);
    EXPECT_EQ(FolderEntries(m_target), Names{"top.txt"});
    EXPECT_EQ(m_log.back(), "Restored 1 file of revision 12 into " + m_target);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Some items of revision 12 were not restored into " + m_target +
                                   ":\nempty: the restore did not bring an item of this name.");
}

}  // namespace
