"""A desktop notification service on the test's session bus that records every Notify.

    with NotificationService() as notices:
        notice = notices.wait_for(lambda n: "failed" in n["body"])
        notices.invoke(notice["id"], "show")     # the user picks "Show"

Each call is kept as a dict: id, app_name, replaces_id, app_icon, summary, body, actions,
hints (the string ones). The service runs as a child process of the test, so it serves
while the test waits; `invoke` asks it, over its own test interface, to emit
ActionInvoked as a desktop does when the user picks an action.
"""

import json
import os
import subprocess
import sys
import tempfile

from gi.repository import Gio, GLib

from standin_services import wait_for

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "org.meridox.test.NotificationControl"

INTROSPECTION = f"""
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{{sv}}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
  <interface name="{CONTROL}">
    <method name="Invoke"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""


def serve(record_path):
    """The service itself (run in a child process): records calls as JSON lines."""
    connection = Gio.bus_get_sync(Gio.BusType.SESSION)
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    next_id = [0]

    def record(entry):
        with open(record_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def on_call(conn, sender, path, interface, method, parameters, invocation):
        if method == "Notify":
            app_name, replaces, icon, summary, body, actions, hints, timeout = parameters.unpack()
            notice_id = replaces or next_id[0] + 1
            next_id[0] = max(next_id[0], notice_id)
            record(dict(id=notice_id, app_name=app_name, replaces_id=replaces, app_icon=icon, summary=summary,
                        body=body, actions=actions, timeout=timeout,
                        hints={k: v for k, v in hints.items() if isinstance(v, str)}))
            invocation.return_value(GLib.Variant("(u)", (notice_id,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["actions", "body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("standin", "meridox tests", "1", "1.2")))
        elif method == "CloseNotification":
            (notice_id,) = parameters.unpack()
            conn.emit_signal(None, PATH, NAME, "NotificationClosed", GLib.Variant("(uu)", (notice_id, 3)))
            invocation.return_value(None)
        elif method == "Invoke":
            notice_id, action = parameters.unpack()
            conn.emit_signal(None, PATH, NAME, "ActionInvoked", GLib.Variant("(us)", (notice_id, action)))
            invocation.return_value(None)

    for interface in node.interfaces:
        connection.register_object(PATH, interface, on_call, None, None)
    Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *a: record(dict(ready=True)), None)
    GLib.MainLoop().run()


class NotificationService:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="meridox-notices.")
        self.record_path = os.path.join(self.folder, "notices.jsonl")
        self.process = None

    def __enter__(self):
        self.process = subprocess.Popen([sys.executable, os.path.abspath(__file__), self.record_path])
        wait_for(lambda: any(e.get("ready") for e in self._entries()), 20.0, "the notification service")
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(10)

    def _entries(self):
        if not os.path.exists(self.record_path):
            return []
        with open(self.record_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def notices(self):
        return [e for e in self._entries() if "summary" in e]

    def wait_for(self, predicate, timeout=60.0, what="a notice"):
        return wait_for(lambda: next((n for n in self.notices() if predicate(n)), None), timeout, what)

    def invoke(self, notice_id, action):
        bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        bus.call_sync(NAME, PATH, CONTROL, "Invoke", GLib.Variant("(us)", (notice_id, action)), None,
                      Gio.DBusCallFlags.NONE, 5000, None)


if __name__ == "__main__":
    serve(sys.argv[1])
