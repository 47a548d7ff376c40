// The restore dialog against scripted engines: listing into the real tree control,
// restoring and viewing with the exact arguments the engine receives.
#include "restore_dialog_fixture.h"

#include "engine/gui_driver.h"
#include "platform/file_util.h"
#include "restore/editor_dialog.h"
#include "restore/listing_store.h"
#include "restore/listing_view.h"
#include "restore/restore_dialog.h"
#include "support/message_box_answerer.h"
#include "support/wait_for.h"
#include "support/window_layout.h"

#include <gtest/gtest.h>

#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <memory>
#include <utility>

namespace {

using testsupport::MessageBoxAnswerer;
using enginetest::StepDriver;
using restoretest::CellText;
using restoretest::CountLine;
using restoretest::EntryLine;
using restoretest::FolderLine;
using restoretest::RestoreDialogTest;
using restoretest::Child;
using restoretest::Children;
using restoretest::FindTopLevel;
using restoretest::TreeShape;
using testsupport::ReadFile;

// Checks the state before any listing. Revision entry 0 lists as revision 12, entry 1 as revision
// 7, and entry 2 carries no number, as the later listing tests show.
TEST_F(RestoreDialogTest, StartsWithTheRevisionsAndDefaults)
{
    wxChoice* choice = m_dialog->RevisionChoice();
    // Three entries come from the fixture's revisions, and the first one is preselected.
    ASSERT_EQ(choice->GetCount(), 3u);
    EXPECT_EQ(choice->GetString(1), "revision 7 created at 2024-04-01 22:00");
    EXPECT_EQ(choice->GetSelection(), 0);
    EXPECT_EQ(m_dialog->GetTitle(), "Restore");
    // The rate field starts at "0". The restore tests show that 0, like any value that is not a
    // number, adds no -limit-rate argument.
    EXPECT_EQ(m_dialog->RateField()->GetValue(), "0");
    wxComboBox* threads = m_dialog->ThreadsBox();
    // There are thirteen thread choices, ending at 64. The shown value "1" is what a restore sends
    // as -threads when nothing else is chosen.
    ASSERT_EQ(threads->GetCount(), 13u);
    EXPECT_EQ(threads->GetString(12), "64");
    EXPECT_EQ(threads->GetValue(), "1");
    EXPECT_EQ(m_dialog->PatternField()->GetHint(), "dir/*");
    ListingView& view = Tree();
    ASSERT_EQ(view.ColumnCount(), 4u);
    EXPECT_EQ(view.ColumnTitle(0), "Path");
    EXPECT_EQ(view.ColumnTitle(3), "Hash");
    // An alignment of 0.0 puts the path column's text at the left edge, and 1.0 below puts the
    // size at the right edge.
    EXPECT_EQ(view.ColumnAlignment(0), 0.0f);
    EXPECT_EQ(view.ColumnAlignment(1), 1.0f);
    // No item exists in the tree, and ListedRevision reports 0, until a listing succeeds.
    EXPECT_TRUE(Children(*m_dialog, {}).empty());
    EXPECT_EQ(m_dialog->ListedRevision(), 0);
}

// Each input must carry its label's text as its accessible name, and the dialog's default size
// must be large enough that no label is cut off.
TEST_F(RestoreDialogTest, LayoutNamesEveryFieldAndShowsEveryLabelWhole)
{
    const std::pair<wxWindow*, const char*> names[] = {
        {m_dialog->RevisionChoice(), "Revision"},   {m_dialog->PatternField(), "List only these files"},
        {m_dialog->FileTree().Window(), "Files"},   {m_dialog->RateField(), "Rate Limit"},
        {m_dialog->ThreadsBox(), "Threads"},
    };
    // The accessible name is read through the support helper, so the check covers what assistive
    // tools are given.
    for (const auto& [field, name] : names)
        EXPECT_EQ(testsupport::AccessibleName(field), name);
    // The tree view itself, which screen readers read as a tree table.
    AtkObject* view = gtk_widget_get_accessible(GTK_WIDGET(m_dialog->FileTree().NativeView()));
    // The wx window and the native GtkTreeView each carry a name of their own, so the native view
    // is checked separately.
    EXPECT_STREQ(atk_object_get_name(view), "Files");
    EXPECT_EQ(atk_object_get_role(view), ATK_ROLE_TREE_TABLE);
    // These are lower bounds on the dialog's size, so that the layout check below runs at the size
    // the dialog really opens with.
    EXPECT_GE(m_dialog->GetSize().x, 480);
    EXPECT_GE(m_dialog->GetSize().y, 370);
    testsupport::ExpectNothingClipped(m_dialog.get());
}

// Enter in the pattern field starts a listing of the selected revision.
TEST_F(RestoreDialogTest, EnterInThePatternFieldLists)
{
    m_dialog->PatternField()->SetValue("a/*");
    EngineAnswers("list", CountLine(2) + EntryLine("a/y") + EntryLine("c.txt"));
    // The event's object is set to the field, so the dialog's handlers see it exactly as if the
    // user had pressed Enter there.
    wxCommandEvent enter(wxEVT_TEXT_ENTER, m_dialog->PatternField()->GetId());
    enter.SetEventObject(m_dialog->PatternField());
    m_dialog->PatternField()->ProcessWindowEvent(enter);
    EXPECT_EQ(Received("list"), "-background\n-log\nlist\n-r\n12\n-files\n");
    EXPECT_EQ(TreeShape(*m_dialog), "revision 12/{a/{y}}");
}

TEST_F(RestoreDialogTest, EscapeClosesTheDialog)
{
    // The dialog has no button to close it: Escape does what the close box does.
    wxKeyEvent escape(wxEVT_CHAR_HOOK);
    // A char-hook event reaches the dialog before any child control handles the key. Its source is
    // the pattern field, as if the field had the focus.
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetEventObject(m_dialog->PatternField());
    m_dialog->ProcessWindowEvent(escape);
    // Closing hides the dialog rather than destroying it, so the fixture's window stays valid.
    EXPECT_FALSE(m_dialog->IsShown());
}

// Escape reaches the dialog from the tree as from any other window in it.
TEST_F(RestoreDialogTest, EscapeInTheTreeClosesTheDialog)
{
    // The sample listing gives the tree rows, so the view can take the keyboard focus.
    ListSample();
    GtkWidget* view = GTK_WIDGET(Tree().NativeView());
    gtk_widget_grab_focus(view);
    ASSERT_TRUE(gtk_widget_is_focus(view));
    // A raw GDK key press lets GTK's own focus routing carry Escape through the tree view before
    // it reaches the dialog.
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    // The window is referenced because gdk_event_free releases the event's window along with the
    // event.
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(view))));
    event->key.keyval = GDK_KEY_Escape;
    // A key event needs a device, so it uses the default seat's keyboard.
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
    EXPECT_FALSE(m_dialog->IsShown());
}

