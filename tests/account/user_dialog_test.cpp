// The sign-in dialog as built: title, controls where they belong, and the Continue rule
// for the values it is opened with.
#include "account/user_dialog.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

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
    for (wxWindow* child : dialog.GetChildren())
        if (auto* label = dynamic_cast<wxStaticText*>(child); label && label->GetLabel() == text)
            return label;
    return nullptr;
}

}  // namespace

TEST(TSUserDialog, LayoutAndFilledFields)
{
    TSUserDialog dialog(nullptr, "alice", "s3cret");
    EXPECT_EQ(dialog.GetTitle(), "MERIDOX Login");
    EXPECT_EQ(dialog.GetSize(), wxSize(360, 300));

    struct Expected {
        wxWindow* window;
        wxPoint position;
        wxSize size;
    };
    const auto fields = Fields(dialog);
    ASSERT_EQ(fields.size(), 2u);
    auto* cancel = dialog.FindWindow(wxID_CANCEL);
    auto* proceed = dynamic_cast<wxButton*>(dialog.FindWindow(TSUserDialog::kContinueId));
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(proceed, nullptr);
    ASSERT_NE(Label(dialog, "Username"), nullptr);
    ASSERT_NE(Label(dialog, "Password"), nullptr);
    ASSERT_NE(Label(dialog, "Please enter your username and password"), nullptr);
    EXPECT_EQ(Label(dialog, "Please enter your username and password")->GetPosition(), wxPoint(10, 10));
    for (const Expected& e : {Expected{Label(dialog, "Username"), {10, 50}, {80, 30}},
                              Expected{fields[0], {100, 45}, {200, 25}},
                              Expected{Label(dialog, "Password"), {10, 90}, {80, 30}},
                              Expected{fields[1], {100, 85}, {200, 25}}, Expected{cancel, {30, 200}, {120, 35}},
                              Expected{proceed, {210, 200}, {120, 35}}}) {
        EXPECT_EQ(e.window->GetPosition(), e.position) << e.window->GetLabel();
        EXPECT_EQ(e.window->GetSize(), e.size) << e.window->GetLabel();
    }
    EXPECT_TRUE(Label(dialog, "Username")->HasFlag(wxALIGN_RIGHT));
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
