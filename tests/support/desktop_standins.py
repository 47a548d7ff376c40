"""Stand-ins for the desktop's services on the test's session bus, recording every call.

    with desktop_services(watcher=True, portal=True) as desktop:
        ... start the application ...
        desktop.wait_for_call("RegisterStatusNotifierItem")
        desktop.calls("Inhibit")      # [{"call": "Inhibit", "flags": 12, ...}]

The watcher (org.kde.StatusNotifierWatcher) takes items as a tray host would; the portal
(org.freedesktop.portal.Desktop) answers Inhibit with a request object that records its
Close. They run in a child process (this file run as a script) that writes one JSON
line per call, and go away with the `with` block, so no other test meets them.
`menu_layout` and `menu_event` read and click an item's D-Bus menu as a tray host does.
"""

import contextlib
import ctypes
import json
import os
import signal
import subprocess
import sys
import tempfile

from standin_services import PYTHON, wait_for

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>"""

PORTAL_XML = """<node><interface name="org.freedesktop.portal.Inhibit">
  <method name="Inhibit">
    <arg name="window" type="s" direction="in"/><arg name="flags" type="u" direction="in"/>
    <arg name="options" type="a{sv}" direction="in"/><arg name="handle" type="o" direction="out"/>
  </method>
  <property name="version" type="u" access="read"/>
</interface></node>"""

REQUEST_XML = """<node><interface name="org.freedesktop.portal.Request">
  <method name="Close"/>
</interface></node>"""


def _serve(record_path, watcher, portal):
    from gi.repository import Gio, GLib

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    items = []
    requests = {}

    def record(**entry):
        with open(record_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def on_watcher_call(connection, sender, path, interface, method, parameters, invocation):
        args = parameters.unpack()
        if method == "RegisterStatusNotifierItem":
            service = args[0]
            items.append(service)
            record(call=method, sender=sender, service=service)
            connection.emit_signal(None, path, interface, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (service,)))
        else:
            record(call=method, sender=sender)
        invocation.return_value(None)

    def on_watcher_property(connection, sender, path, interface, name):
        return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
                "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
                "ProtocolVersion": GLib.Variant("i", 0)}[name]

    request_info = Gio.DBusNodeInfo.new_for_xml(REQUEST_XML).interfaces[0]

    def on_request_call(connection, sender, path, interface, method, parameters, invocation):
        record(call="Close", sender=sender, handle=path)
        invocation.return_value(None)
        registration = requests.pop(path, None)
        if registration:
            connection.unregister_object(registration)

    def on_portal_call(connection, sender, path, interface, method, parameters, invocation):
        window, flags, options = parameters.unpack()
        handle = "/org/freedesktop/portal/desktop/request/%s/meridox%d" % (
            sender[1:].replace(".", "_"), len(requests) + 1)
        requests[handle] = connection.register_object(handle, request_info, on_request_call, None, None)
        record(call="Inhibit", sender=sender, window=window, flags=flags, options=options, handle=handle)
        invocation.return_value(GLib.Variant("(o)", (handle,)))

    def on_portal_property(connection, sender, path, interface, name):
        return GLib.Variant("u", 3)

    names = []
    if watcher:
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        bus.register_object("/StatusNotifierWatcher", info, on_watcher_call, on_watcher_property, None)
        names.append("org.kde.StatusNotifierWatcher")
    if portal:
        info = Gio.DBusNodeInfo.new_for_xml(PORTAL_XML).interfaces[0]
        bus.register_object("/org/freedesktop/portal/desktop", info, on_portal_call, on_portal_property, None)
        names.append("org.freedesktop.portal.Desktop")

    owned = set()

    def acquired(connection, name):
        owned.add(name)
        if owned == set(names):
            record(call="ready")

    for name in names:
        Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.NONE, acquired, None)
    GLib.MainLoop().run()


class DesktopServices:
    def __init__(self, record_path, process):
        self.record_path, self.process = record_path, process

    def calls(self, name=None):
        try:
            with open(self.record_path, encoding="utf-8") as f:
                entries = [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []
        return [e for e in entries if name is None or e["call"] == name]

    def wait_for_call(self, name, count=1, timeout=30.0):
        return wait_for(lambda: self.calls(name)[count - 1] if len(self.calls(name)) >= count else None,
                        timeout, what=f"call {count} of {name} to the desktop stand-in")


@contextlib.contextmanager
def desktop_services(watcher=False, portal=False):
    with tempfile.TemporaryDirectory(prefix="meridox-desktop.") as folder:
        record_path = os.path.join(folder, "calls.jsonl")
        process = subprocess.Popen(
            [PYTHON, os.path.abspath(__file__), record_path, "watcher" if watcher else "-", "portal" if portal else "-"],
            stdin=subprocess.DEVNULL, preexec_fn=_die_with_parent)
        services = DesktopServices(record_path, process)
        try:
            wait_for(lambda: services.calls("ready") or process.poll() is not None, what="the desktop stand-ins")
            if process.poll() is not None:
                raise AssertionError(f"the desktop stand-ins ended with code {process.returncode}")
            yield services
        finally:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def _die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def _session():
    from gi.repository import Gio
    return Gio.bus_get_sync(Gio.BusType.SESSION, None)


def _call(service, path, interface, method, parameters, reply_type):
    from gi.repository import Gio, GLib
    return _session().call_sync(service, path, interface, method, parameters,
                                GLib.VariantType(reply_type) if reply_type else None,
                                Gio.DBusCallFlags.NONE, 10000, None).unpack()


def menu_layout(service, path="/MenuBar"):
    """The item's menu as a host reads it: [(id, properties)] of the top level."""
    from gi.repository import GLib
    _call(service, path, "com.canonical.dbusmenu", "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
    revision, (root, properties, children) = _call(service, path, "com.canonical.dbusmenu", "GetLayout",
                                                   GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    return [(child[0], child[1]) for child in children]


def menu_entry(service, label):
    """The id of the entry whose label without mnemonics is `label`."""
    for entry_id, properties in menu_layout(service):
        if properties.get("label", "").replace("__", "\0").replace("_", "").replace("\0", "_") == label:
            return entry_id
    raise AssertionError(f"no entry {label!r} in the menu of {service}")


def menu_event(service, label, path="/MenuBar"):
    """Clicks the entry as a host does."""
    from gi.repository import GLib
    _call(service, path, "com.canonical.dbusmenu", "Event",
          GLib.Variant("(isvu)", (menu_entry(service, label), "clicked", GLib.Variant("i", 0), 0)), None)


def item_property(service, name, path="/StatusNotifierItem"):
    from gi.repository import GLib
    return _call(service, path, "org.freedesktop.DBus.Properties", "Get",
                 GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)")[0]


def activate_item(service, path="/StatusNotifierItem"):
    from gi.repository import GLib
    _call(service, path, "org.kde.StatusNotifierItem", "Activate", GLib.Variant("(ii)", (0, 0)), None)


if __name__ == "__main__":
    _serve(sys.argv[1], sys.argv[2] == "watcher", sys.argv[3] == "portal")
