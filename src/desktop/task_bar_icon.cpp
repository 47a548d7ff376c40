#include "desktop/task_bar_icon.h"

#include "desktop/login_item.h"
#include "desktop/tray_actions.h"

#include <gtk/gtk.h>
#include <wx/menu.h>

TSTaskBarIcon::TSTaskBarIcon(TrayActions* actions, TSStatusBar* statusBar) : m_actions(actions), m_statusBar(statusBar)
{
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) {
        if (m_actions)
            m_actions->OpenMainWindow();
    });
}

namespace {
const char kEntryKey[] = "meridox-tray-entry";
}

void TSTaskBarIcon::OnEntryActivated(GtkWidget* item, void* self)
{
    const int id = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kEntryKey));
    const bool checked = GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    static_cast<TSTaskBarIcon*>(self)->Choose(id, checked);
}

wxMenu* TSTaskBarIcon::CreatePopupMenu()
{
    auto* menu = new wxMenu;
    if (!m_statusText.empty()) {
        menu->Append(ID_STATUS, m_statusText)->Enable(false);
        menu->AppendSeparator();
    }
    menu->Append(ID_OPEN, "&Open");
    menu->Append(ID_QUIT, "&Quit");
    menu->AppendSeparator();
    menu->Append(ID_BACK_UP_NOW, "Back Up Now");
    menu->Append(ID_ADD_JOB, "&Add a job");
    m_loginItemEntry = menu->AppendCheckItem(ID_START_AT_LOGIN, "Start at login");
    m_loginItemEntry->Check(IsLoginItem());
    menu->AppendSeparator();
    menu->Append(ID_ABOUT, "&About");
    // The toolkit drops the menu's commands while a modal dialog disables its windows
    // (the icon's hidden window among them), yet the tray is how a user reaches the
    // application then: the entries are taken from the menu items themselves.
    for (wxMenuItem* item : menu->GetMenuItems()) {
        if (item->IsSeparator())
            continue;
        GtkWidget* widget = item->GetMenuItem();
        g_object_set_data(G_OBJECT(widget), kEntryKey, GINT_TO_POINTER(item->GetId()));
        g_signal_connect(widget, "activate", G_CALLBACK(&TSTaskBarIcon::OnEntryActivated), this);
    }
    return menu;
}

void TSTaskBarIcon::Choose(int id, bool checked)
{
    if (id == ID_START_AT_LOGIN) {
        SetLoginItem(checked);
        return;
    }
    if (!m_actions)
        return;
    switch (id) {
    case ID_OPEN:
        m_actions->OpenMainWindow();
        break;
    case ID_QUIT:
        m_actions->QuitApplication();
        break;
    case ID_BACK_UP_NOW:
        m_actions->BackUpNow();
        break;
    case ID_ADD_JOB:
        m_actions->AddJob();
        break;
    case ID_ABOUT:
        m_actions->ShowAbout();
        break;
    default:
        break;
    }
}
