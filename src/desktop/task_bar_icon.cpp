#include "desktop/task_bar_icon.h"

#include "desktop/login_item.h"
#include "desktop/tray_actions.h"

#include <wx/menu.h>

TSTaskBarIcon::TSTaskBarIcon(TrayActions* actions, TSStatusBar* statusBar) : m_actions(actions), m_statusBar(statusBar)
{
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) {
        if (m_actions)
            m_actions->OpenMainWindow();
    });
    Bind(wxEVT_MENU, &TSTaskBarIcon::OnOpen, this, ID_OPEN);
    Bind(wxEVT_MENU, &TSTaskBarIcon::OnQuit, this, ID_QUIT);
    Bind(wxEVT_MENU, &TSTaskBarIcon::OnAddJob, this, ID_ADD_JOB);
    Bind(wxEVT_MENU, &TSTaskBarIcon::OnStartAtLogin, this, ID_START_AT_LOGIN);
    Bind(wxEVT_MENU, &TSTaskBarIcon::OnAbout, this, ID_ABOUT);
}

wxMenu* TSTaskBarIcon::CreatePopupMenu()
{
    auto* menu = new wxMenu;
    menu->Append(ID_OPEN, "&Open");
    menu->Append(ID_QUIT, "&Quit");
    menu->AppendSeparator();
    menu->Append(ID_ADD_JOB, "&Add a job");
    m_loginItemEntry = menu->AppendCheckItem(ID_START_AT_LOGIN, "Start at login");
    m_loginItemEntry->Check(IsLoginItem());
    menu->AppendSeparator();
    menu->Append(ID_ABOUT, "&About");
    return menu;
}

void TSTaskBarIcon::OnOpen(wxCommandEvent&)
{
    if (m_actions)
        m_actions->OpenMainWindow();
}

void TSTaskBarIcon::OnQuit(wxCommandEvent&)
{
    if (m_actions)
        m_actions->QuitApplication();
}

void TSTaskBarIcon::OnAddJob(wxCommandEvent&)
{
    if (m_actions)
        m_actions->AddJob();
}

void TSTaskBarIcon::OnStartAtLogin(wxCommandEvent& event)
{
    SetLoginItem(event.IsChecked());
}

void TSTaskBarIcon::OnAbout(wxCommandEvent&)
{
    if (m_actions)
        m_actions->ShowAbout();
}
