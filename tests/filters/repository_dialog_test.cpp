/*
 * Tests the repository setup dialog: it shows the chosen repository, loads its filters file into a
 * list, and lets the user add, delete, reorder and save pattern rows. Helpers find controls by
 * walking the window tree or by fixed button ids. They drive the controls with the events a user's
 * click or selection sends, so the dialog's own handlers run. Modal tests queue their steps to run
 * inside the modal loop, and a message box answerer captures any message box, so no window waits
 * for a person.
 */
#include "filters/repository_dialog.h"
#include "platform/file_util.h"
#include "support/file_size_limit.h"
#include "support/message_box_answerer.h"
#include "support/test_env.h"
#include "support/window_layout.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <functional>

using testsupport::FileSizeLimit;
using testsupport::MessageBoxAnswerer;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

namespace {

// The button ids the dialog is expected to use; tests find and click its controls by these values.
enum { ID_CHOOSE = 100, ID_EXCLUDE = 101, ID_ADD = 102, ID_DELETE = 103, ID_UP = 104, ID_DOWN = 105 };

template <class T>
void Collect(wxWindow* window, std::vector<T*>& found)
{
    // Depth-first over every descendant, appending matches of type T in tree order, so First
    // returns the first such control met in that walk.
    for (wxWindow* child : window->GetChildren()) {
        if (T* match = dynamic_cast<T*>(child))
            found.push_back(match);
        Collect(child, found);
    }
}

template <class T>
T* First(wxWindow* window)
{
    std::vector<T*> found;
    Collect(window, found);
    return found.empty() ? nullptr : found.front();
}

wxListBox* List(wxWindow* dialog)
{
    return First<wxListBox>(dialog);
}

wxString Label(wxWindow* dialog)
{
    // The first static text in the tree, which these tests take to be the repository label; it
    // must exist, since the pointer is used unchecked.
    return First<wxStaticText>(dialog)->GetLabelText();
}

bool Enabled(wxWindow* dialog, int id)
{
    return dialog->FindWindow(id)->IsEnabled();
}

// A click as the user makes it: only on an enabled button.
void Click(wxWindow* dialog, int id)
{
    // The event goes through the button's own handler chain. As a command event it then passes up
    // to the dialog, as a real click does.
    auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(id));
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->IsEnabled()) << button->GetLabel();
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->ProcessWindowEvent(click);
}

void Select(wxWindow* dialog, int row)
{
    wxListBox* list = List(dialog);
    // SetSelection sends no event, so the list-box event is built and sent by hand, letting the
    // dialog update its buttons as after a user's selection.
    list->SetSelection(row);
    wxCommandEvent selected(wxEVT_LISTBOX, list->GetId());
    selected.SetEventObject(list);
    selected.SetInt(row);
    list->ProcessWindowEvent(selected);
}

std::vector<wxString> Rows(std::initializer_list<const char*> rows)
{
    std::vector<wxString> result;
    for (const char* row : rows)
        result.push_back(wxString::FromUTF8(row));
    return result;
}

// The delete, move-up and move-down buttons' enabled states, as "DUd"-style flags.
std::string PatternButtons(wxWindow* dialog)
{
    return std::string(Enabled(dialog, ID_DELETE) ? "D" : "-") + (Enabled(dialog, ID_UP) ? "U" : "-") +
           (Enabled(dialog, ID_DOWN) ? "d" : "-");
}

// Shows the dialog modally and runs `steps` inside its modal loop; the steps end it with
// a button, and a dialog they leave open is cancelled so no test can hang.
int RunModal(TSRepositoryDialog& dialog, const std::function<void()>& steps)
{
    // The queued call only runs once the event loop is going, which is after ShowModal has entered
    // its loop. If the steps leave the dialog open, it ends with wxID_ABORT, which no test
    // expects, so the test fails instead of hanging.
    wxTheApp->CallAfter([&] {
        steps();
        if (dialog.IsModal())
            dialog.EndModal(wxID_ABORT);
    });
    return dialog.ShowModal();
}

class RepositoryDialog : public ::testing::Test {
protected:
    // Each test starts with an existing, empty repository folder under a fresh temporary root;
    // tests that need a missing folder use another path.
    void SetUp() override { platform::MakeFolders(Repo()); }

    TempFolder m_root;
    std::string Repo() const { return m_root / "repo"; }
    wxString RepoText() const { return wxString::FromUTF8(Repo()); }
    void WriteFilters(const std::string& text) { WriteFile(Repo() + "/.tessellor/filters", text); }
    std::string Filters() const { return ReadFile(Repo() + "/.tessellor/filters"); }
};

}  // namespace

