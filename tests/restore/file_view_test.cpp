// "View" of files that are not short texts: a picture or program is named with its size
// and can be saved as an exact copy; a very long text is cut with a note; an empty file
// says so.
#include "restore_dialog_fixture.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

namespace {

using restoretest::Child;
using restoretest::RestoreDialogTest;
using testsupport::FolderEntries;
using testsupport::ReadFile;

using Names = std::vector<std::string>;

// The start of a PNG picture: its signature and header hold NUL bytes.
std::string PictureBytes()
{
    // The explicit length of 29 keeps the embedded NUL bytes in the string; without it the
    // constructor would stop at the first NUL. These 29 bytes plus the 271 added below make the
    // 300 bytes the box is expected to name.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 29);
    // Filler bytes are i * 7 truncated to a char, so they run through all byte values, NUL
    // included, and the content stays binary to the end.
    for (int i = 0; i < 271; ++i)
        bytes += static_cast<char>(i * 7);
    return bytes;
}

class FileViewTest : public RestoreDialogTest {};

// Each case gives one answer to the same box: with "Close" no copy appears, and with "Save a
// Copy…" the bytes land at saveAs.
TEST_F(FileViewTest, AFileThatIsNotTextCanBeSavedAsAnExactCopy)
{
    const std::string saveAs = m_root / "picture copy.png";
    const struct {
        std::string answer;
        Names saved;
    } cases[] = {{"Close", {}}, {"Save a Copy\u2026", {"picture copy.png"}}};
    for (const auto& c : cases) {
        // Each round lists afresh and clears the log and box record, so the second case's checks
        // see nothing left over from the first.
        ListSample();
        Select({Child(*m_dialog, Child(*m_dialog, m_dialog->RevisionItem(), "src"), "main.c")});
        EngineAnswers("cat", PictureBytes());
        m_log.clear();
        m_boxes.Clear();
        m_otherAnswer = c.answer;
        // The chooser is given saveAs, the path where the saved copy is then looked for.
        testsupport::FileChooserAnswerer chooser(saveAs);
        ViewAndRead();
        EXPECT_FALSE(m_viewerSeen);
        ASSERT_EQ(Boxes().size(), 1u) << c.answer;
        EXPECT_EQ(Boxes()[0].title, "View");
        EXPECT_EQ(Boxes()[0].text, "src/main.c is not a text file (300 bytes)\nIt cannot be shown here. You can save "
                                   "a copy of it and open that.");
        EXPECT_EQ(Boxes()[0].buttons, (Names{"Close", "Save a Copy\u2026"}));
        // Only names containing ".png" in the root are collected, so other entries there do not
        // disturb the check; the Close case expects none.
        Names inRoot;
        for (const std::string& name : FolderEntries(m_root.Path())) {
            if (name.find(".png") != std::string::npos)
                inRoot.push_back(name);
        }
        EXPECT_EQ(inRoot, c.saved) << c.answer;
        if (!c.saved.empty()) {
            EXPECT_EQ(chooser.Titles(), Names{"Save a copy of src/main.c"});
            // The copy must equal the engine's answer byte for byte, NULs and all.
            EXPECT_EQ(ReadFile(saveAs), PictureBytes());
            EXPECT_EQ(m_log.back(), "Saved a copy of src/main.c (300 bytes) to " + saveAs);
        }
    }
}

TEST_F(FileViewTest, AVeryLongTextIsCutWithANote)
{
    std::string text;
    // Lines are appended until the text reaches 1536 * 1024 bytes, the "1.5 MB" of the note.
    for (int line = 0; text.size() < 1536 * 1024; ++line)
        text += "line " + std::to_string(line) + " of a long log\n";
    ListSample();
    Select({Child(*m_dialog, m_dialog->RevisionItem(), "top.txt")});
    EngineAnswers("cat", text);
    ViewAndRead();
    ASSERT_TRUE(m_viewerSeen);
    // At most 1 MiB is shown. Each line is under 40 bytes, so cutting after the last whole line
    // that fits loses less than 40 bytes.
    EXPECT_LE(m_viewerText.size(), size_t{1} << 20);
    EXPECT_GT(m_viewerText.size(), (size_t{1} << 20) - 40);
    // Cut after a whole line.
    EXPECT_EQ(text.compare(0, m_viewerText.size(), m_viewerText), 0);
    EXPECT_EQ(m_viewerNote, "The file is 1.5 MB long; only its first 1.0 MB are shown.");
}

TEST_F(FileViewTest, AnEmptyFileSaysSo)
{
    ListSample();
    Select({Child(*m_dialog, m_dialog->RevisionItem(), "top.txt")});
    // An empty engine answer must still open the viewer, with an empty text and a note.
    EngineAnswers("cat", "");
    ViewAndRead();
    ASSERT_TRUE(m_viewerSeen);
    EXPECT_EQ(m_viewerText, "");
    EXPECT_EQ(m_viewerNote, "The file is empty.");
}

}  // namespace
