#pragma once

#include <wx/dialog.h>

class wxTextCtrl;

// Shows one text read-only (a file of a revision), with an "Ok" button that closes it.
// Modal; the caller destroys it.
class TSEditorDialog : public wxDialog {
public:
    TSEditorDialog(wxWindow* parent, const wxString& title, const wxString& text);

    wxTextCtrl* TextControl() const { return m_text; }

private:
    wxTextCtrl* m_text = nullptr;
};
