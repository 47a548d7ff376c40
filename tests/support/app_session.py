"""Starting the real application and finding its windows in the accessibility tree.

Used by the whole-application tests. Each AppProfile is a fresh HOME/XDG tree, so the
application never sees the developer's own preferences; the keyring is the one of the
test session (scripts/test-session.sh starts a private one).
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

import pyatspi

import standin_services

BUILD_DIR = os.environ.get("MERIDOX_BUILD_DIR") or os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "build")
APP = os.path.join(BUILD_DIR, "meridox")
ENGINE_NAME = "tessellor_linux_x64_2.1.3"


def wait_for(condition, timeout=20.0, what="condition"):
    # Conditions here mostly walk the accessibility tree: a calmer pace than for files.
    return standin_services.wait_for(condition, timeout, what, interval=0.1)


class AppProfile:
    """A temporary home for one application run (preferences, resources, runtime)."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="meridox-e2e.")
        self.home = self._dir("home")
        self.config = self._dir("config")
        self.data = self._dir("data")
        self.cache = self._dir("cache")
        self.runtime = self._dir("runtime")
        os.chmod(self.runtime, 0o700)
        self.resources = self._dir("resources")
        self.processes = []
        self.service_env = {}

    def _dir(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        return path

    @property
    def preferences_path(self):
        return os.path.join(self.config, "meridox", "preferences")

    def write_preferences(self, values):
        os.makedirs(os.path.dirname(self.preferences_path), exist_ok=True)
        with open(self.preferences_path, "w", encoding="utf-8") as f:
            for key, value in values.items():
                if value.startswith(" ") or value.endswith(" "):
                    value = '"' + value + '"'
                f.write(f"{key}={value}\n")

    def read_preferences(self):
        values = {}
        if os.path.exists(self.preferences_path):
            with open(self.preferences_path, encoding="utf-8") as f:
                for line in f:
                    key, _, value = line.rstrip("\n").partition("=")
                    if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
                        value = value[1:-1]
                    values[key] = value
        return values

    def install_scripted_engine(self, body):
        path = os.path.join(self.resources, ENGINE_NAME)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(path, 0o755)

    def use_built_resources(self):
        """Points the application at the build's resource folder (the stand-in engine)."""
        shutil.rmtree(self.resources)
        self.resources = os.path.join(BUILD_DIR, "resources")

    def environment(self, extra=None):
        env = dict(os.environ)
        env.update(HOME=self.home, XDG_CONFIG_HOME=self.config, XDG_DATA_HOME=self.data,
                   XDG_CACHE_HOME=self.cache,
                   XDG_RUNTIME_DIR=self.runtime, MERIDOX_RESOURCE_DIR=self.resources)
        env.update(self.service_env)
        env.pop("NO_AT_BRIDGE", None)
        env["GTK_MODULES"] = ":".join(filter(None, [env.get("GTK_MODULES"), "gail:atk-bridge"]))
        if extra:
            env.update(extra)
        return env

    def store_sign_in(self, service, user, password):
        """Stores a sign-in that the given stand-in service accepts, so start-up goes
        straight to the main window: "Username" in the preferences, "Login" in the keyring."""
        values = self.read_preferences()
        values["Username"] = user
        self.write_preferences(values)
        subprocess.run(["secret-tool", "store", "--label=tessellor: Login", "service", "tessellor",
                        "account", "Login"], input=password.encode(), check=True)
        self.service_env = {"MERIDOX_SERVICE_URL": service.url, "MERIDOX_CA_FILE": service.ca_file}

    def start(self, *args, extra_env=None):
        """Starts the application; what it prints goes to a file (a pipe that nobody
        reads would stall a talkative run), read back with output(process)."""
        log_path = os.path.join(self.root, f"output-{len(self.processes)}.log")
        with open(log_path, "wb") as log:
            process = subprocess.Popen([APP, *args], env=self.environment(extra_env), stdin=subprocess.DEVNULL,
                                       stdout=log, stderr=subprocess.STDOUT)
        process.log_path = log_path
        self.processes.append(process)
        return process

    @staticmethod
    def output(process):
        with open(process.log_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def start_application(self, *args, extra_env=None):
        """Starts the application and waits for it in the accessibility tree: (process,
        accessible application). Should it end instead, the failure says what it printed."""
        process = self.start(*args, extra_env=extra_env)
        try:
            return process, application(process.pid)
        except AssertionError:
            if process.poll() is not None:
                raise AssertionError("the application ended at start with code %d:\n%s"
                                     % (process.returncode, self.output(process)[-3000:]))
            raise

    def close(self):
        for process in self.processes:
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def application(pid, timeout=30.0):
    """The accessible application object of a process."""
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None
    return wait_for(find, timeout, what=f"application of pid {pid} in the accessibility tree")


def find_all(root, predicate, limit=None):
    """Every descendant (depth first) for which predicate(accessible) is true."""
    found = []

    def walk(node):
        if limit is not None and len(found) >= limit:
            return
        try:
            if predicate(node):
                found.append(node)
            count = node.childCount
        except Exception:
            return
        for index in range(count):
            try:
                child = node.getChildAtIndex(index)
            except Exception:
                continue
            if child is not None:
                walk(child)
    walk(root)
    return found


def find_one(root, role=None, name=None, timeout=20.0, showing=None):
    """Waits for a descendant with the given role name and/or accessible name."""
    def predicate(node):
        if role is not None and node.getRoleName() != role:
            return False
        if name is not None and node.name != name:
            return False
        if showing is not None:
            states = node.getState()
            if states.contains(pyatspi.STATE_SHOWING) != showing:
                return False
        return True
    return wait_for(lambda: (find_all(root, predicate, limit=1) or [None])[0], timeout,
                    what=f"{role or 'widget'} named {name!r}")


def top_level(app, role, name, timeout=20.0):
    """A frame or dialog of the application, by its title."""
    def find():
        for index in range(app.childCount):
            child = app.getChildAtIndex(index)
            if child is not None and child.getRoleName() == role and child.name == name:
                return child
        return None
    return wait_for(find, timeout, what=f"{role} {name!r}")


def start_and_back_up_once(profile):
    """Starts the application with its one job and backs it up once with "Start":
    (process, application, main window, the job's Restore button, enabled)."""
    process, app = profile.start_application()
    frame = top_level(app, "frame", "MERIDOX 2.1.3")
    wait_for(lambda: is_showing(frame), what="main window shown")
    click(find_one(frame, role="push button", name="Start", showing=True))
    find_one(frame, role="push button", name="Stop", showing=True, timeout=30)
    restore_button = find_one(frame, role="push button", name="Restore", showing=True)
    find_one(frame, role="push button", name="Start", showing=True, timeout=180)
    wait_for(lambda: is_enabled(restore_button), what="the Restore button enabled after the backup")
    return process, app, frame, restore_button


def is_showing(accessible):
    states = accessible.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def texts(root):
    """The names and text contents of every descendant, for looking for a message."""
    result = []
    for node in find_all(root, lambda n: True):
        if node.name:
            result.append(node.name)
        try:
            text = node.queryText()
            result.append(text.getText(0, text.characterCount))
        except Exception:
            pass
    return result


def find_shown_window(app, roles, title):
    """A top-level window of the application on screen, by role(s) and title, or None.
    Windows that close while they are looked at are skipped."""
    if isinstance(roles, str):
        roles = (roles,)
    try:
        count = app.childCount
    except Exception:
        return None
    for index in range(count):
        try:
            child = app.getChildAtIndex(index)
            if child is not None and child.getRoleName() in roles and child.name == title and is_showing(child):
                return child
        except Exception:
            continue
    return None


def shown_window(app, roles, title, timeout=30.0):
    return wait_for(lambda: find_shown_window(app, roles, title), timeout, what=f"the window {title!r} shown")


def table(root, name="Files"):
    """The first table under root with this accessible name (by default the restore
    dialog's file tree, not its list "Versions"). GTK reads a tree list as a "tree table"
    or a "table", by when it met its model."""
    return wait_for(lambda: next(iter(find_all(
        root, lambda n: n.getRoleName() in ("tree table", "table") and (n.name or "") == name, limit=1)), None),
        what=f"a table named {name!r}")


def find_cell(root, name):
    """The first table cell under root with this name, or None."""
    return next(iter(find_all(root, lambda n: n.getRoleName() == "table cell" and n.name == name, limit=1)), None)


def cell_named(root, name):
    return wait_for(lambda: find_cell(root, name), what=f"the cell {name!r}")


def _row_cell(cell):
    # A column of icon and text reads as a cell holding two cells; its row is the outer one's.
    parent = cell.parent
    return parent if parent is not None and parent.getRoleName() == "table cell" else cell


def select_rows(table, names):
    """Selects the rows that have a cell with one of the names (the table allows several)."""
    table.querySelection().clearSelection()
    rows = table.queryTable()

    def row(name):
        return rows.getRowAtIndex(_row_cell(cell_named(table, name)).getIndexInParent())
    for name in names:
        rows.addRowSelection(row(name))
    wait_for(lambda: all(rows.isRowSelected(row(n)) for n in names), what=f"rows {names} selected")


def text_of(accessible):
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def chosen(combo_box):
    """The entry chosen in a drop-down list (its name is its label's, not the entry)."""
    try:
        entry = combo_box.querySelection().getSelectedChild(0)
    except Exception:
        return None
    return entry.name if entry is not None else None


def is_focused(accessible):
    return accessible.getState().contains(pyatspi.STATE_FOCUSED)


def is_enabled(accessible):
    return accessible.getState().contains(pyatspi.STATE_SENSITIVE)


def mouse_click(accessible, button=1):
    """A real click at the middle of the widget. Buttons and menu entries that open a
    modal window are clicked this way: an accessibility action would wait for the
    window to close."""
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2),
                    "click", str(button)], check=True)


