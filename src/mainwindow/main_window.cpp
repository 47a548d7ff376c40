#include "mainwindow/main_window.h"

#include "app/settings.h"

#include <wx/datetime.h>
#include <wx/listbox.h>
#include <wx/sizer.h>

TSMainWindow::TSMainWindow(const wxString& title) : wxFrame(nullptr, wxID_ANY, title, wxDefaultPosition, wxSize(800, 600))
{
    m_log = new wxListBox(this, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_log, 1, wxEXPAND);
    SetSizer(sizer);
    CreateStatusBar();
    SetSettingsMessageHandler([this](const std::string& message) { AppendLog(wxString::FromUTF8(message)); });
}

void TSMainWindow::AppendLog(const wxString& text)
{
    m_log->Append(wxDateTime::UNow().Format("%H:%M:%S.%l") + "  " + text);
}

void TSMainWindow::SetStatusMessage(const wxString& text)
{
    SetStatusText(text);
}

void TSMainWindow::ShowAndRaise()
{
    Show();
    Iconize(false);
    Raise();
}