// Lines before the count line are skipped. At each level folders come before files, and each group
// keeps the engine's printing order: b before a, with c.txt last although it was printed before
// a/y.
TEST_F(RestoreDialogTest, ListingBuildsTheTreeInTheEngineOrder)
{
    // The widened column is checked further down: a listing must return it to 200.
    Tree().SetColumnWidth(0, 333);  // as if the user had widened it
    // The separate folder line for "a/" and the later a/y entry must produce a single folder a.
    EngineAnswers("list", "noise before\n" + CountLine(4) + EntryLine("b/x", "4096", "00ffAB") + FolderLine("a/") +
                              EntryLine("c.txt") + EntryLine("a/y") +
                              EntryLine("\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.txt"));
    // Entry 0 is the revision whose description holds the number 12, and that number is what -r
    // receives.
    ListRevision(0);
    EXPECT_EQ(Received("list"), "-background\n-log\nlist\n-r\n12\n-files\n");
    // ListedRevision takes the number the listing ran with, not the entry's index.
    EXPECT_EQ(m_dialog->ListedRevision(), 12);
    EXPECT_EQ(TreeShape(*m_dialog),
              "revision 12/{b/{x} a/{y} \xc3\xa9t\xc3\xa9/{\xe6\x97\xa5\xe6\x9c\xac.txt} c.txt}");
    // Each Child call returns kNone when no child shows that name.
    const ListingTree::Id x = Child(*m_dialog, Child(*m_dialog, m_dialog->RevisionItem(), "b"), "x");
    ASSERT_NE(x, ListingTree::kNone);
    EXPECT_EQ(CellText(*m_dialog, x, 1), "4096");
    EXPECT_EQ(CellText(*m_dialog, x, 2), "2024-04-30 22:00:01");
    // The hash column shows the engine's text unchanged, mixed letter case included.
    EXPECT_EQ(CellText(*m_dialog, x, 3), "00ffAB");
    // Every listing sets the path column back to 200 (GTK reports widths once laid out).
    EXPECT_TRUE(testsupport::WaitFor([&] { return Tree().ColumnWidth(0) == 200; })) << Tree().ColumnWidth(0);
    // A listing writes nothing to the log view.
    EXPECT_TRUE(m_log.empty());
}

