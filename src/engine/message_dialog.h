#pragma once

#include <functional>
#include <wx/dialog.h>

class wxScrolledWindow;
class wxStaticText;

// The main window's error window, titled "Tessellor Error": reports of failed engine
// operations accumulate in it (AppendMessage, then Show) until the user presses "Ok",
// which empties it, hides it and calls `onOk` (the main window resets its tray icon to
// idle there). The close box only hides it and keeps the text, so the next report is
// added after the earlier ones. Modeless, kept above other windows; created hidden once
// per main window and living as long as it.
class TSMessageDialog : public wxDialog {
public:
    TSMessageDialog(wxWindow* mainWindow, std::function<void()> onOk);

    // Appends the text as it is (no separator: callers end their reports with "\n") and
    // lets the scroll range follow.
    void AppendMessage(const wxString& text);

    // The accumulated text.
    const wxString& MessageText() const { return m_message; }

private:
    void OnOk(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void ShowMessage();

    std::function<void()> m_onOk;
    wxScrolledWindow* m_panel = nullptr;
    wxStaticText* m_text = nullptr;
    wxString m_message;
};
