#pragma once

#include <wx/dialog.h>

class wxStaticText;
class wxTextCtrl;

// Shows one text read-only (a file of a revision), with an "Ok" button that closes it,
// and above it a note when there is one (the text was cut, the file is empty).
// Modal; the caller destroys it.
class TSEditorDialog : public wxDialog {
public:
    TSEditorDialog(wxWindow* parent, const wxString& title, const wxString& text, const wxString& note = {});

    wxTextCtrl* TextControl() const { return m_text; }
    // The note's text; empty without one.
    wxString NoteText() const;

private:
    wxTextCtrl* m_text = nullptr;
    wxStaticText* m_note = nullptr;
};
