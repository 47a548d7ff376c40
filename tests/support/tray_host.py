"""A system tray on the test display, as a user's desktop has one, for the tray icon.

The application's tray icon is an XEMBED tray item: it shows only where a program owns
the "_NET_SYSTEM_TRAY_S<screen>" selection and embeds the items. Xvfb has none, so the
whole-application tests start Debian's `trayer` panel:

    with TrayHost() as tray:
        icon = tray.wait_for_icon(process.pid)
        tray.right_click(icon)          # the icon's menu opens
"""

import ctypes
import signal
import subprocess
import tempfile

from Xlib import X, Xatom, display, error

from app_session import wait_for

START_TIMEOUT = 20.0


def _die_with_parent():
    # Runs in the child before exec: should the test process die without its cleanups,
    # the kernel ends the tray too, so none is left on the display.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class Icon:
    """An embedded tray item: its X window and its place on the screen."""

    def __init__(self, window, x, y, width, height):
        self.window, self.x, self.y, self.width, self.height = window, x, y, width, height

    @property
    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def __repr__(self):
        return f"Icon(0x{self.window:x} at {self.x},{self.y} {self.width}x{self.height})"


class TrayHost:
    def __init__(self):
        self.process = None
        self._display = None
        self._log = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self._display = display.Display()
        screen = self._display.get_default_screen()
        self._root = self._display.screen().root
        self._selection = self._display.intern_atom(f"_NET_SYSTEM_TRAY_S{screen}")
        self._xembed_info = self._display.intern_atom("_XEMBED_INFO")
        self._pid_atom = self._display.intern_atom("_NET_WM_PID")
        if self._owner() != X.NONE:
            raise AssertionError("another system tray already runs on this display")
        self._log = tempfile.TemporaryFile()
        # A plain panel at the top right, without the dock hints that only a window
        # manager would read.
        self.process = subprocess.Popen(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
             "--transparent", "false", "--SetDockType", "false", "--SetPartialStrut", "false"],
            stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log, preexec_fn=_die_with_parent)
        try:
            wait_for(self._ready, START_TIMEOUT, what="the system tray to take the tray selection")
        except BaseException:
            self.stop()
            raise

    def _ready(self):
        if self.process.poll() is not None:
            self._log.seek(0)
            raise AssertionError(f"trayer ended at start with code {self.process.returncode}:\n"
                                 + self._log.read().decode(errors="replace"))
        return self._owner() != X.NONE

    def _owner(self):
        owner = self._display.get_selection_owner(self._selection)
        return owner if isinstance(owner, int) else owner.id

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self._display is not None:
            self._display.close()
            self._display = None
        if self._log is not None:
            self._log.close()
            self._log = None

    def _windows(self, window):
        try:
            children = window.query_tree().children
        except error.XError:
            return
        for child in children:
            yield child
            yield from self._windows(child)

    def icons(self):
        """{pid: Icon} of the items embedded and on screen."""
        found = {}
        for window in self._windows(self._root):
            try:
                if window.get_full_property(self._xembed_info, X.AnyPropertyType) is None:
                    continue
                owner = window.get_full_property(self._pid_atom, Xatom.CARDINAL)
                if owner is None or window.get_attributes().map_state != X.IsViewable:
                    continue
                geometry = window.get_geometry()
                place = self._root.translate_coords(window, 0, 0)
            except error.XError:
                continue  # gone while it was looked at
            if geometry.width > 1 and geometry.height > 1:
                found[owner.value[0]] = Icon(window.id, place.x, place.y, geometry.width, geometry.height)
        return found

    def icon(self, pid):
        """The tray item of a process, embedded and on screen, or None."""
        return self.icons().get(pid)

    def wait_for_icon(self, pid, timeout=30.0):
        """The process's item once it is the only one: an item of an application that has
        just ended would still move it when the tray takes that one away."""
        def alone():
            icons = self.icons()
            return icons.get(pid) if list(icons) == [pid] else None
        return wait_for(alone, timeout, what=f"the tray icon of pid {pid} alone in the tray")

    def right_click(self, icon):
        x, y = icon.centre
        subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "3"], check=True)
