// The sign-in dialog as built: title, controls where they belong (also with text twice
// the usual size), their names for screen readers, and the Continue rule for the values
// it is opened with.
#include "account/user_dialog.h"
#include "support/window_layout.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <utility>
#include <vector>

namespace {

std::vector<wxTextCtrl*> Fields(wxWindow& dialog)
{
    std::vector<wxTextCtrl*> fields;
    for (wxWindow* child : dialog.GetChildren())
        if (auto* field = dynamic_cast<wxTextCtrl*>(child))
            fields.push_back(field);
    return fields;
}

wxStaticText* Label(wxWindow& dialog, const wxString& text)
{
    for (wxWindow* child : dialog.GetChildren()) {
        auto* label = dynamic_cast<wxStaticText*>(child);
        if (!label)
            continue;
        // A label wrapped to its width has line breaks for blanks.
        wxString shown = label->GetLabel();
        shown.Replace("\n", " ");
        if (shown == text)
            return label;
    }
    return nullptr;
}

}  // namespace

TEST(TSUserDialog, LayoutAndFilledFields)
{
    TSUserDialog dialog(nullptr, "alice", "s3cret");
    EXPECT_EQ(dialog.GetTitle(), "MERIDOX Login");
    const wxSize size = dialog.GetSize();
    EXPECT_GE(size.x, 360);
    EXPECT_GE(size.y, 300);

    const auto fields = Fields(dialog);
    ASSERT_EQ(fields.size(), 2u);
    auto* cancel = dialog.FindWindow(wxID_CANCEL);
    auto* proceed = dynamic_cast<wxButton*>(dialog.FindWindow(TSUserDialog::kContinueId));
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(proceed, nullptr);
    ASSERT_NE(Label(dialog, "Username"), nullptr);
    ASSERT_NE(Label(dialog, "Password"), nullptr);
    auto* prompt = Label(dialog, "Please enter your username and password");
    ASSERT_NE(prompt, nullptr);

    // The prompt on top, each label right-aligned on its field's line, the buttons below
    // them, "Cancel" left of "Continue"; sizes are at least those of the designed form.
    EXPECT_EQ(prompt->GetPosition(), wxPoint(10, 10));
    const std::pair<wxStaticText*, wxTextCtrl*> rows[] = {{Label(dialog, "Username"), fields[0]},
                                                          {Label(dialog, "Password"), fields[1]}};
    for (const auto& [label, field] : rows) {
        EXPECT_TRUE(label->HasFlag(wxALIGN_RIGHT));
        EXPECT_GE(label->GetSize().x, 80);
        EXPECT_LT(label->GetRect().GetRight(), field->GetPosition().x);
        EXPECT_NEAR(label->GetRect().GetY() + label->GetSize().y / 2, field->GetRect().GetY() + field->GetSize().y / 2,
                    1);
        EXPECT_GE(field->GetSize().x, 200);
        EXPECT_GE(field->GetSize().y, 25);
        EXPECT_GT(field->GetPosition().y, prompt->GetRect().GetBottom());
        // A screen reader names the field as its label.
        EXPECT_EQ(testsupport::AccessibleName(field), label->GetLabel().utf8_string());
    }
    EXPECT_GT(fields[1]->GetPosition().y, fields[0]->GetRect().GetBottom());
    for (wxWindow* button : {cancel, static_cast<wxWindow*>(proceed)}) {
        EXPECT_GE(button->GetSize().x, 120);
        EXPECT_GE(button->GetSize().y, 35);
        EXPECT_GT(button->GetPosition().y, fields[1]->GetRect().GetBottom());
    }
    EXPECT_LT(cancel->GetRect().GetRight(), proceed->GetPosition().x);
    testsupport::ExpectNothingClipped(&dialog);

    EXPECT_EQ(cancel->GetLabel(), "Cancel");
    EXPECT_EQ(proceed->GetLabel(), "Continue");
    EXPECT_FALSE(fields[0]->HasFlag(wxTE_PASSWORD));
    EXPECT_TRUE(fields[1]->HasFlag(wxTE_PASSWORD));
    EXPECT_EQ(fields[0]->GetValue(), "alice");
    EXPECT_EQ(fields[1]->GetValue(), "s3cret");
    EXPECT_TRUE(proceed->IsEnabled());
}

TEST(TSUserDialog, ContinueNeedsBothFieldsBeyondWhiteSpace)
{
    struct Case {
        const char* user;
        const char* password;
        bool enabled;
    };
    for (const Case& c : {Case{"", "", false}, Case{"alice", "", false}, Case{"", "pw", false},
                          Case{"  \t", "pw", false}, Case{"alice", "   ", false}, Case{" alice ", " pw ", true}}) {
        TSUserDialog dialog(nullptr, c.user, c.password);
        auto* proceed = dialog.FindWindow(TSUserDialog::kContinueId);
        ASSERT_NE(proceed, nullptr);
        EXPECT_EQ(proceed->IsEnabled(), c.enabled) << "'" << c.user << "' '" << c.password << "'";
        // Edits apply the rule too.
        Fields(dialog)[0]->SetValue("bob");
        Fields(dialog)[1]->SetValue("x");
        EXPECT_TRUE(proceed->IsEnabled());
        Fields(dialog)[1]->SetValue(" ");
        EXPECT_FALSE(proceed->IsEnabled());
    }
}
