/*
 * Exports a tray icon and its menu on a D-Bus connection, using GDBus, as a StatusNotifierItem
 * object at kItemPath and a dbusmenu object at kMenuPath, and asks the watcher to register it.
 * Both objects read shared state: the picture, the tooltip, and the cached m_entries list with its
 * revision counter. RefreshEntries rebuilds that cache from the entries hook and bumps the
 * revision. Menu clicks arrive through Event or EventGroup, are queued in m_pending, and run one
 * per idle callback after the D-Bus reply has been sent. The destructor cancels pending calls and
 * drops the idle source, the name and the registrations before releasing the connection.
 */
#include "desktop/status_notifier_item.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Introspection data for both exported interfaces. The vtables below only see calls and properties
// that are declared here, so a method or property added to the handlers must also be added to this
// XML.
const char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kWatcherInterface[] = "org.kde.StatusNotifierWatcher";
constexpr int kRootId = 0;
constexpr int kStatusId = 1;
constexpr int kFirstSeparatorId = 10;

// The returned node info is never freed. Interface pointers looked up from it are handed to the
// connection for as long as objects stay registered.
GDBusNodeInfo* NodeInfo()
{
    // Parsed once; kept to the end of the process like the interfaces it describes.
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    return info;
}

// Copies every string out of an "as" variant. "&s" only borrows each string from the variant, so
// each one is copied into a std::string before the caller unrefs the array.
std::vector<std::string> Strings(GVariant* array)
{
    std::vector<std::string> result;
    GVariantIter iter;
    const char* text = nullptr;
    g_variant_iter_init(&iter, array);
    while (g_variant_iter_next(&iter, "&s", &text))
        result.emplace_back(text);
    return result;
}

// An empty name list means every property is wanted, which is how dbusmenu asks for all of them.
// For example, {} and "label" gives true, and {"enabled"} and "label" gives false.
bool Wanted(const std::vector<std::string>& names, const char* name)
{
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// Returns either one (width, height, bytes) entry or an empty array. The entry is added only when
// the size matches four bytes per pixel; for example, 16x16 needs exactly 1024 bytes. Any other
// size, or a zero dimension, gives an empty pixmap list.
GVariant* Pixmaps(int width, int height, const std::vector<std::uint8_t>& argb)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (width > 0 && height > 0 && argb.size() == static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", width, height, bytes);
    }
    return g_variant_builder_end(&builder);
}

}  // namespace

// A reference to the bus is taken for the item's lifetime. The name owner is requested without
// callbacks, so whether the name was really acquired is never observed here; IsExported reflects
// only the two object registrations.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* bus, Hooks hooks)
    : m_bus(G_DBUS_CONNECTION(g_object_ref(bus))), m_hooks(std::move(hooks)), m_cancellable(g_cancellable_new())
{
    // Makes bus names unique among items in one process. With pid 1234, the second item gets
    // suffix "-1234-2".
    static unsigned counter = 0;
    m_busName = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // Entries are read before the objects are exported, so the first GetLayout already has them.
    // Non-empty entries bump m_revision from 1 to 2, while an empty list leaves it at 1.
    RefreshEntries();

    // The vtables are static because GDBus keeps the pointer while the object is registered. The
    // item's "this" is the user data, with no free function, so the destructor must unregister
    // before the object goes away.
    static const GDBusInterfaceVTable itemTable = {&StatusNotifierItem::OnItemCall,
                                                   &StatusNotifierItem::OnItemProperty, nullptr, {}};
    static const GDBusInterfaceVTable menuTable = {&StatusNotifierItem::OnMenuCall,
                                                   &StatusNotifierItem::OnMenuProperty, nullptr, {}};
    GDBusNodeInfo* info = NodeInfo();
    m_itemRegistration = g_dbus_connection_register_object(
        m_bus, kItemPath, g_dbus_node_info_lookup_interface(info, kItemInterface), &itemTable, this, nullptr, nullptr);
    m_menuRegistration = g_dbus_connection_register_object(
        m_bus, kMenuPath, g_dbus_node_info_lookup_interface(info, kMenuInterface), &menuTable, this, nullptr, nullptr);
    m_nameOwner = g_bus_own_name_on_connection(m_bus, m_busName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                               nullptr, nullptr, nullptr);
}

// The order matters. Cancelling first lets a watcher reply that is still in flight finish with an
// error instead of reaching m_registered. Removing the idle source keeps OnIdle from running on a
// destroyed item.
StatusNotifierItem::~StatusNotifierItem()
{
    g_cancellable_cancel(m_cancellable);
    g_object_unref(m_cancellable);
    if (m_idle)
        g_source_remove(m_idle);
    if (m_nameOwner)
        g_bus_unown_name(m_nameOwner);
    if (m_itemRegistration)
        g_dbus_connection_unregister_object(m_bus, m_itemRegistration);
    if (m_menuRegistration)
        g_dbus_connection_unregister_object(m_bus, m_menuRegistration);
    // The watcher sees the name go; it must go before the process ends, not after.
    g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    g_object_unref(m_bus);
}

