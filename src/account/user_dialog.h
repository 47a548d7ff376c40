#pragma once

#include <wx/dialog.h>

class wxButton;
class wxTextCtrl;
class wxUpdateUIEvent;

// The sign-in dialog. Shown modally it ends with wxID_OK only after the service accepted
// the name and password, which are then stored ("Username" and the "Login" secret);
// Cancel, Escape and the close box end it with wxID_CANCEL. A refused sign-in shows the
// error box and keeps the dialog open with the fields as typed.
class TSUserDialog : public wxDialog {
public:
    static constexpr int kContinueId = 100;

    TSUserDialog(wxWindow* parent, const wxString& user, const wxString& password);

private:
    bool CanContinue() const;
    void OnUpdateUI(wxUpdateUIEvent& event);
    void OnFieldChanged(wxCommandEvent& event);
    void OnContinue(wxCommandEvent& event);

    wxTextCtrl* m_user = nullptr;
    wxTextCtrl* m_password = nullptr;
    wxButton* m_continue = nullptr;
};
