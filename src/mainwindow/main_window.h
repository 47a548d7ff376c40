#pragma once

#include <wx/frame.h>

class wxListBox;

class TSMainWindow : public wxFrame {
public:
    explicit TSMainWindow(const wxString& title);

    // Adds a row with the local time to the log view.
    void AppendLog(const wxString& text);
    void SetStatusMessage(const wxString& text);
    // Shows the window and brings it to the front.
    void ShowAndRaise();

private:
    wxListBox* m_log = nullptr;
};
