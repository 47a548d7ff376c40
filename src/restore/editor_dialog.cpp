/*
 * Lays the dialog out top to bottom: the optional note, the read-only multiline text that takes
 * all spare height, and a centred Ok button.
 */
#include "restore/editor_dialog.h"

#include "widgets/accessible_name.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

TSEditorDialog::TSEditorDialog(wxWindow* parent, const wxString& title, const wxString& text, const wxString& note)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxSize(480, 360),
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    if (!note.empty()) {
        m_note = new wxStaticText(this, wxID_ANY, wxString());
        // SetLabelText shows '&' literally instead of as a mnemonic marker, so a note naming a
        // file keeps its ampersands.
        m_note->SetLabelText(note);
        sizer->Add(m_note, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    }
    m_text = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY);
    SetAccessibleName(m_text, title);
    sizer->Add(m_text, 1, wxEXPAND | wxALL, 10);
    // The wxID_OK id lets the dialog's default handling end ShowModal without a handler of its
    // own.
    sizer->Add(new wxButton(this, wxID_OK, "Ok"), 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 10);
    SetSizer(sizer);
    CentreOnParent();
}

wxString TSEditorDialog::NoteText() const
{
    // m_note exists only when the constructor got a non-empty note.
    return m_note ? m_note->GetLabelText() : wxString();
}
