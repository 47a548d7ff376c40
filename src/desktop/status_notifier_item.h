#pragma once

#include "desktop/tray_menu.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusMethodInvocation GDBusMethodInvocation;
typedef struct _GVariant GVariant;
typedef struct _GError GError;
typedef struct _GCancellable GCancellable;

// The tray item of desktops that show StatusNotifierItems (KDE Plasma, GNOME with the
// AppIndicator extension, XFCE, Cinnamon, Budgie): the item at /StatusNotifierItem and
// its menu at /MenuBar (com.canonical.dbusmenu), exported on the session bus under a
// name of its own and registered with the desktop's org.kde.StatusNotifierWatcher.
//
// Free of widgets: the picture comes as ARGB pixels, the menu as TrayMenuEntry rows, and
// what the user chooses goes back through hooks. A chosen entry is carried out after the
// D-Bus reply has gone, from the GLib main loop, so a dialog it opens keeps no host
// waiting for an answer.
class StatusNotifierItem {
public:
    struct Hooks {
        // The menu as it is now; asked whenever a host reads it.
        std::function<std::vector<TrayMenuEntry>()> entries;
        // An entry was chosen; `checked` is the new state of a check entry.
        std::function<void(TrayCommand command, bool checked)> choose;
        // The icon was clicked.
        std::function<void()> activate;
    };

    static constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
    static constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
    static constexpr char kItemPath[] = "/StatusNotifierItem";
    static constexpr char kMenuPath[] = "/MenuBar";

    // Exports the item on `bus` (a reference is kept) and takes its bus name. Check
    // IsExported.
    StatusNotifierItem(GDBusConnection* bus, Hooks hooks);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    bool IsExported() const { return m_itemRegistration != 0 && m_menuRegistration != 0; }
    // The well-known name the item is exported under.
    const std::string& BusName() const { return m_busName; }

    // Tells the watcher about the item (again after a watcher restarted). Asynchronous:
    // the answer only goes to RegisteredWithWatcher.
    void RegisterWithWatcher();
    bool RegisteredWithWatcher() const { return m_registered; }

    // A picture of width x height pixels, 4 bytes each in the order A, R, G, B.
    void SetIcon(int width, int height, std::vector<std::uint8_t> argb);
    void SetToolTip(const std::string& title);
    // The menu's entries have changed (a new status line): hosts read it again.
    void MenuChanged();

private:
    struct Picture {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> argb;
    };

    static void OnItemCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                           const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, void* self);
    static GVariant* OnItemProperty(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                    const char* property, GError** error, void* self);
    static void OnMenuCall(GDBusConnection*, const char* sender, const char* path, const char* interface,
                           const char* method, GVariant* parameters, GDBusMethodInvocation* invocation, void* self);
    static GVariant* OnMenuProperty(GDBusConnection*, const char* sender, const char* path, const char* interface,
                                    const char* property, GError** error, void* self);
    static int OnIdle(void* self);

    void EmitItemSignal(const char* name, GVariant* parameters);
    void EmitLayoutUpdated();
    // Reads the entries anew; true (and a new revision) when they differ from the last.
    bool RefreshEntries();
    GVariant* LayoutOf(int id, const std::vector<std::string>& names) const;
    GVariant* PropertiesOf(int id, const std::vector<std::string>& names) const;
    // Queues the entry with that id to be carried out; false when there is none.
    bool QueueChoice(int id);
    // `id`: the menu's id of an entry at `index` of m_entries.
    int IdOf(size_t index) const;
    const TrayMenuEntry* EntryOf(int id) const;

    GDBusConnection* m_bus = nullptr;
    Hooks m_hooks;
    std::string m_busName;
    unsigned m_itemRegistration = 0;
    unsigned m_menuRegistration = 0;
    unsigned m_nameOwner = 0;
    bool m_registered = false;
    unsigned m_idle = 0;
    std::vector<std::pair<TrayCommand, bool>> m_pending;

    Picture m_picture;
    std::string m_toolTip;
    std::vector<TrayMenuEntry> m_entries;
    unsigned m_revision = 1;
    // Cancelled at the end, so a late answer of the watcher finds no object gone.
    GCancellable* m_cancellable = nullptr;
};
