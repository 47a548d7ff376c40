#pragma once

#include <wx/dialog.h>

class wxHyperlinkCtrl;

// The About dialog: what the application is, the service's web site, the account that is
// signed in, and the way to sign in as somebody else. Shown modally it ends with
// kChangeUserId for "Change user", wxID_OK for "Continue" (and Enter or Escape), and
// wxID_CANCEL for the close box.
class TSAboutDialog : public wxDialog {
public:
    static constexpr int kChangeUserId = 102;

    explicit TSAboutDialog(wxWindow* parent);

    wxHyperlinkCtrl* Link() const { return m_link; }

private:
    void OnChangeUser(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxHyperlinkCtrl* m_link = nullptr;
};

// The tray menu's "&About": shows the About dialog and, after "Change user", the sign-in
// dialog filled with the current account. True when the user signed in as another user:
// the account record, "Username" and "Login" are then the new user's, and the caller
// brings its jobs in line with the new account. False changes nothing.
bool RunAboutDialog();
