"""Watches the X server for a top-level window being mapped and painted.

Talks to libX11 and libXdamage through ctypes (both are there wherever GTK or Qt is),
so the benchmark needs no extra Python package. The watcher listens before the
program is started, so the times come from X events as they arrive, not from polling:

- SubstructureNotify on the root window gives CreateNotify and MapNotify of every
  top-level window (Xvfb runs no window manager, so top-level windows stay children of
  the root and a map takes effect at once: mapped means viewable).
- PropertyChange on each new window catches a title set after the map.
- A Damage object on each new window reports every drawing into it (level NonEmpty,
  emptied again after each event, so one event per batch of drawing).
"""

import ctypes
import ctypes.util
import select
import time

_c_ulong_p = ctypes.POINTER(ctypes.c_ulong)

CREATE_NOTIFY = 16
DESTROY_NOTIFY = 17
MAP_NOTIFY = 19
PROPERTY_NOTIFY = 28
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
PROPERTY_CHANGE_MASK = 1 << 22
DAMAGE_REPORT_NON_EMPTY = 3
ANY_PROPERTY_TYPE = 0


def _load(name):
    path = ctypes.util.find_library(name)
    if path is None:
        raise RuntimeError(f"lib{name} not found")
    return ctypes.CDLL(path)


_X = _load("X11")
_XD = _load("Xdamage")

_X.XOpenDisplay.restype = ctypes.c_void_p
_X.XOpenDisplay.argtypes = [ctypes.c_char_p]
_X.XCloseDisplay.argtypes = [ctypes.c_void_p]
_X.XDefaultRootWindow.restype = ctypes.c_ulong
_X.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_X.XConnectionNumber.argtypes = [ctypes.c_void_p]
_X.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_X.XPending.argtypes = [ctypes.c_void_p]
_X.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_X.XFlush.argtypes = [ctypes.c_void_p]
_X.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_X.XInternAtom.restype = ctypes.c_ulong
_X.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_X.XFree.argtypes = [ctypes.c_void_p]
_X.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
    ctypes.c_ulong, _c_ulong_p, ctypes.POINTER(ctypes.c_int), _c_ulong_p, _c_ulong_p,
    ctypes.POINTER(ctypes.c_void_p)]
_XD.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
_XD.XDamageCreate.restype = ctypes.c_ulong
_XD.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
_XD.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]

# Windows come and go while we look at them (tooltips, GDK's helper windows): a
# BadWindow must not end the benchmark, which Xlib's default handler would do.
_ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = _ERROR_HANDLER_TYPE(lambda display, event: 0)
_X.XSetErrorHandler(_ignore_errors)

# Field offsets in XEvent on LP64 (type, serial, send_event, display come first).
_OFF_CREATE_WINDOW = 40   # XCreateWindowEvent.window (after parent at 32)
_OFF_MAP_EVENT = 32       # XMapEvent.event
_OFF_MAP_WINDOW = 40      # XMapEvent.window
_OFF_PROPERTY_WINDOW = 32  # XPropertyEvent.window
_OFF_PROPERTY_ATOM = 40
_OFF_DAMAGE_DRAWABLE = 32  # XDamageNotifyEvent.drawable
_OFF_DAMAGE_DAMAGE = 40


class Window:
    def __init__(self, xid):
        self.xid = xid
        self.mapped_at = None
        self.title_at = None
        self.paints = []  # times of drawing into the window
        self.damage = 0


