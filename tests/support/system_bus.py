"""A system bus of the test's own, with stand-ins for UPower and NetworkManager.

    with system_bus.SystemBus() as bus, system_bus.PowerAndNetwork(bus.address, on_battery=True) as services:
        env = {"DBUS_SYSTEM_BUS_ADDRESS": bus.address}
        ...
        services.set_on_battery(False)      # PropertiesChanged, as UPower sends it
        services.set_metered(1)             # NetworkManager's NMMetered

The bus is a second dbus-daemon; the stand-ins serve org.freedesktop.UPower (OnBattery) and
org.freedesktop.NetworkManager (Metered) from a child process with a GLib main loop. Both
end with the `with` block, and with the test process should it die first. Run with
/usr/bin/python3 (Debian's python3-gi).
"""

import ctypes
import os
import signal
import subprocess
import sys

from standin_services import _stop

PYTHON = "/usr/bin/python3"
START_TIMEOUT = 20

UPOWER = ("org.freedesktop.UPower", "/org/freedesktop/UPower", "org.freedesktop.UPower")
NETWORK_MANAGER = ("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                   "org.freedesktop.NetworkManager")


def _die_with_parent():
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def _first_line(process, what):
    line = process.stdout.readline().strip()
    if not line:
        _stop(process)
        raise AssertionError(f"{what} did not start (exit code {process.poll()})")
    return line


class SystemBus:
    """A dbus-daemon with the session bus's rules, standing for the system bus."""

    def __enter__(self):
        # Its complaint that it may not raise its file limit is no failure.
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                        preexec_fn=_die_with_parent)
        self.address = _first_line(self.process, "the private system bus")
        return self

    def __exit__(self, *exc):
        _stop(self.process)


class PowerAndNetwork:
    """UPower and NetworkManager as far as the application reads them."""

    def __init__(self, address, on_battery=False, metered=2):
        self.address = address
        self.values = (on_battery, metered)

    def __enter__(self):
        on_battery, metered = self.values
        self.process = subprocess.Popen(
            [PYTHON, os.path.abspath(__file__), self.address, "1" if on_battery else "0", str(metered)],
            stdout=subprocess.PIPE, text=True, preexec_fn=_die_with_parent)
        if _first_line(self.process, "the UPower and NetworkManager stand-ins") != "ready":
            raise AssertionError("the stand-ins did not own their names")
        return self

    def __exit__(self, *exc):
        _stop(self.process)

    def _set(self, service, name, value):
        from gi.repository import Gio, GLib
        bus = Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        try:
            bus_name, path, interface = service
            bus.call_sync(bus_name, path, "org.freedesktop.DBus.Properties", "Set",
                          GLib.Variant("(ssv)", (interface, name, value)), None, Gio.DBusCallFlags.NONE, 5000, None)
        finally:
            bus.close_sync(None)

    def set_on_battery(self, on_battery):
        from gi.repository import GLib
        self._set(UPOWER, "OnBattery", GLib.Variant("b", on_battery))

    def set_metered(self, metered):
        from gi.repository import GLib
        self._set(NETWORK_MANAGER, "Metered", GLib.Variant("u", metered))


def _serve(address, on_battery, metered):
    """The stand-ins: both names on one connection; a Set of a property (the test's
    control) changes it and emits PropertiesChanged."""
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio, GLib

    values = {UPOWER[2]: {"OnBattery": GLib.Variant("b", on_battery)},
              NETWORK_MANAGER[2]: {"Metered": GLib.Variant("u", metered)}}
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def get_property(connection, sender, path, interface, name):
        return values[interface][name]

    def set_property(connection, sender, path, interface, name, value):
        values[interface][name] = value
        connection.emit_signal(None, path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                               GLib.Variant("(sa{sv}as)", (interface, {name: value}, [])))
        return True

    for (name, path, interface), (prop, kind) in ((UPOWER, ("OnBattery", "b")), (NETWORK_MANAGER, ("Metered", "u"))):
        xml = (f"<node><interface name='{interface}'><property name='{prop}' type='{kind}' access='readwrite'/>"
               "</interface></node>")
        info = Gio.DBusNodeInfo.new_for_xml(xml).interfaces[0]
        bus.register_object(path, info, None, get_property, set_property)
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                              GLib.Variant("(su)", (name, 4)), None, Gio.DBusCallFlags.NONE, 5000, None)
        if reply.unpack()[0] != 1:
            print("refused", flush=True)
            return 1
    print("ready", flush=True)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(_serve(sys.argv[1], sys.argv[2] == "1", int(sys.argv[3])))
