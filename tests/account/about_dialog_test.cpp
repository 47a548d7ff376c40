// The About dialog as built (texts, link, layout) and the result of each way out of it,
// pressed from a timer while the dialog's modal loop runs.
#include "account/about_dialog.h"
#include "core/build_config.h"
#include "core/service_account_writer.h"
#include "engine/gui_driver.h"
#include "modal_helpers.h"
#include "support/window_layout.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>

#include <algorithm>
#include <vector>

namespace {

using accounttest::Click;
using accounttest::ModalDialog;

// The dialog's texts as a user reads them (mnemonic escapes and wrapping undone), top to
// bottom and then left to right.
std::vector<wxString> TextsInReadingOrder(wxWindow& dialog)
{
    // Only static texts and hyperlinks are collected. Buttons are left out, so the list ends with
    // the signed-in line rather than the button labels.
    std::vector<wxControl*> labels;
    for (wxWindow* child : dialog.GetChildren())
        if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxHyperlinkCtrl*>(child))
            labels.push_back(static_cast<wxControl*>(child));
    // Items of one row share their vertical centre within a few pixels.
    std::sort(labels.begin(), labels.end(), [](wxControl* a, wxControl* b) {
        const int ya = a->GetRect().GetTop() + a->GetRect().GetHeight() / 2;
        const int yb = b->GetRect().GetTop() + b->GetRect().GetHeight() / 2;
        // Centres within 4 pixels count as one row and are ordered by x. This puts the link
        // between the two halves of "Please visit … for more information."
        if (std::abs(ya - yb) > 4)
            return ya < yb;
        return a->GetPosition().x < b->GetPosition().x;
    });
    std::vector<wxString> texts;
    for (wxControl* label : labels) {
        wxString text = label->GetLabelText();
        // Wrapped text comes back with line breaks at whatever width the dialog allowed. Turning
        // them into spaces makes the comparison independent of where the lines broke.
        text.Replace("\n", " ");
        texts.push_back(text);
    }
    return texts;
}

class AboutDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ServiceAccount account;
        // Characters that a label could take for markup or a mnemonic.
        account.username = "ann & co <x>";
        account.password = "pw";
        CurrentAccount::Replace(account);
    }
    // Restores an empty account, so the name set here does not reach tests that run afterwards.
    void TearDown() override { CurrentAccount::Replace(ServiceAccount{}); }
};

}  // namespace

TEST_F(AboutDialogTest, TextsAndLink)
{
    TSAboutDialog dialog(nullptr);
    EXPECT_EQ(dialog.GetTitle(), "About MERIDOX");
    EXPECT_EQ(dialog.GetSize(), wxSize(480, 320));

    // The username is expected exactly as stored. This shows its ampersand and angle brackets were
    // not taken as a mnemonic or as markup.
    EXPECT_EQ(TextsInReadingOrder(dialog),
              (std::vector<wxString>{
                  "This is a cloud backup tool built by MERIDOX that supports client-side encryption and "
                  "deduplication.",
                  "Please visit ", MERIDOX_ABOUT_LINK_LABEL, " for more information.",
                  "You're currently logged in as ann & co <x>."}));

    wxHyperlinkCtrl* link = dialog.Link();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetURL(), MERIDOX_ABOUT_LINK_URL);
    EXPECT_EQ(link->GetLabel(), MERIDOX_ABOUT_LINK_LABEL);
    // Guards against the URL build constant being empty, which the equality just above would still
    // accept.
    EXPECT_FALSE(link->GetURL().empty());
}

TEST_F(AboutDialogTest, ButtonsSitAtTheBottomCornersAndTextsWrapInside)
{
    TSAboutDialog dialog(nullptr);
    // Showing the dialog lets its layout run, so the positions and client size below are the ones
    // a user would see.
    dialog.Show();
    auto* changeUser = dynamic_cast<wxButton*>(dialog.FindWindow(TSAboutDialog::kChangeUserId));
    auto* proceed = dynamic_cast<wxButton*>(dialog.FindWindow(wxID_OK));
    ASSERT_NE(changeUser, nullptr);
    ASSERT_NE(proceed, nullptr);
    EXPECT_EQ(changeUser->GetLabel(), "Change user");
    EXPECT_EQ(proceed->GetLabel(), "Continue");
    EXPECT_EQ(dialog.GetDefaultItem(), proceed);

    const wxSize client = dialog.GetClientSize();
    // Margins of 15 pixels on each side. wxRect bottom and right are inclusive, hence the + 1
    // before comparing with the client edge.
    EXPECT_EQ(changeUser->GetPosition().x, 15);
    EXPECT_EQ(changeUser->GetRect().GetBottom() + 1, client.y - 15);
    EXPECT_EQ(proceed->GetRect().GetRight() + 1, client.x - 15);
    EXPECT_EQ(proceed->GetRect().GetBottom() + 1, client.y - 15);

    for (wxWindow* child : dialog.GetChildren()) {
        if (!dynamic_cast<wxStaticText*>(child))
            continue;
        EXPECT_GE(child->GetPosition().x, 15) << child->GetLabel();
        EXPECT_LE(child->GetRect().GetRight() + 1, client.x - 15) << child->GetLabel();
        // Every text must end above the top of the button row, so no text runs under the buttons.
        EXPECT_LT(child->GetRect().GetBottom(), changeUser->GetPosition().y) << child->GetLabel();
    }
    testsupport::ExpectNothingClipped(&dialog);
    dialog.Hide();
}

TEST_F(AboutDialogTest, EachWayOutGivesItsResult)
{
    struct Case {
        const char* what;
        std::function<bool(TSAboutDialog*)> action;
        int expected;
    };
    // Each case gives the way out, the action run from inside the modal loop, and the code that
    // ShowModal must return.
    const std::vector<Case> cases = {
        {"Change user", [](TSAboutDialog* d) { return Click(d, TSAboutDialog::kChangeUserId); },
         TSAboutDialog::kChangeUserId},
        {"Continue", [](TSAboutDialog* d) { return Click(d, wxID_OK); }, wxID_OK},
        // The close box: the toolkit sends the dialog a close request.
        {"close box", [](TSAboutDialog* d) { return d->Close(); }, wxID_CANCEL},
    };
    for (const Case& c : cases) {
        // A fresh dialog for each case, because every way out ends that dialog's modal loop.
        TSAboutDialog dialog(nullptr);
        enginetest::StepDriver driver(
            {[&] {
                auto* shown = ModalDialog<TSAboutDialog>();
                // The step returns false unless the open modal dialog is this test's dialog and
                // the action reported success.
                return shown == &dialog && c.action(shown);
            }},
            accounttest::EndAllModalDialogs);
        EXPECT_EQ(dialog.ShowModal(), c.expected) << c.what;
        // A returned code alone does not prove the action ran. The driver must also report its
        // step done.
        EXPECT_TRUE(driver.Done()) << c.what;
    }
}
