#include "desktop/task_bar_icon.h"

#include "desktop/login_item.h"
#include "mainwindow/main_window.h"

#include <wx/menu.h>

TSTaskBarIcon::TSTaskBarIcon(TSMainWindow* mainWindow, TSStatusBar* statusBar)
    : m_mainWindow(mainWindow), m_statusBar(statusBar)
{
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) {
        if (m_mainWindow)
            m_mainWindow->ShowAndRaise();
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
    if (m_mainWindow)
        m_mainWindow->ShowAndRaise();
}

void TSTaskBarIcon::OnQuit(wxCommandEvent&)
{
    // Destroyed without a close request, which the window would refuse; with the last
    // window gone the application ends. A running backup is not stopped first.
    if (m_mainWindow) {
        TSMainWindow* window = m_mainWindow;
        m_mainWindow = nullptr;
        window->Destroy();
    }
}

void TSTaskBarIcon::OnAddJob(wxCommandEvent&)
{
    if (m_mainWindow)
        m_mainWindow->NewJob();
}

void TSTaskBarIcon::OnStartAtLogin(wxCommandEvent& event)
{
    SetLoginItem(event.IsChecked());
}

void TSTaskBarIcon::OnAbout(wxCommandEvent&)
{
    if (!m_mainWindow)
        return;
    m_mainWindow->ShowAndRaise();
    RunAbout();
}