TEST_F(RestoreDialogTest, ThePatternIsTrimmedAndFilters)
{
    m_dialog->PatternField()->SetValue("  dir/*\t");
    EngineAnswers("list", CountLine(5) + FolderLine("dir/") + EntryLine("dir/a") + EntryLine("other/b") +
                              EntryLine("dir/sub/c") + EntryLine("top.txt"));
    // Entry 1 lists revision 7.
    ListRevision(1);
    EXPECT_EQ(m_dialog->FilePattern(), "dir/*");
    EXPECT_EQ(TreeShape(*m_dialog), "revision 7/{dir/{sub/{c} a}}");
}

// A second listing replaces the sample's rows instead of adding to them, and runs with the new
// revision's number.
TEST_F(RestoreDialogTest, ListingAgainReplacesTheTree)
{
    ListSample();
    EngineAnswers("list", CountLine(1) + EntryLine("only.txt"));
    ListRevision(1);
    EXPECT_EQ(TreeShape(*m_dialog), "revision 7/{only.txt}");
    EXPECT_EQ(Received("list"), "-background\n-log\nlist\n-r\n7\n-files\n");
}

// Entry 2 has no revision number, so no listing happens. The tree and ListedRevision keep the
// sample listing of revision 12.
TEST_F(RestoreDialogTest, ADescriptionWithoutANumberChangesNothing)
{
    ListSample();
    ListRevision(2);
    EXPECT_EQ(m_dialog->ListedRevision(), 12);
    EXPECT_EQ(TreeShape(*m_dialog),
              "revision 12/{docs/{a.txt say \"hi\" now.txt} empty/{} src/{main.c} top.txt}");
}

// With exit code 1, the tree is emptied even though an entry line came before the error.
// ListedRevision still records revision 7, the one that was tried.
TEST_F(RestoreDialogTest, AFailedListingLeavesAnEmptyTree)
{
    ListSample();
    EngineAnswers("list",
                  CountLine(2) + EntryLine("a") + "2024-05-01 10:00:00.002 ERROR SNAPSHOT_FILES Chunk 3f is missing\n",
                  1);
    ListRevision(1);
    EXPECT_TRUE(Children(*m_dialog, {}).empty());
    EXPECT_EQ(m_dialog->ListedRevision(), 7);
    // Boxes() records each message box the fixture answered.
    ASSERT_EQ(Boxes().size(), 1u);
    // The box keeps only the text after the error line's level and code, and adds the revision
    // number.
    EXPECT_EQ(Boxes()[0].text, "Listing the files of revision 7 failed:\nChunk 3f is missing\n");

    // Nothing left to restore.
    Restore();
    // With the tree empty, Restore only warns and never starts the engine.
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[1].text, "No directories or files have been selected");
    EXPECT_TRUE(Received("restore").empty());
}

