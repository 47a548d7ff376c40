#pragma once

#include <wx/dialog.h>

class TSMainWindow;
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
// dialog filled with the current account. When a sign-in succeeds, no job keeps an
// interval longer than the new account's frequency (in memory; stored at the next save)
// and every job page offers only the intervals that account allows. True when the user
// signed in as another user; false leaves the account and all jobs as they were.
bool RunAboutDialog(TSMainWindow& mainWindow);