def refused_sign_in(app, pid, continue_button):
    """Presses the sign-in dialog's Continue for a sign-in the service refuses: the
    "MERIDOX Error" box says so and is closed with OK."""
    mouse_click(continue_button)
    # GTK names message boxes by kind ("Error"); the caption is the window title.
    box = shown_window(app, ("alert", "dialog"), "Error")
    wait_for(lambda: "Invalid username or password" in texts(box), what="the refusal text")
    if "MERIDOX Error" not in window_titles(pid):
        raise AssertionError(f"the error box's title is not \"MERIDOX Error\": {window_titles(pid)}")
    mouse_click(find_one(box, role="push button", name="OK"))
    wait_for(lambda: "MERIDOX Error" not in window_titles(pid), what="the error box closed")


def click(button):
    button.queryAction().doAction(0)


def set_text(field, value):
    field.queryEditableText().setTextContents(value)


def window_titles(pid, only_visible=False):
    """Titles of the process's X windows (what the window manager shows)."""
    command = ["xdotool", "search"] + (["--onlyvisible"] if only_visible else []) + ["--pid", str(pid)]
    ids = subprocess.run(command, capture_output=True, text=True).stdout.split()
    titles = []
    for wid in ids:
        name = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True).stdout.strip()
        if name:
            titles.append(name)
    return titles


