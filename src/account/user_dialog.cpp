#include "account/user_dialog.h"

#include "account/account_service.h"
#include "account/sign_in_request.h"
#include "core/settings.h"
#include "engine/error_box.h"
#include "widgets/accessible_name.h"
#include "widgets/scalable_layout.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>


namespace {

std::string FieldText(const wxTextCtrl* field)
{
    return TrimWhiteSpace(field->GetValue().utf8_str().data());
}

}  // namespace

TSUserDialog::TSUserDialog(wxWindow* parent, const wxString& user, const wxString& password)
    : wxDialog(parent, wxID_ANY, "MERIDOX Login", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
{
    // Labels of 80 pixels right-aligned before fields of 200, the buttons apart at the
    // bottom; every size is a lower bound, so larger text widens the dialog instead of
    // cutting its labels off.
    auto* prompt = new wxStaticText(this, wxID_ANY, "Please enter your username and password");
    prompt->Wrap(320);

    auto* fields = new wxFlexGridSizer(2, 10, 10);
    fields->AddGrowableCol(1);
    // The label first, so that screen readers meet the two in reading order.
    auto addField = [this, fields](const wxString& label, const wxString& value, long style) {
        auto* text = new wxStaticText(this, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, wxALIGN_RIGHT);
        SetMinimumSize(text, wxSize(80, -1));
        auto* field = new wxTextCtrl(this, wxID_ANY, value, wxDefaultPosition, wxDefaultSize, style);
        SetMinimumSize(field, wxSize(200, -1));
        NameAfterLabel(field, text);
        fields->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT);
        fields->Add(field, 1, wxEXPAND);
        return field;
    };
    m_user = addField("Username", user, 0);
    m_password = addField("Password", password, wxTE_PASSWORD);

    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    SetMinimumSize(cancel, wxSize(120, 35));
    m_continue = new wxButton(this, kContinueId, "Continue");
    SetMinimumSize(m_continue, wxSize(120, 35));
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(cancel, 0, wxRIGHT, 20);
    buttons->AddStretchSpacer();
    buttons->Add(m_continue);

    // What the dialog waits for while the service is asked.
    m_waiting = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, wxST_NO_AUTORESIZE);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(prompt, 0, wxALL, 10);
    column->Add(fields, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    column->Add(m_waiting, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
    column->AddStretchSpacer();
    column->Add(buttons, 0, wxEXPAND | wxALL, 20);
    SetSizer(column);
    FitAtLeast(this, wxSize(360, 300));

    // Enter in either field signs in, as it does in other sign-in windows.
    m_continue->SetDefault();

    Bind(wxEVT_BUTTON, &TSUserDialog::OnContinue, this, kContinueId);
    // Escape and the close box come this way too.
    Bind(wxEVT_BUTTON, &TSUserDialog::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_UPDATE_UI, &TSUserDialog::OnUpdateUI, this);
    // Text set without any input event (pasting through a password manager, assistive
    // technology) does not wake the idle-time update, so an edit applies the rule too.
    m_user->Bind(wxEVT_TEXT, &TSUserDialog::OnFieldChanged, this);
    m_password->Bind(wxEVT_TEXT, &TSUserDialog::OnFieldChanged, this);

    Centre(wxBOTH);
    m_continue->Enable(CanContinue());
    (m_user->IsEmpty() ? m_user : m_password)->SetFocus();
}

TSUserDialog::~TSUserDialog() = default;

bool TSUserDialog::CanContinue() const
{
    return !m_request && SignInFieldsComplete(FieldText(m_user), FieldText(m_password));
}

bool TSUserDialog::SigningIn() const
{
    return m_request != nullptr;
}

void TSUserDialog::WaitForStoredSignIn(std::unique_ptr<SignInRequest> request)
{
    Adopt(Kind::Stored, std::move(request), m_user->GetValue().utf8_string(), m_password->GetValue().utf8_string());
}

void TSUserDialog::StartSignIn(Kind kind, const std::string& user, const std::string& password)
{
    Adopt(kind, std::make_unique<SignInRequest>(user, password, nullptr), user, password);
}

void TSUserDialog::Adopt(Kind kind, std::unique_ptr<SignInRequest> request, const std::string& user,
                         const std::string& password)
{
    m_request = std::move(request);
    m_request->SetDone([this, kind, user, password](bool signedIn, const std::string& errorText) {
        SignInEnded(kind, user, password, signedIn, errorText);
    });
    ShowWaiting(true);
}

void TSUserDialog::SignInEnded(Kind kind, const std::string& user, const std::string& password, bool signedIn,
                               const std::string& errorText)
{
    m_request.reset();
    ShowWaiting(false);
    if (!signedIn) {
        // A refused stored sign-in is not shown: the dialog itself is the answer.
        if (kind == Kind::Typed)
            ShowErrorBox(wxString::FromUTF8(errorText));
        return;
    }
    if (kind == Kind::Typed) {
        SetStringSetting("Username", user);
        StorePassword("", "Login", password);
    }
    EndModal(wxID_OK);
}

void TSUserDialog::ShowWaiting(bool waiting)
{
    m_waiting->SetLabel(waiting ? "Signing in to the MERIDOX service..." : "");
    m_user->Enable(!waiting);
    m_password->Enable(!waiting);
    m_continue->Enable(CanContinue() && !waiting);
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
    StartSignIn(Kind::Typed, FieldText(m_user), FieldText(m_password));
}

void TSUserDialog::OnCancel(wxCommandEvent& event)
{
    // A request still on its way is given up; its answer must not sign anybody in.
    m_request.reset();
    event.Skip();
}
