#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

// Asks for a new name: the prompt, one text field and "Ok" (wxID_OK) / "Close"
// (wxID_CANCEL). Without a close box, so the choice is always one of the two buttons
// (Escape still means "Close").
class RenameDialog : public wxDialog {
public:
    RenameDialog(wxWindow* parent, const wxString& title, const wxString& prompt, const wxString& text);

    wxString GetText() const;
    void SetText(const wxString& text);

private:
    wxTextCtrl* m_text = nullptr;
};
