/*
 * Turns TrayMenuEntry rows into wxWidgets menu items that act through the GTK "activate" signal of
 * each item's widget. Each widget carries its command as object data, and the handler reads it
 * back and calls the TrayChoice. TrayWindowMenu hangs such a menu on the main window's menu bar.
 * It keeps the menu matched to the model by editing items in place when only labels, enabled
 * states or the check change, and rebuilding otherwise. It also sets the "Start at login" mark
 * again each time the menu opens, blocking the handler while doing so.
 */
#include "desktop/tray_wx_menu.h"

#include "desktop/login_item.h"

#include <gtk/gtk.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <algorithm>

namespace {

// The key under which each item's GTK widget keeps its command, stored as an integer.
const char kCommandKey[] = "meridox-tray-command";

void OnEntryActivated(GtkWidget* item, void* data)
{
    // The command comes back from the widget itself, so no wx identifier is involved.
    const auto command = static_cast<TrayCommand>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey)));
    const bool checked = GTK_IS_CHECK_MENU_ITEM(item) && gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
    const auto* choose = static_cast<const TrayChoice*>(data);
    // An empty TrayChoice does nothing.
    if (*choose)
        (*choose)(command, checked);
}

}  // namespace

wxMenuItem* AppendTrayEntries(wxMenu* menu, const std::vector<TrayMenuEntry>& entries, const TrayChoice* choose)
{
    wxMenuItem* loginItemEntry = nullptr;
    for (const TrayMenuEntry& entry : entries) {
        if (entry.kind == TrayMenuEntry::Kind::Separator) {
            menu->AppendSeparator();
            continue;
        }
        const wxString label = wxString::FromUTF8(entry.label);
        wxMenuItem* item = entry.kind == TrayMenuEntry::Kind::Check ? menu->AppendCheckItem(wxID_ANY, label)
                                                                     : menu->Append(wxID_ANY, label);
        if (entry.kind == TrayMenuEntry::Kind::Check)
            item->Check(entry.checked);
        item->Enable(entry.enabled);
        if (entry.command == TrayCommand::StartAtLogin)
            loginItemEntry = item;
        // The status line has no command and gets no handler.
        if (entry.command == TrayCommand::None)
            continue;
        GtkWidget* widget = item->GetMenuItem();
        g_object_set_data(G_OBJECT(widget), kCommandKey, GINT_TO_POINTER(static_cast<int>(entry.command)));
        // The handler's data is the very `choose` pointer; SetLoginItemCheck blocks the handler by
        // this same pointer, so both must be given the same TrayChoice.
        g_signal_connect(widget, "activate", G_CALLBACK(&OnEntryActivated), const_cast<TrayChoice*>(choose));
    }
    return loginItemEntry;
}

TrayWindowMenu::TrayWindowMenu(wxFrame* frame, const TrayMenuModel& model, TrayChoice choose)
    : m_frame(frame), m_model(model), m_choose(std::move(choose)), m_menu(new wxMenu)
{
    // The menu is filled before it goes on the bar.
    Refresh();
    // A bar the window already has is reused; otherwise one is made for this menu alone.
    wxMenuBar* bar = m_frame->GetMenuBar();
    if (!bar) {
        bar = new wxMenuBar;
        m_frame->SetMenuBar(bar);
    }
    bar->Append(m_menu, kTitle);
    m_frame->Bind(wxEVT_MENU_OPEN, &TrayWindowMenu::OnMenuOpen, this);
}

TrayWindowMenu::~TrayWindowMenu()
{
    // Unbound first, so no menu-open event reaches this object while it is being torn down.
    m_frame->Unbind(wxEVT_MENU_OPEN, &TrayWindowMenu::OnMenuOpen, this);
    wxMenuBar* bar = m_frame->GetMenuBar();
    if (!bar)
        return;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
        if (bar->GetMenu(i) == m_menu) {
            // Remove hands the menu back to the caller, which then deletes it.
            delete bar->Remove(i);
            break;
        }
    }
    // A bar of ours alone goes with its menu; one that the window has for itself stays.
    if (bar->GetMenuCount() == 0) {
        m_frame->SetMenuBar(nullptr);
        delete bar;
    }
}

void TrayWindowMenu::Refresh()
{
    // The Window place leaves out "Open"; the check follows the autostart entry as it is now.
    std::vector<TrayMenuEntry> entries = m_model.Entries(TrayMenuPlace::Window, IsLoginItem());
    if (entries == m_entries)
        return;
    // The status line changes with a run's progress, several times a second: entries of
    // the same kinds and commands are changed where they are, which costs the toolkit far
    // less than a menu built anew.
    const bool sameShape = entries.size() == m_entries.size() &&
                           std::equal(entries.begin(), entries.end(), m_entries.begin(),
                                      [](const TrayMenuEntry& a, const TrayMenuEntry& b) {
                                          return a.kind == b.kind && a.command == b.command;
                                      });
    if (sameShape) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const TrayMenuEntry& entry = entries[i];
            if (entry.kind == TrayMenuEntry::Kind::Separator || entry == m_entries[i])
                continue;
            // Separators occupy menu positions too, so index i is also the item's position.
            // Traced: when only the status text changes, just item 0 gets a new label.
            wxMenuItem* item = m_menu->FindItemByPosition(i);
            if (entry.label != m_entries[i].label)
                item->SetItemLabel(wxString::FromUTF8(entry.label));
            if (entry.enabled != m_entries[i].enabled)
                item->Enable(entry.enabled);
            if (entry.kind == TrayMenuEntry::Kind::Check && entry.checked != m_entries[i].checked)
                SetLoginItemCheck(item, entry.checked);
        }
    } else {
        // Any change in kinds, commands or count rebuilds the whole menu, and the login item
        // pointer is replaced with it.
        while (m_menu->GetMenuItemCount() > 0)
            m_menu->Destroy(m_menu->FindItemByPosition(0));
        m_loginItemEntry = AppendTrayEntries(m_menu, entries, &m_choose);
    }
    m_entries = std::move(entries);
}

void TrayWindowMenu::SetLoginItemCheck(wxMenuItem* item, bool checked)
{
    // GTK activates a check item whose state is set: that is no choice of the user.
    GtkWidget* widget = item->GetMenuItem();
    // Blocking by function and by &m_choose touches only this class's handler on that widget.
    g_signal_handlers_block_by_func(widget, reinterpret_cast<void*>(&OnEntryActivated), &m_choose);
    item->Check(checked);
    g_signal_handlers_unblock_by_func(widget, reinterpret_cast<void*>(&OnEntryActivated), &m_choose);
}

void TrayWindowMenu::OnMenuOpen(wxMenuEvent& event)
{
    // The check mark shows the autostart entry as it is when the menu opens.
    if (event.GetMenu() == m_menu && m_loginItemEntry)
        SetLoginItemCheck(m_loginItemEntry, IsLoginItem());
    // Skipped, so the frame's other menu-open handlers still see the event.
    event.Skip();
}