def visible_window_titles(pid):
    return window_titles(pid, only_visible=True)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=False)


def output_folder():
    """Where a suite leaves what a person may want to look at afterwards (screenshots):
    $MERIDOX_E2E_OUTPUT, set by the build to <build>/e2e-output."""
    folder = os.environ.get("MERIDOX_E2E_OUTPUT") or os.path.join(BUILD_DIR, "e2e-output")
    os.makedirs(folder, exist_ok=True)
    return folder


def find_window_id(pid, title):
    """The X window of the process with exactly this title that is on screen, or None."""
    # --all: without it xdotool takes a window that meets any one condition, here any
    # window of the process.
    ids = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name",
                          "^" + re.escape(title) + "$"], capture_output=True, text=True).stdout.split()
    return ids[-1] if ids else None


def window_id(pid, title):
    return wait_for(lambda: find_window_id(pid, title), what=f"the window {title!r} on screen")


def press_keys(pid, title, *keys):
    """Key presses into one of the process's windows, given focus first."""
    window = window_id(pid, title)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def type_text(pid, title, text):
    window = window_id(pid, title)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)


def choose_folder(app, pid, title, path):
    """Answers the desktop's folder chooser as a user who types the path: the location
    field (Ctrl+L), the path, no completion, Enter."""
    chooser = shown_window(app, ("file chooser", "dialog"), title)
    press_keys(pid, title, "ctrl+l")
    type_text(pid, title, path)
    # The field may complete the path with a folder inside it; the completion is
    # selected text, which Delete takes away.
    press_keys(pid, title, "Delete")
    wait_for(lambda: any(text_of(t) == path for t in find_all(chooser, lambda n: n.getRoleName() == "text")),
             what=f"{path} in the location field")
    press_keys(pid, title, "Return")
    wait_for(lambda: title not in visible_window_titles(pid), what=f"the chooser {title!r} closed")


