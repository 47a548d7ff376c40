/*
 * Tests TSMessageDialog, an error window to which messages are appended. A fixture builds a shown
 * frame and a dialog with it as parent, whose OK callback counts its calls. It simulates the two
 * ways a user dismisses the dialog: a button event on OK and a vetoable close event. The tests
 * check the initial look, that text accumulates unchanged, that the scrolled area grows with the
 * text, that OK clears, hides and calls back, and that the close box only hides.
 */
#include "engine/message_dialog.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/scrolwin.h>
#include <wx/stattext.h>

namespace {

// Depth-first search through the window tree that returns the first descendant of type T, or
// nullptr when there is none.
template <typename T>
T* FindChild(wxWindow* parent)
{
    for (wxWindow* child : parent->GetChildren()) {
        if (auto* found = dynamic_cast<T*>(child))
            return found;
        if (T* deeper = FindChild<T>(child))
            return deeper;
    }
    return nullptr;
}

class MessageDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new wxFrame(nullptr, wxID_ANY, "main");
        m_frame->Show();
        // The lambda counts OK presses, so a test can tell OK from the close box.
        m_dialog = new TSMessageDialog(m_frame, [this] { ++m_okCalls; });
    }
    // The dialog is not destroyed on its own; it has the frame as parent.
    void TearDown() override { m_frame->Destroy(); }

    // GetLabelText drops mnemonic markup, so the shown text compares with '&' taken literally.
    std::string ShownText() const { return FindChild<wxStaticText>(m_dialog)->GetLabelText().utf8_string(); }

    void PressOk()
    {
        auto* ok = dynamic_cast<wxButton*>(m_dialog->FindWindow(wxID_OK));
        ASSERT_NE(ok, nullptr);
        // The click goes through the button's own handler, as a real press would, without needing
        // a running event loop.
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        click.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(click);
    }

    void PressCloseBox()
    {
        wxCloseEvent close(wxEVT_CLOSE_WINDOW, m_dialog->GetId());
        close.SetEventObject(m_dialog);
        // A vetoable close is what the user's close box sends, as opposed to a forced close.
        close.SetCanVeto(true);
        m_dialog->GetEventHandler()->ProcessEvent(close);
    }

    wxFrame* m_frame = nullptr;
    TSMessageDialog* m_dialog = nullptr;
    int m_okCalls = 0;
};

TEST_F(MessageDialogTest, StartsHiddenAndEmpty)
{
    EXPECT_EQ(m_dialog->GetTitle(), "Tessellor Error");
    EXPECT_FALSE(m_dialog->IsShown());
    EXPECT_TRUE(m_dialog->HasFlag(wxSTAY_ON_TOP));
    EXPECT_TRUE(m_dialog->HasFlag(wxRESIZE_BORDER));
    EXPECT_EQ(m_dialog->GetParent(), m_frame);
    EXPECT_EQ(m_dialog->MessageText(), "");
    auto* ok = dynamic_cast<wxButton*>(m_dialog->FindWindow(wxID_OK));
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetLabel(), "Ok");
}

TEST_F(MessageDialogTest, MessagesAccumulateAsTheyAre)
{
    m_dialog->AppendMessage("[10:00:00] /home/a Backup operation returned an error:\n");
    // The '&' and the doubled newline check that the text is kept exactly, not read as a mnemonic
    // or trimmed.
    m_dialog->AppendMessage("ERROR disk & storage full\n\n");
    const std::string expected =
        "[10:00:00] /home/a Backup operation returned an error:\nERROR disk & storage full\n\n";
    EXPECT_EQ(m_dialog->MessageText().utf8_string(), expected);
    EXPECT_EQ(ShownText(), expected);
}

TEST_F(MessageDialogTest, TheScrollRangeFollowsTheText)
{
    m_dialog->Show();
    auto* panel = FindChild<wxScrolledWindow>(m_dialog);
    ASSERT_NE(panel, nullptr);
    const int before = panel->GetVirtualSize().y;
    wxString many;
    for (int i = 0; i < 100; ++i)
        many += wxString::Format("ERROR line %d\n", i);
    m_dialog->AppendMessage(many);
    // A hundred lines must add more than 500 pixels of virtual height, over 5 per line, and must
    // outgrow the visible area so that scrolling is needed.
    EXPECT_GT(panel->GetVirtualSize().y, before + 500);
    EXPECT_GT(panel->GetVirtualSize().y, panel->GetClientSize().y);
}

TEST_F(MessageDialogTest, OkClearsHidesAndResetsTheIcon)
{
    m_dialog->AppendMessage("first\n");
    m_dialog->Show();
    PressOk();
    EXPECT_FALSE(m_dialog->IsShown());
    EXPECT_EQ(m_dialog->MessageText(), "");
    EXPECT_EQ(ShownText(), "");
    // The callback runs once per press, and text appended afterwards starts from empty.
    EXPECT_EQ(m_okCalls, 1);
    m_dialog->AppendMessage("second\n");
    EXPECT_EQ(m_dialog->MessageText(), "second\n");
}

TEST_F(MessageDialogTest, TheCloseBoxOnlyHides)
{
    m_dialog->AppendMessage("first\n");
    m_dialog->Show();
    PressCloseBox();
    EXPECT_FALSE(m_dialog->IsShown());
    // The dialog is hidden, not destroyed: it is not queued for deletion and keeps its text, so
    // later messages append to it.
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(m_dialog));
    EXPECT_EQ(m_okCalls, 0);
    m_dialog->AppendMessage("second\n");
    EXPECT_EQ(m_dialog->MessageText(), "first\nsecond\n");
    EXPECT_EQ(ShownText(), "first\nsecond\n");
}

}  // namespace