// The flag is cleared first, so RegisteredWithWatcher reads false until this particular call
// succeeds. NO_AUTO_START keeps the bus from starting a watcher when none is running; -1 uses the
// default timeout.
void StatusNotifierItem::RegisterWithWatcher()
{
    m_registered = false;
    g_dbus_connection_call(
        m_bus, kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
        g_variant_new("(s)", m_busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, m_cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                static_cast<StatusNotifierItem*>(data)->m_registered = true;
                g_variant_unref(reply);
                return;
            }
            // A cancelled call belongs to an item that is gone; a refusal leaves the
            // item unregistered (the owner falls back to another tray).
            g_error_free(error);
        },
        this);
}

void StatusNotifierItem::EmitItemSignal(const char* name, GVariant* parameters)
{
    g_dbus_connection_emit_signal(m_bus, nullptr, kItemPath, kItemInterface, name, parameters, nullptr);
}

// NewIcon is emitted unconditionally, with no comparison, so hosts re-read IconPixmap even if the
// pixels are the same.
void StatusNotifierItem::SetIcon(int width, int height, std::vector<std::uint8_t> argb)
{
    m_picture = {width, height, std::move(argb)};
    EmitItemSignal("NewIcon", nullptr);
}

// An unchanged title emits nothing, which avoids needless NewToolTip traffic.
void StatusNotifierItem::SetToolTip(const std::string& title)
{
    if (title == m_toolTip)
        return;
    m_toolTip = title;
    EmitItemSignal("NewToolTip", nullptr);
}

// LayoutUpdated is sent only when the hook's entries really differ from the cached ones.
void StatusNotifierItem::MenuChanged()
{
    if (RefreshEntries())
        EmitLayoutUpdated();
}

// The signal always names the root as the changed parent, so hosts reload the whole menu at the
// current revision.
void StatusNotifierItem::EmitLayoutUpdated()
{
    g_dbus_connection_emit_signal(m_bus, nullptr, kMenuPath, kMenuInterface, "LayoutUpdated",
                                  g_variant_new("(ui)", m_revision, kRootId), nullptr);
}

// This relies on TrayMenuEntry equality. A missing entries hook counts as an empty menu, so it
// changes the revision only once, when the previous list was non-empty.
bool StatusNotifierItem::RefreshEntries()
{
    std::vector<TrayMenuEntry> entries = m_hooks.entries ? m_hooks.entries() : std::vector<TrayMenuEntry>{};
    if (entries == m_entries)
        return false;
    m_entries = std::move(entries);
    ++m_revision;
    return true;
}

int StatusNotifierItem::IdOf(size_t index) const
{
    // Commands keep their ids whatever comes before them, so a click on a menu the host
    // read before the status line appeared still means the same entry.
    const TrayMenuEntry& entry = m_entries[index];
    if (entry.command != TrayCommand::None)
        return static_cast<int>(entry.command);
    // Separators get ids from their position, starting at kFirstSeparatorId. A separator at index
    // 3 gets id 13, which keeps separator ids apart from each other.
    if (entry.kind == TrayMenuEntry::Kind::Separator)
        return kFirstSeparatorId + static_cast<int>(index);
    // Any entry with no command and no separator kind maps to the single kStatusId. EntryOf then
    // finds the first such entry in the list.
    return kStatusId;
}

// Linear search through IdOf. An unknown id, and the root id unless some entry maps to it, gives
// nullptr.
const TrayMenuEntry* StatusNotifierItem::EntryOf(int id) const
{
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (IdOf(i) == id)
            return &m_entries[i];
    return nullptr;
}

// Returns a floating a{sv}. The root only reports children-display, unknown ids get an empty dict,
// separators only report type, and other entries report label, enabled, visible, and toggle fields
// for check entries. Each key is filtered by Wanted.
GVariant* StatusNotifierItem::PropertiesOf(int id, const std::vector<std::string>& names) const
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (id == kRootId) {
        if (Wanted(names, "children-display"))
            g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&builder);
    }
    const TrayMenuEntry* entry = EntryOf(id);
    if (!entry)
        return g_variant_builder_end(&builder);
    if (entry->kind == TrayMenuEntry::Kind::Separator) {
        if (Wanted(names, "type"))
            g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
        return g_variant_builder_end(&builder);
    }
    if (Wanted(names, "label"))
        g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(DBusMenuLabel(entry->label).c_str()));
    if (Wanted(names, "enabled"))
        g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(entry->enabled));
    if (Wanted(names, "visible"))
        g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    if (entry->kind == TrayMenuEntry::Kind::Check) {
        if (Wanted(names, "toggle-type"))
            g_variant_builder_add(&builder, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
        if (Wanted(names, "toggle-state"))
            g_variant_builder_add(&builder, "{sv}", "toggle-state", g_variant_new_int32(entry->checked ? 1 : 0));
    }
    return g_variant_builder_end(&builder);
}