TEST_F(RestoreDialogTest, RestoreSendsOnePatternPerItemAsArguments)
{
    ListSample();
    const ListingTree::Id revision = m_dialog->RevisionItem();
    const ListingTree::Id docs = Child(*m_dialog, revision, "docs");
    Select({docs, Child(*m_dialog, docs, "say \"hi\" now.txt"), Child(*m_dialog, revision, "empty"),
            Child(*m_dialog, Child(*m_dialog, revision, "src"), "main.c")});
    // The third thread choice sends -threads 4.
    m_dialog->ThreadsBox()->SetSelection(2);
    // A rate of 250 adds "-limit-rate 250" before -threads.
    m_dialog->RateField()->SetValue("250");
    // An empty output and code 0 also overwrite any answer an earlier command left for restore.
    EngineAnswers("restore", "");
    Restore();
    EXPECT_EQ(Received("restore"), "-background\n-log\nrestore\n-stats\n-r\n12\n-overwrite\n-limit-rate\n250\n"
                                   "-threads\n4\n--\ndocs/*\ndocs/say \"hi\" now.txt\nempty\nsrc/main.c\n");
    // The restore runs in the repository.
    EXPECT_EQ(ReadFile(m_engine + "/restore.pwd"), m_repository + "\n");
    // Asked first, with the folder, the revision and the number of items.
    ASSERT_EQ(Boxes().size(), 1u);
    // The question comes before the engine runs.
    EXPECT_EQ(Boxes()[0].title, "Restore Files");
    EXPECT_EQ(Boxes()[0].text, "Restore 4 selected items from revision 12 into " + m_repository +
                                   "?\n\nFiles there with the same names are replaced by the ones from the revision.");
    // The buttons run in this order, with Cancel first.
    EXPECT_EQ(Boxes()[0].buttons, (std::vector<std::string>{"Cancel", "Restore"}));
    // The log line quotes each pattern as it is, without escaping the inner quotes, and ends with
    // a space. A summary line with the item count follows it.
    EXPECT_EQ(m_log, (std::vector<std::string>{
                         "Command: tessellor -background -log restore -stats -r 12 -overwrite -limit-rate 250 "
                         "-threads 4 -- \"docs/*\" \"docs/say \"hi\" now.txt\" \"empty\" \"src/main.c\" ",
                         "Restored 4 selected items of revision 12 into " + m_repository}));
}

// Selecting the revision item means the whole revision, so no pattern follows "--" and top.txt is
// dropped. The question still counts both selected items.
TEST_F(RestoreDialogTest, TheRevisionItemRestoresEverything)
{
    ListSample();
    Select({Child(*m_dialog, m_dialog->RevisionItem(), "top.txt"), m_dialog->RevisionItem()});
    // "fast" is not a number, so no -limit-rate is sent.
    m_dialog->RateField()->SetValue("fast");
    EngineAnswers("restore", "");
    Restore();
    // Threads falls back to the default 1, since it was never changed.
    EXPECT_EQ(Received("restore"), "-background\n-log\nrestore\n-stats\n-r\n12\n-overwrite\n-threads\n1\n--\n");
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Restore 2 selected items from revision 12 into " + m_repository +
                                   "?\n\nThe revision itself is selected, so every file of the revision is restored."
                                   "\n\nFiles there with the same names are replaced by the ones from the revision.");
    EXPECT_EQ(m_log.back(), "Restored every file of revision 12 into " + m_repository);
}

// Answering Cancel ends the restore after the question. Nothing runs and nothing is logged.
TEST_F(RestoreDialogTest, CancelInTheQuestionRestoresNothing)
{
    ListSample();
    Select({Child(*m_dialog, m_dialog->RevisionItem(), "top.txt")});
    m_questionAnswer = "Cancel";
    Restore();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, "Restore Files");
    // With one item the question says "item", singular.
    EXPECT_EQ(Boxes()[0].text, "Restore 1 selected item from revision 12 into " + m_repository +
                                   "?\n\nFiles there with the same names are replaced by the ones from the revision.");
    EXPECT_TRUE(Received("restore").empty());
    EXPECT_TRUE(m_log.empty());
}

// Exit code 2 gives a second box after the question, built from the error line's message.
TEST_F(RestoreDialogTest, AFailedRestoreIsReported)
{
    ListSample();
    Select({Child(*m_dialog, m_dialog->RevisionItem(), "top.txt")});
    EngineAnswers("restore", "2024-05-01 10:00:00.002 ERROR RESTORE_FAILED Cannot write top.txt: disk full\n", 2);
    Restore();
    ASSERT_EQ(Boxes().size(), 2u);
    // The box says the restore is incomplete, because some files may already have been written.
    EXPECT_EQ(Boxes()[1].text, "Restoring files from revision 12 did not complete; some files may not have "
                                        "been restored.\nCannot write top.txt: disk full\n");
    // The tree stays for another try.
    EXPECT_NE(Child(*m_dialog, m_dialog->RevisionItem(), "top.txt"), ListingTree::kNone);
}

