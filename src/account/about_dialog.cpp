#include "account/about_dialog.h"

#include "account/user_dialog.h"
#include "core/build_config.h"
#include "core/service_account.h"
#include "widgets/scalable_layout.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

namespace {

constexpr int kBorder = 15;
constexpr int kWrapWidth = 440;

// A label shown exactly as given: an "&" in a user name is not a mnemonic.
wxStaticText* PlainText(wxWindow* parent, const wxString& text)
{
    return new wxStaticText(parent, wxID_ANY, wxControl::EscapeMnemonics(text));
}

}  // namespace

TSAboutDialog::TSAboutDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "About MERIDOX", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* description = PlainText(this,
                                  "This is a cloud backup tool built by MERIDOX that supports client-side "
                                  "encryption and deduplication.");
    description->Wrap(kWrapWidth);
    column->Add(description, 0, wxLEFT | wxRIGHT | wxTOP, kBorder);

    auto* linkRow = new wxBoxSizer(wxHORIZONTAL);
    linkRow->Add(PlainText(this, "Please visit "), 0, wxALIGN_CENTER_VERTICAL);
    m_link = new wxHyperlinkCtrl(this, wxID_ANY, wxString::FromUTF8(MERIDOX_ABOUT_LINK_LABEL),
                                 wxString::FromUTF8(MERIDOX_ABOUT_LINK_URL));
    linkRow->Add(m_link, 0, wxALIGN_CENTER_VERTICAL);
    linkRow->Add(PlainText(this, " for more information."), 0, wxALIGN_CENTER_VERTICAL);
    linkRow->AddStretchSpacer();
    column->Add(linkRow, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, kBorder);

    // The name as the service accepted it at the last sign-in, not as it is stored.
    auto* account = PlainText(this, wxString::Format("You're currently logged in as %s.",
                                                     wxString::FromUTF8(CurrentAccount::Username())));
    account->Wrap(kWrapWidth);
    column->Add(account, 0, wxLEFT | wxRIGHT | wxTOP, kBorder);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, kChangeUserId, "Change user"), 0, wxALL | wxALIGN_BOTTOM, kBorder);
    buttons->AddStretchSpacer();
    auto* proceed = new wxButton(this, wxID_OK, "Continue");
    proceed->SetDefault();
    buttons->Add(proceed, 0, wxALL | wxALIGN_BOTTOM, kBorder);
    column->Add(buttons, 1, wxEXPAND);

    SetSizer(column);
    // Larger text makes the dialog larger rather than cutting its lines off.
    FitAtLeast(this, wxSize(480, 320));
    Centre(wxBOTH);
    proceed->SetFocus();

    Bind(wxEVT_BUTTON, &TSAboutDialog::OnChangeUser, this, kChangeUserId);
    Bind(wxEVT_CLOSE_WINDOW, &TSAboutDialog::OnClose, this);
}

void TSAboutDialog::OnChangeUser(wxCommandEvent&)
{
    EndModal(kChangeUserId);
}

void TSAboutDialog::OnClose(wxCloseEvent& event)
{
    // The close box answers "cancel" (which callers treat like "Continue"); the toolkit
    // would otherwise press the only affirmative button there is.
    if (IsModal()) {
        EndModal(wxID_CANCEL);
        return;
    }
    event.Skip();
}

bool RunAboutDialog()
{
    int result;
    {
        TSAboutDialog about(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
        result = about.ShowModal();
    }
    if (result != TSAboutDialog::kChangeUserId)
        return false;

    TSUserDialog signIn(nullptr, wxString::FromUTF8(CurrentAccount::Username()),
                        wxString::FromUTF8(CurrentAccount::Password()));
    return signIn.ShowModal() == wxID_OK;
}