// Only the root has children. Each entry becomes a leaf with an empty child list, and any other id
// gives a single node with no children. The floating PropertiesOf results are consumed by the
// "@a{sv}" format.
GVariant* StatusNotifierItem::LayoutOf(int id, const std::vector<std::string>& names) const
{
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == kRootId) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            GVariantBuilder none;
            g_variant_builder_init(&none, G_VARIANT_TYPE("av"));
            const int child = IdOf(i);
            g_variant_builder_add(&children, "v",
                                  g_variant_new("(i@a{sv}av)", child, PropertiesOf(child, names), &none));
        }
    }
    return g_variant_new("(i@a{sv}av)", id, PropertiesOf(id, names), &children);
}

// The choice is queued only for enabled entries that have a command. Disabled or command-less
// entries return true without queuing, and only an unknown id returns false. For a check entry the
// new state is queued, so an unchecked entry goes out with checked=true.
bool StatusNotifierItem::QueueChoice(int id)
{
    const TrayMenuEntry* entry = EntryOf(id);
    if (!entry || entry->command == TrayCommand::None || !entry->enabled)
        return entry != nullptr;
    m_pending.emplace_back(entry->command, entry->kind == TrayMenuEntry::Kind::Check && !entry->checked);
    // At most one idle source is pending. OnIdle re-arms itself while the queue is non-empty.
    if (!m_idle)
        m_idle = g_idle_add(&StatusNotifierItem::OnIdle, this);
    return true;
}

int StatusNotifierItem::OnIdle(void* data)
{
    auto* self = static_cast<StatusNotifierItem*>(data);
    // Cleared before anything else, because the source ends with G_SOURCE_REMOVE. QueueChoice,
    // when called from inside the hook, must see that no source is pending.
    self->m_idle = 0;
    if (self->m_pending.empty())
        return G_SOURCE_REMOVE;
    // Copied out and erased before the hook runs, because the hook may destroy this item and with
    // it m_pending. One choice runs per idle pass.
    const auto [command, checked] = self->m_pending.front();
    self->m_pending.erase(self->m_pending.begin());
    if (!self->m_pending.empty())
        self->m_idle = g_idle_add(&StatusNotifierItem::OnIdle, self);
    // Last: an entry such as "Quit" may end the item while it is carried out.
    if (self->m_hooks.choose)
        self->m_hooks.choose(command, checked);
    return G_SOURCE_REMOVE;
}

void StatusNotifierItem::OnItemCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                    GVariant*, GDBusMethodInvocation* invocation, void* data)
{
    auto* self = static_cast<StatusNotifierItem*>(data);
    // Every item method gets an empty reply, including ContextMenu, SecondaryActivate and Scroll.
    // The reply goes out before the hook, so the host is not kept waiting while the hook runs.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    // Opening the window needs no menu; the host shows our menu itself on a right click.
    if (g_strcmp0(method, "Activate") == 0 && self->m_hooks.activate)
        self->m_hooks.activate();
}