// The working folder is checked before the question. Its removal gives a single box and no run.
TEST_F(RestoreDialogTest, RestoreInAMissingRepositoryRunsNothing)
{
    ListSample();
    Select({m_dialog->RevisionItem()});
    std::filesystem::remove_all(m_repository);
    Restore();
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].text, "Failed to set " + m_repository + " as the current working directory");
    EXPECT_TRUE(Received("restore").empty());
    EXPECT_TRUE(m_log.empty());
}

// HandleRestoreLine returns the trailing percentage as a fraction, so 100.0% becomes 1.0 and 42.5%
// becomes 0.425. It sets the status to the rate and time between the comma and the percentage.
TEST_F(RestoreDialogTest, RestoreProgressLines)
{
    wxString status = "before";
    EXPECT_EQ(TSRestoreDialog::HandleRestoreLine(
                  m_dialog.get(),
                  "2024-05-01 10:00:00.001 INFO DOWNLOAD_PROGRESS Downloaded chunk 9 size 4096, 1.20MB/s 00:00:00 100.0%",
                  status),
              1.0f);
    EXPECT_EQ(status, "1.20MB/s 00:00:00");
    // A line without the leading date and time is parsed the same way.
    EXPECT_EQ(TSRestoreDialog::HandleRestoreLine(
                  m_dialog.get(), "INFO DOWNLOAD_PROGRESS Downloaded chunk 1 size 4096, 12KB/s 00:01:40 42.5%", status),
              0.425f);
    // Any line that is not a download progress line returns -1 and leaves the status as it was.
    status = "kept";
    EXPECT_EQ(TSRestoreDialog::HandleRestoreLine(m_dialog.get(), "INFO RESTORE_END Restored 3 files", status), -1.0f);
    EXPECT_EQ(status, "kept");
}

// View is enabled only for exactly one item that is neither docs nor the revision, as top.txt or
// empty. Restore is enabled for any non-empty selection.
TEST_F(RestoreDialogTest, ContextMenuFollowsTheSelection)
{
    ListSample();
    const ListingTree::Id revision = m_dialog->RevisionItem();
    const struct {
        std::vector<ListingTree::Id> selection;
        bool view, restore;
    } cases[] = {
        {{}, false, false},
        {{Child(*m_dialog, revision, "docs")}, false, true},
        {{revision}, false, true},
        {{Child(*m_dialog, revision, "top.txt")}, true, true},
        {{Child(*m_dialog, revision, "empty")}, true, true},
        {{Child(*m_dialog, revision, "top.txt"), Child(*m_dialog, revision, "empty")}, false, true},
    };
    // Each case starts from an empty selection, and Select adds to it, so the last case selects
    // two items.
    for (const auto& c : cases) {
        Tree().UnselectAll();
        for (const ListingTree::Id item : c.selection)
            Tree().Select(item);
        // The caller owns the menu, and it is freed at the end of each case.
        const std::unique_ptr<wxMenu> menu = m_dialog->CreateContextMenu();
        EXPECT_EQ(menu->FindItem(TSRestoreDialog::ID_MENU_VIEW)->GetItemLabelText(), "View");
        // The selection's size is printed to tell the failing case apart.
        EXPECT_EQ(menu->IsEnabled(TSRestoreDialog::ID_MENU_VIEW), c.view) << c.selection.size();
        EXPECT_EQ(menu->IsEnabled(TSRestoreDialog::ID_MENU_RESTORE), c.restore) << c.selection.size();
    }
}