TEST_F(RepositoryDialog, WithoutRepositoryTheFiltersWaitForAFolder)
{
    WriteFilters("-cache/\n+keep\n");
    TSRepositoryDialog dialog(nullptr, "");
    EXPECT_EQ(dialog.GetTitle(), "Repository Setup");
    EXPECT_EQ(Label(&dialog), "No repository selected");
    EXPECT_FALSE(First<wxStaticBox>(&dialog)->IsEnabled());
    EXPECT_FALSE(List(&dialog)->IsEnabled());
    EXPECT_FALSE(Enabled(&dialog, ID_EXCLUDE));
    EXPECT_FALSE(Enabled(&dialog, ID_ADD));
    EXPECT_EQ(PatternButtons(&dialog), "---");
    EXPECT_TRUE(Enabled(&dialog, wxID_OK));
    EXPECT_TRUE(Enabled(&dialog, wxID_CANCEL));
    EXPECT_TRUE(Enabled(&dialog, ID_CHOOSE));

    // The .. segment and trailing slashes show that choosing normalizes the path before it is
    // shown, returned or used to find the filters file.
    dialog.ChooseRepository(RepoText() + "/sub/..//");
    EXPECT_EQ(dialog.GetRepository(), RepoText());
    EXPECT_EQ(Label(&dialog), RepoText());
    EXPECT_EQ(dialog.GetPatterns(), Rows({"-cache/", "+keep"}));
    EXPECT_TRUE(List(&dialog)->IsEnabled());
    EXPECT_TRUE(Enabled(&dialog, ID_EXCLUDE));
    EXPECT_TRUE(Enabled(&dialog, ID_ADD));
    // Rows are loaded but none is selected, so the three row buttons stay off.
    EXPECT_EQ(PatternButtons(&dialog), "---");
}

TEST_F(RepositoryDialog, LayoutShowsEveryLabelWhole)
{
    TSRepositoryDialog dialog(nullptr, RepoText());
    // The minimum sizes and the clipping check keep every button label readable at the dialog's
    // default size.
    EXPECT_GE(dialog.GetSize().x, 480);
    EXPECT_GE(dialog.GetSize().y, 380);
    for (int id : {int(ID_CHOOSE), int(ID_EXCLUDE), int(ID_ADD), int(wxID_OK), int(wxID_CANCEL)}) {
        EXPECT_GE(dialog.FindWindow(id)->GetSize().x, 150) << id;
        EXPECT_GE(dialog.FindWindow(id)->GetSize().y, 35) << id;
    }
    EXPECT_EQ(testsupport::AccessibleName(List(&dialog)), "Filter by patterns");
    testsupport::ExpectNothingClipped(&dialog);
}

TEST_F(RepositoryDialog, OpeningMakesTheEnginesFolderOfANewRepository)
{
    TSRepositoryDialog dialog(nullptr, RepoText());
    // Opening on an existing repository creates the engine's folder but not the filters file,
    // which appears only on save.
    EXPECT_TRUE(platform::IsFolder(Repo() + "/.tessellor"));
    EXPECT_TRUE(dialog.GetPatterns().empty());
    EXPECT_FALSE(platform::IsFile(Repo() + "/.tessellor/filters"));
}