// Fixed values for the item's metadata. Only the icon pixmap and the tooltip come from state set
// through SetIcon and SetToolTip.
GVariant* StatusNotifierItem::OnItemProperty(GDBusConnection*, const char*, const char*, const char*,
                                             const char* property, GError**, void* data)
{
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string name = property;
    if (name == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
        return g_variant_new_string("meridox");
    if (name == "Title")
        return g_variant_new_string("MERIDOX");
    if (name == "Status")
        return g_variant_new_string("Active");
    if (name == "WindowId")
        return g_variant_new_int32(0);
    if (name == "IconPixmap")
        return Pixmaps(self->m_picture.width, self->m_picture.height, self->m_picture.argb);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
        return Pixmaps(0, 0, {});
    // An empty tooltip falls back to the same fixed title string. The tooltip carries no icon name
    // and no pixmaps, and its description is empty.
    if (name == "ToolTip") {
        const std::string& title = self->m_toolTip.empty() ? std::string("MERIDOX") : self->m_toolTip;
        return g_variant_new("(s@a(iiay)ss)", "", Pixmaps(0, 0, {}), title.c_str(), "");
    }
    if (name == "ItemIsMenu")
        return g_variant_new_boolean(FALSE);
    if (name == "Menu")
        return g_variant_new_object_path(kMenuPath);
    // The icon names: none, the picture goes as pixels.
    return g_variant_new_string("");
}

// Dispatches the dbusmenu methods. Every branch sends exactly one reply, and any work that can
// call back into the hooks or emit signals happens after that reply.
void StatusNotifierItem::OnMenuCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                                    GVariant* parameters, GDBusMethodInvocation* invocation, void* data)
{
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string name = method;
    if (name == "GetLayout") {
        gint32 parent = 0;
        gint32 depth = 0;
        GVariant* names = nullptr;
        // "@as" hands over a reference of its own, released right after copying.
        g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
        const std::vector<std::string> wanted = Strings(names);
        g_variant_unref(names);
        // A host that reads the menu without announcing it first still gets it as it is
        // (the reply carries the new revision).
        self->RefreshEntries();
        GVariant* layout = self->LayoutOf(parent, wanted);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", self->m_revision, layout));
    } else if (name == "GetGroupProperties") {
        GVariant* ids = nullptr;
        GVariant* names = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, &names);
        const std::vector<std::string> wanted = Strings(names);
        std::vector<int> asked;
        GVariantIter iter;
        gint32 id = 0;
        g_variant_iter_init(&iter, ids);
        while (g_variant_iter_next(&iter, "i", &id))
            asked.push_back(id);
        g_variant_unref(ids);
        g_variant_unref(names);
        if (asked.empty())
            for (size_t i = 0; i < self->m_entries.size(); ++i)
                asked.push_back(self->IdOf(i));
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
        for (const int each : asked)
            if (each == kRootId || self->EntryOf(each))
                g_variant_builder_add(&builder, "(i@a{sv})", each, self->PropertiesOf(each, wanted));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const char* property = nullptr;
        // "&s" borrows the name from parameters, which stays valid until the invocation is
        // answered below.
        g_variant_get(parameters, "(i&s)", &id, &property);
        // Passing a one-element filter means only the requested key is built.
        GVariant* properties = self->PropertiesOf(id, {property});
        GVariant* value = g_variant_lookup_value(properties, property, nullptr);
        // The builder result is floating. Sinking it and then unreffing it frees the dict, while
        // value keeps its own reference from g_variant_lookup_value.
        g_variant_unref(g_variant_ref_sink(properties));
        if (!value) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.InvalidArgs",
                                                       "no such menu entry or property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (name == "Event") {
        gint32 id = 0;
        const char* event = nullptr;
        GVariant* eventData = nullptr;
        guint32 timestamp = 0;
        g_variant_get(parameters, "(i&svu)", &id, &event, &eventData, &timestamp);
        g_variant_unref(eventData);
        // Evaluated before the reply, because event points into parameters, which belong to the
        // invocation that return_value consumes.
        const bool clicked = g_strcmp0(event, "clicked") == 0;
        g_dbus_method_invocation_return_value(invocation, nullptr);
        // Other event ids, such as "hovered" or "opened", are acknowledged and otherwise ignored.
        // An unknown id is ignored silently here, unlike in EventGroup.
        if (clicked)
            self->QueueChoice(id);
    } else if (name == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        gint32 id = 0;
        const char* event = nullptr;
        GVariant* eventData = nullptr;
        guint32 timestamp = 0;
        std::vector<int> clicked;
        // Ids that EntryOf does not find are reported back in idErrors, and only "clicked" on
        // known ids is kept. Each iteration's eventData is unreffed because "v" returns a new
        // reference.
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, &eventData, &timestamp)) {
            if (!self->EntryOf(id))
                g_variant_builder_add(&errors, "i", id);
            else if (g_strcmp0(event, "clicked") == 0)
                clicked.push_back(id);
            g_variant_unref(eventData);
        }
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
        // Choices are queued after the reply, in the order the host sent them.
        for (const int each : clicked)
            self->QueueChoice(each);
    } else if (name == "AboutToShow") {
        // "Start at login" shows the autostart entry as it is when the menu opens.
        const bool changed = self->RefreshEntries();
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", changed));
        if (changed)
            self->EmitLayoutUpdated();
    } else if (name == "AboutToShowGroup") {
        // The whole menu is refreshed regardless of which ids were asked for. A change is reported
        // as an update of the root only, and idErrors is always empty.
        const bool changed = self->RefreshEntries();
        GVariantBuilder updates;
        g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
        if (changed)
            g_variant_builder_add(&updates, "i", kRootId);
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai@ai)", g_variant_builder_end(&updates), g_variant_builder_end(&errors)));
        if (changed)
            self->EmitLayoutUpdated();
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "unknown method");
    }
}

// Menu-wide properties are constant. Every other property falls through to an empty string array,
// which is what IconThemePath, typed "as", receives.
GVariant* StatusNotifierItem::OnMenuProperty(GDBusConnection*, const char*, const char*, const char*,
                                             const char* property, GError**, void*)
{
    const std::string name = property;
    if (name == "Version")
        return g_variant_new_uint32(3);
    if (name == "TextDirection")
        return g_variant_new_string("ltr");
    if (name == "Status")
        return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);
}