def send_close_request(window):
    """What a window manager sends when the close box is pressed: WM_DELETE_WINDOW."""
    from Xlib import X, display, protocol
    connection = display.Display()
    try:
        target = connection.create_resource_object("window", int(window))
        event = protocol.event.ClientMessage(
            window=target, client_type=connection.intern_atom("WM_PROTOCOLS"),
            data=(32, [connection.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        target.send_event(event, event_mask=X.NoEventMask)
        # A round trip, not just a flush: the X server drops what a client sent last
        # when it sees the connection hang up before it has read it, which a busy server
        # does often enough. A window manager keeps its connection; this one is closed
        # at once, so it waits until the server has passed the event on.
        connection.sync()
    finally:
        connection.close()


def secret_lookup(account):
    """The keyring's secret for one of the application's accounts, or None."""
    result = subprocess.run(["secret-tool", "lookup", "service", "tessellor", "account", account],
                            capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else None


def secret_clear(account):
    subprocess.run(["secret-tool", "clear", "service", "tessellor", "account", account], check=False)


def screenshot_window(pid, title, name):
    """A picture of one of the process's windows, by title, as <output folder>/<name>.png.
    Returns the file's path."""
    window = window_id(pid, title)
    path = os.path.join(output_folder(), name + ".png")
    # Taken after the window has drawn: the picture should show what the user saw.
    time.sleep(0.3)
    subprocess.run(["import", "-window", window, path], check=True, capture_output=True)
    return path


def save_as(app, pid, title, path):
    """Answers the desktop's save chooser as a user who types the whole path into its
    name field (which starts with a proposed name, selected) and presses Enter."""
    chooser = shown_window(app, ("file chooser", "dialog"), title)
    press_keys(pid, title, "ctrl+a")
    type_text(pid, title, path)
    wait_for(lambda: any(text_of(t) == path for t in find_all(chooser, lambda n: n.getRoleName() == "text")),
             what=f"{path} in the name field")
    press_keys(pid, title, "Return")
    wait_for(lambda: title not in visible_window_titles(pid), what=f"the chooser {title!r} closed")


def message_box(app, containing, timeout=60.0):
    """A message box of the application on screen whose texts include `containing`.
    GTK names message boxes by their kind ("Question", "Error"), not by their title."""
    def find():
        try:
            count = app.childCount
        except Exception:
            return None
        for index in range(count):
            try:
                child = app.getChildAtIndex(index)
                if child is not None and child.getRoleName() in ("alert", "dialog") and is_showing(child) and \
                        any(containing in text for text in texts(child)):
                    return child
            except Exception:
                continue
        return None
    return wait_for(find, timeout, what=f"a message box saying {containing!r}")


def answer_box(app, containing, button, timeout=60.0):
    """Presses a button of the message box that says `containing` and waits for it to go;
    returns everything the box said."""
    box = message_box(app, containing, timeout)
    said = texts(box)
    mouse_click(find_one(box, role="push button", name=button))
    wait_for(lambda: not is_showing(box), what=f"the box saying {containing!r} closed")
    return said