TEST_F(RepositoryDialog, AFolderThatIsNotThereIsNeverMade)
{
    // A drive that is not mounted: its folder is missing, and must stay so.
    const std::string missing = m_root / "drive/Photos";
    TSRepositoryDialog dialog(nullptr, wxString::FromUTF8(missing));
    // A missing folder is marked in the label, its editing controls stay off, and OK is refused
    // with a message box while the dialog stays modal. Cancelling must still leave no folder
    // created along the path.
    EXPECT_EQ(Label(&dialog), wxString::FromUTF8(missing) + " (not found)");
    EXPECT_FALSE(List(&dialog)->IsEnabled());
    EXPECT_FALSE(Enabled(&dialog, ID_EXCLUDE));
    EXPECT_FALSE(Enabled(&dialog, ID_ADD));
    MessageBoxAnswerer answerer;
    const int result = RunModal(dialog, [&] {
        Click(&dialog, wxID_OK);
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_NE(answerer.Seen()[0].text.find("does not exist"), std::string::npos) << answerer.Seen()[0].text;
        EXPECT_TRUE(dialog.IsModal());
        Click(&dialog, wxID_CANCEL);
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_FALSE(platform::IsFolder(m_root / "drive"));
}

TEST_F(RepositoryDialog, AnAmpersandInTheFolderIsShownAsItIs)
{
    const std::string folder = m_root / "Tom & Jerry";
    platform::MakeFolders(folder);
    TSRepositoryDialog dialog(nullptr, wxString::FromUTF8(folder));
    // GetLabelText drops mnemonic ampersands, so the name comes back whole only if the label was
    // set with the ampersand escaped.
    EXPECT_EQ(Label(&dialog), wxString::FromUTF8(folder));
}

TEST_F(RepositoryDialog, ExcludesSubfoldersOnly)
{
    platform::MakeFolders(Repo() + "/sub/deeper");
    // A sibling whose name starts with the repository's name, to check that exclusion compares
    // whole path components.
    platform::MakeFolders(Repo() + "2");
    WriteFilters("+a\n");
    TSRepositoryDialog dialog(nullptr, RepoText());
    Select(&dialog, 0);
    MessageBoxAnswerer answerer;

    // A trailing slash on the excluded folder is accepted. The row is appended at the end, and the
    // selected row 0 stays selected, so its buttons are refreshed for the longer list.
    dialog.ExcludeDirectory(RepoText() + "/sub/deeper/");
    EXPECT_EQ(dialog.GetPatterns(), Rows({"+a", "-sub/deeper/"}));
    EXPECT_EQ(List(&dialog)->GetSelection(), 0);  // unchanged
    EXPECT_EQ(PatternButtons(&dialog), "D-d");   // the first row can now move down
    EXPECT_TRUE(answerer.Seen().empty());

    // The sibling, the repository itself and its parent are each refused with one message box of
    // the same title and text, and the rows stay as they were.
    for (const wxString& outside : {RepoText() + "2", RepoText(), wxString::FromUTF8(m_root.Path())}) {
        answerer.Clear();
        dialog.ExcludeDirectory(outside);
        ASSERT_EQ(answerer.Seen().size(), 1u) << outside;
        EXPECT_EQ(answerer.Seen()[0].title, "Directory outside of the repository");
        EXPECT_EQ(answerer.Seen()[0].text, "The directory to be excluded must be a subdirectory inside the repository");
        EXPECT_EQ(dialog.GetPatterns(), Rows({"+a", "-sub/deeper/"}));
    }
}

TEST_F(RepositoryDialog, AddsOnlyValidPatterns)
{
    TSRepositoryDialog dialog(nullptr, RepoText());
    // Blank texts, bare prefixes and upper-case prefixes are dropped without a message. Accepted
    // texts are trimmed before they are added, and adding never selects the new row.
    for (const char* text : {"+", "foo", "   ", "-", "e:", "I:x", "#note", "  -tmp/  ", "i:\\.o$"})
        dialog.AddPattern(wxString::FromUTF8(text));
    EXPECT_EQ(dialog.GetPatterns(), Rows({"#note", "-tmp/", "i:\\.o$"}));
    EXPECT_EQ(List(&dialog)->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(PatternButtons(&dialog), "---");
}

TEST_F(RepositoryDialog, DeletesAndMovesTheSelectedRow)
{
    WriteFilters("+a\n+b\n+c\n");
    TSRepositoryDialog dialog(nullptr, RepoText());
    EXPECT_EQ(PatternButtons(&dialog), "---");

    Select(&dialog, 0);
    EXPECT_EQ(PatternButtons(&dialog), "D-d");  // the first row cannot move up
    // Moving swaps the row with its neighbour and the selection follows it, so the buttons reflect
    // the row's new position.
    Click(&dialog, ID_DOWN);
    EXPECT_EQ(dialog.GetPatterns(), Rows({"+b", "+a", "+c"}));
    EXPECT_EQ(List(&dialog)->GetSelection(), 1);
    Click(&dialog, ID_DOWN);
    EXPECT_EQ(dialog.GetPatterns(), Rows({"+b", "+c", "+a"}));
    EXPECT_EQ(PatternButtons(&dialog), "DU-");  // the last row cannot move down
    Click(&dialog, ID_UP);
    EXPECT_EQ(dialog.GetPatterns(), Rows({"+b", "+a", "+c"}));
    EXPECT_EQ(List(&dialog)->GetSelection(), 1);

    Click(&dialog, ID_DELETE);  // a middle row: its successor is selected
    EXPECT_EQ(dialog.GetPatterns(), Rows({"+b", "+c"}));
    EXPECT_EQ(List(&dialog)->GetSelection(), 1);
    Select(&dialog, 0);
    Click(&dialog, ID_DELETE);  // the first row: nothing is selected afterwards
    EXPECT_EQ(dialog.GetPatterns(), Rows({"+c"}));
    EXPECT_EQ(List(&dialog)->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(PatternButtons(&dialog), "---");
    Select(&dialog, 0);
    EXPECT_EQ(PatternButtons(&dialog), "D--");
    Click(&dialog, ID_DELETE);  // the only row
    EXPECT_TRUE(dialog.GetPatterns().empty());
    EXPECT_EQ(PatternButtons(&dialog), "---");
}

TEST_F(RepositoryDialog, SaveWritesEveryRowAndCancelWritesNothing)
{
    // CRLF endings, leading blanks and an empty line: cancelling must leave these exact bytes,
    // while saving rewrites them in the normalized form.
    WriteFilters("  -a/\r\n\r\n+b\r\n");
    {
        TSRepositoryDialog dialog(nullptr, RepoText());
        const int result = RunModal(dialog, [&] {
            dialog.AddPattern("#c");
            Click(&dialog, wxID_CANCEL);
        });
        EXPECT_EQ(result, wxID_CANCEL);
        EXPECT_EQ(Filters(), "  -a/\r\n\r\n+b\r\n");
    }
    {
        TSRepositoryDialog dialog(nullptr, RepoText());
        const int result = RunModal(dialog, [&] {
            EXPECT_EQ(dialog.GetPatterns(), Rows({"-a/", "+b"}));
            dialog.AddPattern("#c");
            Click(&dialog, wxID_OK);
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(Filters(), "-a/\n+b\n#c\n");
    }
    {
        TSRepositoryDialog dialog(nullptr, RepoText());
        const int result = RunModal(dialog, [&] {
            // Deleting row 0 three times empties the list. Saving then writes an empty file rather
            // than removing it.
            for (int i = 0; i < 3; ++i) {
                Select(&dialog, 0);
                Click(&dialog, ID_DELETE);
            }
            Click(&dialog, wxID_OK);
        });
        EXPECT_EQ(result, wxID_OK);
        EXPECT_TRUE(platform::IsFile(Repo() + "/.tessellor/filters"));
        EXPECT_EQ(Filters(), "");
    }
}

TEST_F(RepositoryDialog, FailedSaveIsReportedAndKeepsTheDialogOpen)
{
    WriteFilters("-old/\n");
    TSRepositoryDialog dialog(nullptr, RepoText());
    MessageBoxAnswerer answerer;
    const int result = RunModal(dialog, [&] {
        dialog.AddPattern("-a-rather-long-pattern-that-does-not-fit/");
        {
            // Writes beyond 4 bytes fail while the limit lives, so the first OK fails. The block
            // ends before the second OK, which then saves.
            FileSizeLimit limit(4);
            ASSERT_TRUE(limit.Active());
            Click(&dialog, wxID_OK);
        }
        ASSERT_EQ(answerer.Seen().size(), 1u);
        EXPECT_EQ(answerer.Seen()[0].title, "MERIDOX Error");
        EXPECT_NE(answerer.Seen()[0].text.find("could not be saved"), std::string::npos) << answerer.Seen()[0].text;
        EXPECT_NE(answerer.Seen()[0].text.find("File too large"), std::string::npos) << answerer.Seen()[0].text;
        // After a failed save the dialog stays open with the edits in memory and the old file
        // untouched, so the user can try again.
        EXPECT_TRUE(dialog.IsModal());
        EXPECT_TRUE(dialog.IsShown());
        EXPECT_EQ(dialog.GetPatterns(), Rows({"-old/", "-a-rather-long-pattern-that-does-not-fit/"}));
        EXPECT_EQ(Filters(), "-old/\n");
        // Once the disk has room again the same edits can be saved.
        Click(&dialog, wxID_OK);
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(Filters(), "-old/\n-a-rather-long-pattern-that-does-not-fit/\n");
}

TEST_F(RepositoryDialog, ChoosingAnotherRepositoryDropsUnsavedRows)
{
    WriteFilters("+a\n");
    WriteFile(m_root / "other/.tessellor/filters", "-x/\n");
    TSRepositoryDialog dialog(nullptr, RepoText());
    dialog.AddPattern("+unsaved");
    // Row 1 is the unsaved row. Choosing the other repository replaces the list with that file's
    // rows and clears the selection. Choosing the first one again shows that the unsaved row was
    // discarded, not kept.
    Select(&dialog, 1);
    dialog.ChooseRepository(wxString::FromUTF8(m_root / "other"));
    EXPECT_EQ(dialog.GetPatterns(), Rows({"-x/"}));
    EXPECT_EQ(List(&dialog)->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(PatternButtons(&dialog), "---");
    dialog.ChooseRepository(RepoText());
    EXPECT_EQ(dialog.GetPatterns(), Rows({"+a"}));
}

TEST_F(RepositoryDialog, UnreadableFiltersFileIsReported)
{
    // A folder in the filters file's place makes the read fail. The constructor itself shows the
    // error and starts with no rows.
    platform::MakeFolders(Repo() + "/.tessellor/filters");
    MessageBoxAnswerer answerer;
    TSRepositoryDialog dialog(nullptr, RepoText());
    ASSERT_EQ(answerer.Seen().size(), 1u);
    EXPECT_EQ(answerer.Seen()[0].title, "MERIDOX Error");
    EXPECT_NE(answerer.Seen()[0].text.find("could not be read"), std::string::npos) << answerer.Seen()[0].text;
    EXPECT_TRUE(dialog.GetPatterns().empty());
}
