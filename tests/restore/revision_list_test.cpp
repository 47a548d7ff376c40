// The job page's "Restore" step: the revision listing and its three error boxes, and the
// restore dialog it opens.
#include "restore_gui_support.h"

#include "engine/gui_driver.h"
#include "jobpage/revision_list.h"
#include "platform/file_util.h"
#include "support/message_box_answerer.h"

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <filesystem>

namespace {

using testsupport::MessageBoxAnswerer;
using enginetest::StepDriver;
using restoretest::FindTopLevel;
using testsupport::ReadFile;

// The repository name "my repo" has a space in it, so paths built from it must survive a space.
class RevisionListTest : public restoretest::CommandEngineTest {
protected:
    RevisionListTest() : CommandEngineTest("my repo") {}

    void SetUp() override
    {
        CommandEngineTest::SetUp();
        // The page is a child of the frame, and the dialog is later expected to take the frame,
        // the page's top-level window, as its parent.
        m_page = new wxPanel(m_frame);
    }

    // Runs the step; the restore dialog, if one opens, is read and closed.
    std::vector<std::string> ShowRevisions()
    {
        std::vector<std::string> shown;
        // The watcher runs while OnShowRevisions blocks in the modal dialog. It copies the
        // choice's strings, notes the parent, and cancels with wxID_CANCEL so the step returns.
        StepDriver watcher({[&] {
                               if (auto* dialog = FindTopLevel<TSRestoreDialog>()) {
                                   for (const wxString& text : dialog->RevisionChoice()->GetStrings())
                                       shown.push_back(text.utf8_string());
                                   m_dialogParent = dialog->GetParent();
                                   dialog->EndModal(wxID_CANCEL);
                               }
                               return false;
                           }},
                           {}, std::chrono::hours(1));
        // The repository is passed with spaces around it. The engine's recorded working directory
        // at the end of the next test is the bare path, so the step trims them.
        OnShowRevisions(m_page, wxString::FromUTF8("  " + m_repository + " "), [](const wxString&) {});
        watcher.Stop();
        return shown;
    }

    wxPanel* m_page = nullptr;
    wxWindow* m_dialogParent = nullptr;
};

// Only INFO SNAPSHOT_INFO lines become choices. The WARN line for revision 13 and the other line
// are skipped. Each choice is the text from "revision" on, kept in the engine's order (12 before
// 3), not sorted.
TEST_F(RevisionListTest, OpensTheRestoreDialogWithTheRevisionsInOrder)
{
    EngineAnswers("list", "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO Snapshot docs revision 12 created at 2018-04-30 22:00\n"
                  "2018-04-30 22:00:00.321 WARN SNAPSHOT_INFO Snapshot docs revision 13 created at 2018-04-30 23:00\n"
                  "some other line\n"
                  "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO Snapshot docs revision 3 created at 2018-04-01 22:00\n",
                  100);
    const std::vector<std::string> shown = ShowRevisions();
    EXPECT_EQ(shown, (std::vector<std::string>{"revision 12 created at 2018-04-30 22:00",
                                               "revision 3 created at 2018-04-01 22:00"}));
    EXPECT_EQ(m_dialogParent, m_frame);
    // The engine gets its arguments one per line, as received: -background, -log and list.
    EXPECT_EQ(Received("list"), "-background\n-log\nlist\n");
    EXPECT_EQ(ReadFile(m_engine + "/list.pwd"), m_repository + "\n");
}

// Every box is titled the same. A nonzero exit gives two boxes: the command with its code, then
// the repository failure. A run with no SNAPSHOT_INFO line gives the no-revisions box. A missing
// repository gives the working-directory box.
TEST_F(RevisionListTest, ErrorBoxes)
{
    const struct {
        const char* name;
        std::string out;
        int code;
        bool removeRepository;
        std::vector<std::string> boxes;
    } cases[] = {
        {"no revision line", "2018-04-30 22:00:00.321 INFO SNAPSHOT_NONE No revisions found\n", 0, false,
         {"No previous revisions found"}},
        {"engine failure", "2018-04-30 22:00:00.321 INFO SNAPSHOT_INFO Snapshot docs revision 1 created at x\n", 3,
         false, {"tessellor -background -log list\nerror code: 3", "Failed to initialize the repository " + m_repository}},
        {"missing folder", "", 0, true, {"Failed to set " + m_repository + " as the current working directory"}},
    };
    // The removal case comes last because nothing recreates the repository for any case after it.
    for (const auto& c : cases) {
        EngineAnswers("list", c.out, c.code);
        if (c.removeRepository)
            std::filesystem::remove_all(m_repository);
        // A new answerer for each case, so Seen holds only that case's boxes.
        MessageBoxAnswerer answerer;
        const std::vector<std::string> shown = ShowRevisions();
        // With an error box no dialog opens, so nothing is read from a choice.
        EXPECT_TRUE(shown.empty()) << c.name;
        std::vector<std::string> texts;
        for (const auto& box : answerer.Seen()) {
            texts.push_back(box.text);
            EXPECT_EQ(box.title, "MERIDOX Error");
        }
        EXPECT_EQ(texts, c.boxes) << c.name;
    }
}

}  // namespace
