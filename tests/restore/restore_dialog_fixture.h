#pragma once

// The fixture of the restore dialog's window tests.
#include "restore_gui_support.h"

#include "engine/gui_driver.h"
#include "restore/editor_dialog.h"
#include "support/file_chooser_answerer.h"
#include "support/message_box_answerer.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>
#include <vector>

namespace restoretest {

inline constexpr char kPreferences[] = "[{\"name\": \"gui1\", \"id\": \"docs\", \"storage\": \"/nowhere\"}]\n";

inline std::string EntryLine(const std::string& path, const std::string& size = "10", const std::string& hash = "ab12")
{
    return "2024-05-01 10:00:00.001 INFO SNAPSHOT_FILE " + size + " 2024-04-30 22:00:01 " + hash + " " + path + "\n";
}

inline std::string FolderLine(const std::string& path)
{
    return "2024-05-01 10:00:00.001 INFO SNAPSHOT_FILE 0 2024-04-30 22:00:01  " + path + "\n";
}

inline std::string CountLine(int entries)
{
    return "2024-05-01 10:00:00.001 INFO SNAPSHOT_ENTRIES Entries: " + std::to_string(entries) + "\n";
}

// The restore dialog over a repository with a space in its name (with the preferences
// file a staging folder copies), revisions 12, 7 and one without a number, and a
// scripted engine. The log function collects into m_log; native boxes go to m_boxes.
class RestoreDialogTest : public CommandEngineTest {
protected:
    RestoreDialogTest() : CommandEngineTest("repo with blank") {}

    void SetUp() override
    {
        CommandEngineTest::SetUp();
        testsupport::WriteFile(m_repository + "/.tessellor/preferences", kPreferences);
        wxArrayString revisions;
        revisions.Add("revision 12 created at 2024-04-30 22:00");
        revisions.Add("revision 7 created at 2024-04-01 22:00");
        revisions.Add("revision x created");
        m_dialog = std::make_unique<TSRestoreDialog>(m_frame, wxString::FromUTF8(m_repository), revisions,
                                                     [this](const wxString& text) { m_log.push_back(text.utf8_string()); });
        m_dialog->Show();
    }

    void TearDown() override
    {
        m_dialog.reset();
        CommandEngineTest::TearDown();
    }

    void ListRevision(int index)
    {
        m_dialog->RevisionChoice()->SetSelection(index);
        wxCommandEvent click(wxEVT_BUTTON, TSRestoreDialog::ID_LIST_FILES);
        m_dialog->OnListFiles(click);
    }

    void Restore()
    {
        wxCommandEvent click(wxEVT_BUTTON, TSRestoreDialog::ID_RESTORE);
        m_dialog->OnRestore(click);
    }

    // "Restore to Folder…" with the folder chooser answered with `folder` (cancelled
    // when empty); the chooser's title goes to m_chooserTitles.
    void RestoreToFolder(const std::string& folder)
    {
        testsupport::FileChooserAnswerer chooser(folder);
        wxCommandEvent click(wxEVT_BUTTON, TSRestoreDialog::ID_RESTORE_TO_FOLDER);
        m_dialog->OnRestoreToFolder(click);
        m_chooserTitles = chooser.Titles();
    }

    // Lists revision 12 as the engine prints these lines (after an entry count).
    void ListLines(const std::vector<std::string>& lines)
    {
        std::string out = CountLine(static_cast<int>(lines.size()));
        for (const std::string& line : lines)
            out += line;
        EngineAnswers("list", out);
        ListRevision(0);
    }

    void View()
    {
        wxCommandEvent click(wxEVT_MENU, TSRestoreDialog::ID_MENU_VIEW);
        m_dialog->OnViewFile(click);
    }

    // "View", with the viewer, if one opens, closed after what it shows is noted in
    // m_viewerSeen, m_viewerText and m_viewerNote.
    void ViewAndRead()
    {
        m_viewerSeen = false;
        enginetest::StepDriver watcher({[this] {
            if (auto* viewer = FindTopLevel<TSEditorDialog>()) {
                m_viewerText = viewer->TextControl()->GetValue().utf8_string();
                m_viewerNote = viewer->NoteText().utf8_string();
                m_viewerSeen = true;
                viewer->EndModal(wxID_OK);
            }
            return false;
        }});
        View();
    }

    ListingView& Tree() { return m_dialog->FileTree(); }

    void Select(std::initializer_list<ListingTree::Id> items)
    {
        Tree().UnselectAll();
        for (const ListingTree::Id item : items) {
            ASSERT_NE(item, ListingTree::kNone);
            Tree().Select(item);
        }
    }

    // Lists revision 12 with folders, a file named with quotes and blanks, and an empty folder.
    void ListSample()
    {
        EngineAnswers("list", CountLine(7) + FolderLine("docs/") + EntryLine("docs/a.txt") +
                                  EntryLine("docs/say \"hi\" now.txt", "5", "ff") + FolderLine("empty/") +
                                  EntryLine("src/main.c", "120", "0a0b") + EntryLine("top.txt") + FolderLine("src/"));
        ListRevision(0);
        ASSERT_EQ(TreeShape(*m_dialog),
                  "revision 12/{docs/{a.txt say \"hi\" now.txt} empty/{} src/{main.c} top.txt}");
        // The dialog's own repository, wherever the application is.
        EXPECT_EQ(testsupport::ReadFile(m_engine + "/list.pwd"), m_repository + "\n");
    }

    // The native boxes the test met, oldest first; the restore question is answered
    // with the button m_questionAnswer, every other box with m_otherAnswer (OK when empty).
    const std::vector<testsupport::SeenMessageBox>& Boxes() const { return m_boxes.Seen(); }

    std::unique_ptr<TSRestoreDialog> m_dialog;
    std::vector<std::string> m_log;
    std::vector<std::string> m_chooserTitles;
    bool m_viewerSeen = false;
    std::string m_viewerText, m_viewerNote;
    std::string m_questionAnswer = "Restore";
    std::string m_otherAnswer;
    testsupport::MessageBoxAnswerer m_boxes{[this](const testsupport::SeenMessageBox& box) {
        return box.title == "Restore Files" ? m_questionAnswer : m_otherAnswer;
    }};
};

}  // namespace restoretest
