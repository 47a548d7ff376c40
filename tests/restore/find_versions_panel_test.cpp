// The restore dialog's "Find in all revisions" with a real window and a scripted engine:
// the list fills newest revision first without the dialog waiting, a found version is
// viewed and restored from its own revision (not the one the tree lists), and a search
// can be cancelled.
#include "restore_dialog_fixture.h"

#include "restore/find_versions_panel.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/textctrl.h>

namespace {

using restoretest::EntryLine;
using restoretest::RestoreDialogTest;

// The helpers drive the panel as its buttons and list do, by calling its handlers with the events
// a click would send.
class FindVersionsPanelTest : public RestoreDialogTest {
protected:
    FindVersionsPanel* Panel() { return m_dialog->FindPanel(); }

    void Find(const std::string& pattern)
    {
        // ChangeValue sets the field without sending a text-change event; the search starts only
        // through OnFind.
        Panel()->PatternField()->ChangeValue(wxString::FromUTF8(pattern));
        wxCommandEvent click(wxEVT_BUTTON, FindVersionsPanel::ID_FIND);
        Panel()->OnFind(click);
    }

    // Selects a row as a click does (a programmatic selection sends no event).
    void SelectRow(unsigned row)
    {
        wxDataViewCtrl* list = Panel()->VersionList();
        // The list's model is a virtual list model, so a row number becomes an item through
        // GetItem before it is selected.
        list->Select(static_cast<wxDataViewVirtualListModel*>(list->GetModel())->GetItem(row));
        wxDataViewEvent changed(wxEVT_DATAVIEW_SELECTION_CHANGED, list, list->GetSelection());
        list->ProcessWindowEvent(changed);
    }

    // Each row is rendered as its six columns joined by "|". An empty column leaves an empty
    // field: for example, the revision 12 row ends in "|" with nothing after it.
    std::vector<std::string> Shown()
    {
        std::vector<std::string> rows;
        auto* list = static_cast<wxDataViewVirtualListModel*>(Panel()->VersionList()->GetModel());
        for (unsigned row = 0; row < list->GetCount(); ++row) {
            std::string text;
            for (unsigned column = 0; column < 6; ++column) {
                wxVariant value;
                list->GetValueByRow(value, row, column);
                // No separator is put before the first column.
                text += (column ? "|" : "") + value.GetString().utf8_string();
            }
            rows.push_back(text);
        }
        return rows;
    }
};

TEST_F(FindVersionsPanelTest, FoundVersionsAreListedViewedAndRestoredFromTheirOwnRevision)
{
    ASSERT_NE(Panel(), nullptr);
    EngineAnswers("list", restoretest::CountLine(2) + EntryLine("docs/report.txt", "10", "ab12") +
                              EntryLine("docs/other.txt"));
    // Blanks around the pattern are included on purpose; a pattern of blanks alone is treated as
    // no pattern, as the last test shows.
    Find("  report*  ");
    // Find returns while the search is still running, so Find is off and Cancel is on until it
    // ends.
    EXPECT_TRUE(Panel()->Searching());
    EXPECT_FALSE(Panel()->FindButton()->IsEnabled());
    EXPECT_TRUE(Panel()->CancelButton()->IsEnabled());
    // WaitFor polls until the search has finished or gives up, and the assertion stops the test if
    // it gave up.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !Panel()->Searching(); }));
    // Both numbered revisions were listed, each by its own engine run in the repository.
    const std::vector<std::string> runs = Runs("list");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0].find("\n-r\n12\n-files\n"), std::string::npos) << runs[0];
    EXPECT_NE(runs[1].find("\n-r\n7\n-files\n"), std::string::npos) << runs[1];
    // The first line of a run's record is the folder it ran in, which must be the repository.
    EXPECT_EQ(runs[0].substr(0, m_repository.size() + 1), m_repository + "\n");
    // Rows come newest revision first: those from 12, then those from 7.
    EXPECT_EQ(Shown(), (std::vector<std::string>{
                           "12|2024-04-30 22:00|docs/report.txt|10|2024-04-30 22:00:01|",
                           "7|2024-04-01 22:00|docs/report.txt|10|2024-04-30 22:00:01|new",
                       }));
    EXPECT_EQ(Panel()->StatusText(), "2 versions in 2 revisions");
    // No row is selected yet, so View stays off.
    EXPECT_FALSE(Panel()->ViewButton()->IsEnabled());

    // Row 1 is the version found in revision 7.
    SelectRow(1);
    EXPECT_TRUE(Panel()->ViewButton()->IsEnabled());
    EngineAnswers("cat", "the report\n");
    m_viewerSeen = false;
    // The step looks for the viewer dialog and, once it is open, records its text and ends it with
    // OK, so the modal view inside OnView returns.
    enginetest::StepDriver watcher({[this] {
        if (auto* viewer = restoretest::FindTopLevel<TSEditorDialog>()) {
            m_viewerText = viewer->TextControl()->GetValue().utf8_string();
            m_viewerSeen = true;
            viewer->EndModal(wxID_OK);
        }
        return false;
    }});
    wxCommandEvent view(wxEVT_BUTTON, FindVersionsPanel::ID_VIEW_VERSION);
    Panel()->OnView(view);
    EXPECT_TRUE(m_viewerSeen);
    EXPECT_EQ(m_viewerText, "the report\n");
    // The cat run names revision 7, the selected row's own revision, not 12, the revision the tree
    // lists.
    EXPECT_EQ(Received("cat"), "-background\n-log\ncat\n-r\n7\ndocs/report.txt\n");

    // A second search comes from the cache: no engine runs.
    Find("other.txt");
    ASSERT_TRUE(testsupport::WaitFor([&] { return !Panel()->Searching(); }));
    // The count of list runs stays at the two from the first search.
    EXPECT_EQ(Runs("list").size(), 2u);
    EXPECT_EQ(Shown().size(), 2u);
}

TEST_F(FindVersionsPanelTest, CancelStopsTheSearch)
{
    EngineAnswers("list", restoretest::CountLine(1) + EntryLine("a.txt"));
    // The scripted list run leaves a marker file and then waits on a 60-second sleep. An interrupt
    // kills the sleep and ends the run with status 1.
    EngineDoes("list", "touch \"$d/listing\"; sleep 60 >/dev/null 2>&1 & p=$!; trap 'kill $p; exit 1' INT; wait $p");
    Find("a.txt");
    // Waiting for the marker makes sure a list run is under way when the cancel arrives.
    ASSERT_TRUE(testsupport::WaitFor([&] { return platform::IsFile(m_engine + "/listing"); }));
    wxCommandEvent cancel(wxEVT_BUTTON, FindVersionsPanel::ID_CANCEL_FIND);
    Panel()->OnCancel(cancel);
    ASSERT_TRUE(testsupport::WaitFor([&] { return !Panel()->Searching(); }));
    EXPECT_EQ(Panel()->StatusText(), "Search cancelled; the revisions listed so far are kept for the next search");
    // No revision's listing was finished before the cancel, so no row is shown.
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(Panel()->FindButton()->IsEnabled());
}

TEST_F(FindVersionsPanelTest, AnEmptyPatternAsksForOne)
{
    // A pattern of blanks alone must start no search and no engine run.
    Find("   ");
    EXPECT_FALSE(Panel()->Searching());
    EXPECT_EQ(Panel()->StatusText(), "Type the name of a file or a wildcard pattern, such as report*");
    EXPECT_TRUE(Runs("list").empty());
}

}  // namespace
