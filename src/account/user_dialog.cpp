#include "account/user_dialog.h"

#include "account/account_service.h"
#include "account/fetch_account_details.h"
#include "core/settings.h"
#include "engine/error_box.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

std::string FieldText(const wxTextCtrl* field)
{
    return TrimWhiteSpace(field->GetValue().utf8_str().data());
}

}  // namespace

TSUserDialog::TSUserDialog(wxWindow* parent, const wxString& user, const wxString& password)
    : wxDialog(parent, wxID_ANY, "MERIDOX Login", wxDefaultPosition, wxSize(360, 300), wxDEFAULT_DIALOG_STYLE)
{
    auto* prompt = new wxStaticText(this, wxID_ANY, "Please enter your username and password", wxPoint(10, 10));
    prompt->Wrap(320);

    new wxStaticText(this, wxID_ANY, "Username", wxPoint(10, 50), wxSize(80, 30), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    m_user = new wxTextCtrl(this, wxID_ANY, user, wxPoint(100, 45), wxSize(200, 25));

    new wxStaticText(this, wxID_ANY, "Password", wxPoint(10, 90), wxSize(80, 30), wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
    m_password = new wxTextCtrl(this, wxID_ANY, password, wxPoint(100, 85), wxSize(200, 25), wxTE_PASSWORD);

    new wxButton(this, wxID_CANCEL, "Cancel", wxPoint(30, 200), wxSize(120, 35));
    m_continue = new wxButton(this, kContinueId, "Continue", wxPoint(210, 200), wxSize(120, 35));
    // Enter in either field signs in, as it does in other sign-in windows.
    m_continue->SetDefault();

    Bind(wxEVT_BUTTON, &TSUserDialog::OnContinue, this, kContinueId);
    Bind(wxEVT_UPDATE_UI, &TSUserDialog::OnUpdateUI, this);
    // Text set without any input event (pasting through a password manager, assistive
    // technology) does not wake the idle-time update, so an edit applies the rule too.
    m_user->Bind(wxEVT_TEXT, &TSUserDialog::OnFieldChanged, this);
    m_password->Bind(wxEVT_TEXT, &TSUserDialog::OnFieldChanged, this);

    Centre(wxBOTH);
    m_continue->Enable(CanContinue());
    (m_user->IsEmpty() ? m_user : m_password)->SetFocus();
}

bool TSUserDialog::CanContinue() const
{
    return SignInFieldsComplete(FieldText(m_user), FieldText(m_password));
}

void TSUserDialog::OnUpdateUI(wxUpdateUIEvent& event)
{
    m_continue->Enable(CanContinue());
    event.Skip();
}

void TSUserDialog::OnFieldChanged(wxCommandEvent& event)
{
    m_continue->Enable(CanContinue());
    event.Skip();
}

void TSUserDialog::OnContinue(wxCommandEvent&)
{
    // Enter reaches the default button even while it is disabled on some platforms.
    if (!CanContinue())
        return;
    const std::string user = FieldText(m_user);
    const std::string password = FieldText(m_password);
    std::string errorText;
    if (!FetchAccountDetails(user, password, errorText)) {
        ShowErrorBox(wxString::FromUTF8(errorText));
        return;
    }
    SetStringSetting("Username", user);
    StorePassword("", "Login", password);
    EndModal(wxID_OK);
}
