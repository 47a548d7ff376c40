#pragma once

#include <wx/dialog.h>

#include <memory>
#include <string>

class SignInRequest;
class wxButton;
class wxStaticText;
class wxTextCtrl;
class wxUpdateUIEvent;

// The sign-in dialog. Shown modally it ends with wxID_OK only after the service accepted
// the name and password, which are then stored ("Username" and the "Login" secret);
// Cancel, Escape and the close box end it with wxID_CANCEL, also while the service is
// being asked (the request is then given up). A refused sign-in shows the error box and
// keeps the dialog open with the fields as typed. The request waits off the GUI thread:
// meanwhile the dialog says so, its fields and "Continue" are disabled, and it answers.
class TSUserDialog : public wxDialog {
public:
    static constexpr int kContinueId = 100;

    TSUserDialog(wxWindow* parent, const wxString& user, const wxString& password);
    ~TSUserDialog() override;

    // Takes over start-up's sign-in with the stored name and password, which the dialog
    // is filled with: shown modally, it says what it waits for and ends with wxID_OK on
    // success. Nothing is stored again, and a refusal is not shown: the dialog becomes
    // editable for the user to put it right.
    void WaitForStoredSignIn(std::unique_ptr<SignInRequest> request);
    // While a request is on its way.
    bool SigningIn() const;

private:
    enum class Kind { Typed, Stored };

    bool CanContinue() const;
    void StartSignIn(Kind kind, const std::string& user, const std::string& password);
    void Adopt(Kind kind, std::unique_ptr<SignInRequest> request, const std::string& user,
               const std::string& password);
    void SignInEnded(Kind kind, const std::string& user, const std::string& password, bool signedIn,
                     const std::string& errorText);
    void ShowWaiting(bool waiting);
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnFieldChanged(wxCommandEvent& event);
    void OnContinue(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);

    wxTextCtrl* m_user = nullptr;
    wxTextCtrl* m_password = nullptr;
    wxStaticText* m_waiting = nullptr;
    wxButton* m_continue = nullptr;
    std::unique_ptr<SignInRequest> m_request;
};