class Watcher:
    """Records, from one moment on, the windows created on the display and when they
    were mapped, titled and painted. Times are time.monotonic()."""

    def __init__(self, display_name=None):
        self.display = _X.XOpenDisplay(display_name.encode() if display_name else None)
        if not self.display:
            raise RuntimeError("cannot open the X display")
        self.root = _X.XDefaultRootWindow(self.display)
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not _XD.XDamageQueryExtension(self.display, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("the X server has no DAMAGE extension")
        self.damage_notify = event_base.value  # XDamageNotify is the extension's first event
        self.atoms = {name: _X.XInternAtom(self.display, name.encode(), 0)
                      for name in ("_NET_WM_NAME", "WM_NAME", "_NET_WM_PID", "UTF8_STRING")}
        self.windows = {}
        self._event = ctypes.create_string_buffer(192)
        _X.XSelectInput(self.display, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        _X.XSync(self.display, 0)

    def close(self):
        if self.display:
            _X.XCloseDisplay(self.display)
            self.display = None

    def reset(self):
        """Forgets the windows seen so far (between runs)."""
        self.pump(0)
        self.windows = {}

    def _field(self, offset):
        return ctypes.c_ulong.from_buffer(self._event, offset).value

    def _property(self, xid, atom):
        actual_type, actual_format = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = _X.XGetWindowProperty(self.display, xid, atom, 0, 1024, 0, ANY_PROPERTY_TYPE,
                                       ctypes.byref(actual_type), ctypes.byref(actual_format),
                                       ctypes.byref(count), ctypes.byref(after), ctypes.byref(data))
        if status != 0 or not data.value:
            return None, 0, 0
        try:
            if actual_format.value == 8:
                return ctypes.string_at(data.value, count.value), 8, count.value
            if actual_format.value == 32 and count.value:
                return ctypes.cast(data, _c_ulong_p)[0], 32, count.value  # 32-bit items come as longs
            return None, actual_format.value, count.value
        finally:
            _X.XFree(data)

    def title(self, xid):
        for name in ("_NET_WM_NAME", "WM_NAME"):
            value, fmt, _ = self._property(xid, self.atoms[name])
            if fmt == 8 and value is not None:
                return value.decode("utf-8", errors="replace")
        return None

    def pid(self, xid):
        value, fmt, _ = self._property(xid, self.atoms["_NET_WM_PID"])
        return value if fmt == 32 else None

    def _handle(self, now):
        kind = ctypes.c_int.from_buffer(self._event, 0).value & 0x7F
        if kind == CREATE_NOTIFY:
            xid = self._field(_OFF_CREATE_WINDOW)
            window = self.windows.setdefault(xid, Window(xid))
            _X.XSelectInput(self.display, xid, PROPERTY_CHANGE_MASK)
            window.damage = _XD.XDamageCreate(self.display, xid, DAMAGE_REPORT_NON_EMPTY)
        elif kind == MAP_NOTIFY and self._field(_OFF_MAP_EVENT) == self.root:
            xid = self._field(_OFF_MAP_WINDOW)
            window = self.windows.setdefault(xid, Window(xid))
            if window.mapped_at is None:
                window.mapped_at = now
        elif kind == PROPERTY_NOTIFY:
            xid = self._field(_OFF_PROPERTY_WINDOW)
            atom = self._field(_OFF_PROPERTY_ATOM)
            if xid in self.windows and atom in (self.atoms["_NET_WM_NAME"], self.atoms["WM_NAME"]):
                self.windows[xid].title_at = now
        elif kind == self.damage_notify:
            xid = self._field(_OFF_DAMAGE_DRAWABLE)
            damage = self._field(_OFF_DAMAGE_DAMAGE)
            window = self.windows.get(xid)
            if window is not None and window.mapped_at is not None:
                window.paints.append(now)
            # Emptied so that the next drawing reports again.
            _XD.XDamageSubtract(self.display, damage, 0, 0)

    def pump(self, timeout):
        """Handles the events that arrive within `timeout` seconds (0: only those queued)."""
        deadline = time.monotonic() + timeout
        fd = _X.XConnectionNumber(self.display)
        while True:
            _X.XFlush(self.display)
            while _X.XPending(self.display):
                _X.XNextEvent(self.display, self._event)
                self._handle(time.monotonic())
            left = deadline - time.monotonic()
            if left <= 0:
                return
            select.select([fd], [], [], left)

    def find_shown(self, title, pid):
        """The window with this exact title that is mapped, and the time it became so
        (mapped and titled, whichever came last); None while there is none."""
        for window in self.windows.values():
            if window.mapped_at is None:
                continue
            if self.title(window.xid) != title:
                continue
            owner = self.pid(window.xid)
            if owner is not None and owner != pid:
                continue
            shown = window.mapped_at if window.title_at is None else max(window.mapped_at, window.title_at)
            return window, shown
        return None

    def wait_shown(self, title, pid, timeout, alive=lambda: True):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.pump(min(0.05, max(0.0, deadline - time.monotonic())))
            found = self.find_shown(title, pid)
            if found:
                return found
            if not alive():
                return None
        return None

    def wait_quiet(self, window, quiet, timeout):
        """Waits until `window` has not been drawn into for `quiet` seconds; returns the
        time of its last drawing, or None when it kept drawing until `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            last = window.paints[-1] if window.paints else window.mapped_at
            now = time.monotonic()
            if now - last >= quiet:
                return window.paints[-1] if window.paints else None
            if now >= deadline:
                return None
            self.pump(min(deadline - now, last + quiet - now))