// A right click keeps a selection that holds the clicked row and otherwise selects that
// row alone; the Menu key (the view's "popup-menu") asks for the menu too.
TEST_F(RestoreDialogTest, RightClickSelectsTheRowUnderThePointerUnlessItIsSelected)
{
    ListSample();
    int menus = 0;
    // The counter records each time the view asks for the context menu.
    Tree().OnContextMenu([&] { ++menus; });
    GtkTreeView* view = Tree().NativeView();
    const ListingTree::Id revision = m_dialog->RevisionItem();
    const ListingTree::Id docs = Child(*m_dialog, revision, "docs");
    const ListingTree::Id top = Child(*m_dialog, revision, "top.txt");
    // This gives the row's rectangle in the view's bin-window coordinates, found from the model
    // path of the item's iterator.
    auto area = [&](ListingTree::Id id) {
        GtkTreeIter iter = listingstore::IterOf(id);
        GtkTreePath* path = gtk_tree_model_get_path(gtk_tree_view_get_model(view), &iter);
        GdkRectangle rectangle{};
        gtk_tree_view_get_background_area(view, path, nullptr, &rectangle);
        gtk_tree_path_free(path);
        return rectangle;
    };
    // Laid out: the rows below the first have their places.
    ASSERT_TRUE(testsupport::WaitFor([&] { return gtk_tree_view_get_bin_window(view) && area(top).y > 0; }));
    // This sends a secondary-button press 40 pixels into the row, at its vertical middle, on the
    // bin window where rows are drawn. The window is referenced because gdk_event_free releases
    // it.
    auto rightClick = [&](ListingTree::Id id) {
        const GdkRectangle rectangle = area(id);
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        event->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(view)));
        event->button.button = GDK_BUTTON_SECONDARY;
        event->button.x = rectangle.x + 40;
        event->button.y = rectangle.y + rectangle.height / 2;
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        // gtk_widget_event hands the press straight to the view's own handlers.
        gtk_widget_event(GTK_WIDGET(view), event);
        gdk_event_free(event);
    };

    Select({docs, top});
    rightClick(top);
    // top is already selected, so both items stay selected.
    EXPECT_EQ(Tree().Selection(), (std::vector<ListingTree::Id>{docs, top}));
    rightClick(revision);
    // The revision row was not selected, so it becomes the whole selection.
    EXPECT_EQ(Tree().Selection(), std::vector<ListingTree::Id>{revision});
    // Each right click asked for the menu once, whether or not the selection changed.
    EXPECT_EQ(menus, 2);
    gboolean handled = FALSE;
    // The signal stands for the Menu key, and the menu count goes to three.
    g_signal_emit_by_name(view, "popup-menu", &handled);
    EXPECT_EQ(menus, 3);
}

// Folders show the open picture while expanded, files their own.
TEST_F(RestoreDialogTest, ExpandedFoldersShowTheOpenPicture)
{
    ListSample();
    GtkTreeView* view = Tree().NativeView();
    // The path column's first cell renderer draws the picture.
    GtkTreeViewColumn* column = gtk_tree_view_get_column(view, listingstore::kPath);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    GtkCellRenderer* pictureCell = GTK_CELL_RENDERER(cells->data);
    g_list_free(cells);
    auto picture = [&](ListingTree::Id id) {
        GtkTreeIter iter = listingstore::IterOf(id);
        // This loads the row's attributes into the column's renderers, so the pixbuf property
        // shows that row's picture.
        gtk_tree_view_column_cell_set_cell_data(column, gtk_tree_view_get_model(view), &iter, FALSE, FALSE);
        GdkPixbuf* pixbuf = nullptr;
        g_object_get(pictureCell, "pixbuf", &pixbuf, nullptr);
        // g_object_get adds a reference, which is dropped at once. Only the pointer's identity is
        // compared.
        if (pixbuf)
            g_object_unref(pixbuf);
        return static_cast<const void*>(pixbuf);
    };
    const ListingTree::Id revision = m_dialog->RevisionItem();
    const ListingTree::Id docs = Child(*m_dialog, revision, "docs");
    const void* closed = picture(docs);
    const void* file = picture(Child(*m_dialog, revision, "top.txt"));
    ASSERT_NE(closed, nullptr);
    EXPECT_NE(closed, file);
    // empty shows the same closed picture as docs.
    EXPECT_EQ(picture(Child(*m_dialog, revision, "empty")), closed);
    // The listing leaves the revision item expanded, so it shows a third picture.
    const void* open = picture(revision);  // expanded after the listing
    EXPECT_NE(open, closed);
    EXPECT_NE(open, file);
    // Expanding docs switches it from the closed picture to the open one.
    Tree().Expand(docs);
    EXPECT_TRUE(Tree().IsExpanded(docs));
    EXPECT_EQ(picture(docs), open);
}

