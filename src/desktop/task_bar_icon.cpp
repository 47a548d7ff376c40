/*
 * Connects the application's tray icon, which is itself a wxWidgets taskbar icon, to whichever
 * tray the desktop offers. That can be a StatusNotifierItem when a watcher owns its name on the
 * session bus, the XEmbed tray through the wx base class, or a menu in the main window. Place
 * picks among these at construction and each time the watcher appears or vanishes, creating or
 * dropping the StatusNotifierItem and the window menu. All three read one shared m_model for the
 * status line, tooltip and entries. Every choice goes through m_choose to Choose and then
 * RunTrayCommand.
 */
#include "desktop/task_bar_icon.h"

#include "desktop/login_item.h"
#include "desktop/status_bar.h"
#include "desktop/status_notifier_item.h"
#include "desktop/tray_actions.h"
#include "platform/session_bus.h"

#include <gio/gio.h>
#include <wx/bmpbndl.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/menu.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The picture as a StatusNotifierItem carries it: A, R, G, B bytes per pixel.
std::vector<std::uint8_t> ArgbPixels(const wxBitmap& bitmap)
{
    // An invalid bitmap gives an empty vector, which StatusNotifierItem's pixmap check turns into
    // an empty pixmap list.
    std::vector<std::uint8_t> argb;
    if (!bitmap.IsOk())
        return argb;
    const wxImage image = bitmap.ConvertToImage();
    const int width = image.GetWidth();
    const int height = image.GetHeight();
    const unsigned char* rgb = image.GetData();
    const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
    argb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            // A pixel matching the mask colour becomes fully transparent. Otherwise alpha comes
            // from the image's alpha channel, or is 255 without one. An opaque pixel (10, 20, 30)
            // gives bytes 255, 10, 20, 30.
            const bool masked = image.HasMask() && rgb[at * 3] == image.GetMaskRed() &&
                                rgb[at * 3 + 1] == image.GetMaskGreen() && rgb[at * 3 + 2] == image.GetMaskBlue();
            argb.push_back(masked ? 0 : (alpha ? alpha[at] : 255));
            argb.push_back(rgb[at * 3]);
            argb.push_back(rgb[at * 3 + 1]);
            argb.push_back(rgb[at * 3 + 2]);
        }
    }
    return argb;
}

}  // namespace

// m_choose is built in the initializer list so it already exists when Place copies it into the
// hooks and the window menu.
TSTaskBarIcon::TSTaskBarIcon(TrayActions* actions, TSStatusBar* statusBar)
    : m_actions(actions), m_statusBar(statusBar), m_choose([this](TrayCommand command, bool checked) {
          Choose(command, checked);
      })
{
    Bind(wxEVT_TASKBAR_LEFT_DOWN, [this](wxTaskBarIconEvent&) {
        if (m_actions)
            m_actions->OpenMainWindow();
    });

    // Without a session bus there is no watcher to find: the X11 tray or the window menu.
    m_bus = platform::OpenSessionBus();
    // With a null bus, the watcher is taken as absent, and Place excludes the notifier path
    // anyway.
    const bool watcher = platform::NameHasOwner(m_bus, StatusNotifierItem::kWatcherName);
    Place(watcher);
    // GIO calls one of the two handlers soon after the watch starts. Place therefore runs again,
    // and it has to cope with items that already exist.
    if (m_bus)
        m_watch = g_bus_watch_name_on_connection(m_bus, StatusNotifierItem::kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                 &TSTaskBarIcon::OnWatcherAppeared, &TSTaskBarIcon::OnWatcherVanished,
                                                 this, nullptr);
}

TSTaskBarIcon::~TSTaskBarIcon()
{
    // The watch is dropped first so no handler calls Place during teardown. The item is reset
    // while m_bus is still open, because its destructor unregisters and flushes on that
    // connection.
    if (m_watch)
        g_bus_unwatch_name(m_watch);
    m_notifierItem.reset();
    m_windowMenu.reset();
    if (m_bus) {
        g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
        g_object_unref(m_bus);
    }
}

void TSTaskBarIcon::OnWatcherAppeared(GDBusConnection*, const char*, const char*, void* self)
{
    static_cast<TSTaskBarIcon*>(self)->Place(true);
}

