/*
 * Builds the name prompt: a label, a text field that starts with the given text, and "Ok" and
 * "Close" at the bottom right. The caller reads the field with GetText once ShowModal returns
 * wxID_OK.
 */
#include "mainwindow/rename_dialog.h"

#include "widgets/accessible_name.h"
#include "widgets/scalable_layout.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

RenameDialog::RenameDialog(wxWindow* parent, const wxString& title, const wxString& prompt, const wxString& text)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, prompt), 0, wxALL, 10);

    m_text = new wxTextCtrl(this, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
    SetAccessibleName(m_text, prompt);
    sizer->Add(m_text, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
    // The stretch spacer takes the height that a resize adds, so the field stays one line high and
    // the buttons stay at the bottom.
    sizer->AddStretchSpacer(1);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, "Ok");
    buttons->Add(ok, 0, wxRIGHT, 10);
    buttons->Add(new wxButton(this, wxID_CANCEL, "Close"), 0);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 10);
    SetSizer(sizer);
    // Larger text makes the dialog larger rather than cutting the prompt off.
    FitAtLeast(this, wxSize(320, 200));

    ok->SetDefault();
    SetEscapeId(wxID_CANCEL);
    // Enter in the field means "Ok", as in any single-field prompt.
    m_text->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { EndModal(wxID_OK); });
    // Selecting the whole text lets the first key typed replace the old name. With the focus in
    // the field, the user can type at once.
    m_text->SelectAll();
    m_text->SetFocus();
    Centre();
}

wxString RenameDialog::GetText() const
{
    return m_text->GetValue();
}

void RenameDialog::SetText(const wxString& text)
{
    m_text->SetValue(text);
}