// View runs the engine's cat on the one selected file and shows its output in a modal viewer. A
// missing final line break is added, while blank lines and leading spaces are kept.
TEST_F(RestoreDialogTest, ViewShowsTheFileWithAFinalLineBreak)
{
    ListSample();
    Select({Child(*m_dialog, Child(*m_dialog, m_dialog->RevisionItem(), "docs"), "say \"hi\" now.txt")});
    EngineAnswers("cat", "first line\n\n  third line");
    std::string shownTitle, shownText;
    // The step returns false until the viewer is shown. It then records the title and the text and
    // ends the modal loop. The second function closes any viewer still open when it runs.
    StepDriver driver({[&] {
                          auto* viewer = FindTopLevel<TSEditorDialog>();
                          if (!viewer)
                              return false;
                          shownTitle = viewer->GetTitle().utf8_string();
                          shownText = viewer->TextControl()->GetValue().utf8_string();
                          viewer->EndModal(wxID_OK);
                          return true;
                      }},
                      [] {
                          if (auto* viewer = FindTopLevel<TSEditorDialog>())
                              viewer->EndModal(wxID_OK);
                      });
    View();
    // Done confirms the step actually saw a viewer.
    EXPECT_TRUE(driver.Done());
    // For cat, the path is one plain argument after -r, with no "--".
    EXPECT_EQ(Received("cat"), "-background\n-log\ncat\n-r\n12\ndocs/say \"hi\" now.txt\n");
    EXPECT_EQ(ReadFile(m_engine + "/cat.pwd"), m_repository + "\n");
    EXPECT_EQ(shownTitle, "docs/say \"hi\" now.txt");
    EXPECT_EQ(shownText, "first line\n\n  third line\n");
    ASSERT_EQ(m_log.size(), 1u);
    // Unlike a restore's log line, the quoted path here has no trailing space.
    EXPECT_EQ(m_log[0], "Command: tessellor -background -log cat -r 12 \"docs/say \"hi\" now.txt\"");
}

// With exit code 0 but text on stderr, no viewer opens. Each non-empty stderr line goes to the
// log, and the blank one is dropped.
TEST_F(RestoreDialogTest, ViewWarningsGoToTheLogInsteadOfAViewer)
{
    ListSample();
    Select({Child(*m_dialog, m_dialog->RevisionItem(), "top.txt")});
    EngineAnswers("cat", "content\n", 0, "warning: cache is cold\n\nsecond warning\n");
    bool viewerSeen = false;
    // The step always returns false, so it keeps watching for a viewer instead of finishing.
    StepDriver watcher({[&] {
        if (auto* viewer = FindTopLevel<TSEditorDialog>()) {
            viewerSeen = true;
            viewer->EndModal(wxID_OK);
        }
        return false;
    }});
    View();
    EXPECT_FALSE(viewerSeen);
    EXPECT_EQ(m_log, (std::vector<std::string>{"Command: tessellor -background -log cat -r 12 \"top.txt\"",
                                               "warning: cache is cold", "second warning"}));
}

// A non-zero exit shows two boxes and no viewer.
TEST_F(RestoreDialogTest, AFailedViewSaysSo)
{
    ListSample();
    Select({Child(*m_dialog, m_dialog->RevisionItem(), "top.txt")});
    EngineAnswers("cat", "", 2, "no such file\n");
    View();
    ASSERT_EQ(Boxes().size(), 2u);
    // The first box repeats the command without quotes and adds the exit code, and the second
    // gives the general failure.
    EXPECT_EQ(Boxes()[0].text, "tessellor -background -log cat -r 12 top.txt\nerror code: 2");
    EXPECT_EQ(Boxes()[1].text, "Failed to download the selected file");
    EXPECT_EQ(FindTopLevel<TSEditorDialog>(), nullptr);
}

// Each of these selections, whether nothing, a folder, the revision or two files, is ignored by
// View.
TEST_F(RestoreDialogTest, ViewDoesNothingForFoldersOrSeveralItems)
{
    ListSample();
    const ListingTree::Id revision = m_dialog->RevisionItem();
    for (const auto& selection : std::vector<std::vector<ListingTree::Id>>{
             {}, {Child(*m_dialog, revision, "docs")}, {revision},
             {Child(*m_dialog, revision, "top.txt"), Child(*m_dialog, Child(*m_dialog, revision, "src"), "main.c")}}) {
        Tree().UnselectAll();
        for (const ListingTree::Id item : selection)
            Tree().Select(item);
        View();
    }
    // The engine's cat never ran, and nothing was logged.
    EXPECT_TRUE(Received("cat").empty());
    EXPECT_TRUE(m_log.empty());
}

}  // namespace