void TSTaskBarIcon::OnWatcherVanished(GDBusConnection*, const char*, void* self)
{
    static_cast<TSTaskBarIcon*>(self)->Place(false);
}

void TSTaskBarIcon::Place(bool watcherOnBus)
{
    // The StatusNotifier path is possible only if a watcher was seen and a bus connection exists.
    const TrayPresence presence = ChooseTrayPresence(watcherOnBus && m_bus, XEmbedTrayAvailable());
    if (presence == TrayPresence::StatusNotifier) {
        if (!m_notifierItem) {
            StatusNotifierItem::Hooks hooks;
            hooks.entries = [this] { return m_model.Entries(TrayMenuPlace::TrayIcon, IsLoginItem()); };
            hooks.choose = m_choose;
            hooks.activate = [this] {
                if (m_actions)
                    m_actions->OpenMainWindow();
            };
            m_notifierItem = std::make_unique<StatusNotifierItem>(m_bus, std::move(hooks));
        }
        // Also when the watcher came back: a new watcher knows no item yet.
        m_notifierItem->RegisterWithWatcher();
    } else {
        m_notifierItem.reset();
    }
    // The XEmbed icon is removed whenever another presence takes over, so the icon never shows
    // twice.
    if (presence != TrayPresence::XEmbed && IsIconInstalled())
        RemoveIcon();
    if (presence == TrayPresence::None) {
        // The window menu needs the frame that holds the status bar. Without one, there is no
        // fallback menu at all.
        auto* frame = m_statusBar ? dynamic_cast<wxFrame*>(m_statusBar->GetParent()) : nullptr;
        if (frame && !m_windowMenu)
            m_windowMenu = std::make_unique<TrayWindowMenu>(frame, m_model, m_choose);
    } else {
        m_windowMenu.reset();
    }
    m_presence = presence;
    // Pushes the current picture to whichever presence was just chosen.
    ShowPictureNow();
}

void TSTaskBarIcon::SetPicture(const wxBitmap& picture)
{
    m_picture = picture;
    ShowPictureNow();
}

// Does nothing until a valid picture has been set. XEmbed receives the tooltip together with the
// icon, while the notifier item receives only pixels because its tooltip is set through
// SetToolTip.
void TSTaskBarIcon::ShowPictureNow()
{
    if (!m_picture.IsOk())
        return;
    const wxString toolTip = wxString::FromUTF8(m_model.ToolTipText());
    if (m_presence == TrayPresence::XEmbed)
        SetIcon(wxBitmapBundle(m_picture), toolTip);
    else if (m_notifierItem)
        m_notifierItem->SetIcon(m_picture.GetWidth(), m_picture.GetHeight(), ArgbPixels(m_picture));
}

void TSTaskBarIcon::SetStatusText(const wxString& text)
{
    const std::string status = text.utf8_string();
    if (status == m_model.StatusText())
        return;
    m_model.SetStatusText(status);
    MenuChanged();
}

void TSTaskBarIcon::SetToolTipText(const wxString& text)
{
    const std::string toolTip = text.utf8_string();
    if (toolTip == m_model.ToolTipText())
        return;
    m_model.SetToolTipText(toolTip);
    if (m_notifierItem)
        m_notifierItem->SetToolTip(toolTip);
    // The XEmbed tray changes its tooltip only through SetIcon, so the picture is set again.
    if (m_presence == TrayPresence::XEmbed)
        ShowPictureNow();
}

void TSTaskBarIcon::MenuChanged()
{
    if (m_notifierItem)
        m_notifierItem->MenuChanged();
    if (m_windowMenu)
        m_windowMenu->Refresh();
}

wxMenu* TSTaskBarIcon::CreatePopupMenu()
{
    auto* menu = new wxMenu;
    // The wx base class deletes the returned menu after showing it. The entries are built fresh
    // from the model each time.
    m_loginItemEntry = AppendTrayEntries(menu, m_model.Entries(TrayMenuPlace::TrayIcon, IsLoginItem()), &m_choose);
    return menu;
}

void TSTaskBarIcon::Choose(TrayCommand command, bool checked)
{
    RunTrayCommand(command, checked, m_actions);
}
