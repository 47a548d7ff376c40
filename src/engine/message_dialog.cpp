/*
 * Builds the error window: a scrolled panel holding a static text, above an OK button.
 * AppendMessage adds to the stored text and redisplays it. OK clears the text, hides the window
 * and runs the callback. A vetoable close only hides the window and keeps the text, while a forced
 * close destroys it.
 */
#include "engine/message_dialog.h"

#include "widgets/scalable_layout.h"

#include <wx/button.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

TSMessageDialog::TSMessageDialog(wxWindow* mainWindow, std::function<void()> onOk)
    : wxDialog(mainWindow, wxID_ANY, "Tessellor Error", wxDefaultPosition, wxSize(480, 240),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxSTAY_ON_TOP),
      m_onOk(std::move(onOk))
{
    m_panel = new wxScrolledWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxHSCROLL | wxVSCROLL);
    m_panel->SetScrollRate(20, 20);
    m_text = new wxStaticText(m_panel, wxID_ANY, wxString());
    auto* panelBox = new wxBoxSizer(wxVERTICAL);
    panelBox->Add(m_text, 1, wxEXPAND | wxALL, 10);
    m_panel->SetSizer(panelBox);

    auto* ok = new wxButton(this, wxID_OK, "Ok");
    SetMinimumSize(ok, wxSize(150, 35));
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->Add(m_panel, 1, wxEXPAND | wxALL, 10);
    box->Add(ok, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 10);
    SetSizer(box);
    Layout();
    CentreOnParent();

    ok->Bind(wxEVT_BUTTON, &TSMessageDialog::OnOk, this);
    Bind(wxEVT_CLOSE_WINDOW, &TSMessageDialog::OnClose, this);
}

void TSMessageDialog::AppendMessage(const wxString& text)
{
    m_message += text;
    ShowMessage();
}

void TSMessageDialog::ShowMessage()
{
    // As text: an engine message with '&' must not turn into a mnemonic.
    m_text->SetLabelText(m_message);
    // FitInside makes the scroll range follow the text's new size, so a long report can be
    // scrolled rather than cut off.
    m_panel->FitInside();
    m_panel->Layout();
}

void TSMessageDialog::OnOk(wxCommandEvent&)
{
    // Clearing before hiding means the next report starts in an empty window.
    m_message.clear();
    ShowMessage();
    Hide();
    // The callback may be empty, so it runs only when set.
    if (m_onOk)
        m_onOk();
}

void TSMessageDialog::OnClose(wxCloseEvent& event)
{
    // A close that cannot be vetoed comes from the main window going away, so the dialog is
    // destroyed instead of hidden.
    if (event.CanVeto()) {
        event.Veto();
        Hide();
        return;
    }
    // The main window is going: go with it.
    Destroy();
}
