"""The main window of the real application, read through the accessibility tree."""

import contextlib
import shutil
import subprocess
import tempfile
import unittest

import pyatspi

import app_session as s
import standin_services

ENGINE = 'echo "NAME: tessellor"; echo "VERSION:"; echo "2.1.3"'
STARTUP_LINE = "MERIDOX GUI 2.1.3 build 9403cd"


def store_sign_in(profile, service, user, password):
    """A sign-in that the stand-in service accepts, stored as the application keeps it:
    "Username" in the preferences, "Login" in the test session's keyring. Returns the
    environment that points the application at the service."""
    values = profile.read_preferences()
    values["Username"] = user
    profile.write_preferences(values)
    subprocess.run(["secret-tool", "store", "--label=tessellor: Login", "service", "tessellor", "account", "Login"],
                   input=password.encode(), check=True)
    return {"MERIDOX_SERVICE_URL": service.url, "MERIDOX_CA_FILE": service.ca_file}


def frame_window_id(pid):
    """The X window of the main window (for keyboard input)."""
    def find():
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "^MERIDOX 2.1.3$"],
                             capture_output=True, text=True).stdout.split()
        return ids[0] if ids else None
    return s.wait_for(find, what="the main window's X window")


def press(window_id, keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True)


def showing_cells(frame):
    return [cell.name for cell in s.find_all(
        frame, lambda n: n.getRoleName() == "table cell" and n.getState().contains(pyatspi.STATE_SHOWING))]


class MainWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stack = contextlib.ExitStack()
        cls.storage = tempfile.mkdtemp(prefix="meridox-storage.")
        cls.stack.callback(shutil.rmtree, cls.storage, True)
        certs = cls.stack.enter_context(standin_services.certificates())
        cls.service = cls.stack.enter_context(standin_services.account_service(
            [dict(user="viewer", password="view pw", storage=cls.storage, quota=10**9)], certs))

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()

    def setUp(self):
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.service_env = store_sign_in(self.profile, self.service, "viewer", "view pw")
        self.profile.install_scripted_engine(ENGINE)

    def start(self):
        process = self.profile.start(extra_env=self.service_env)
        app = s.application(process.pid)
        frame = s.top_level(app, "frame", "MERIDOX 2.1.3")
        s.wait_for(lambda: s.is_showing(frame), what="main window shown")
        return process, frame

    def test_status_text_and_log_line_by_keyboard(self):
        process, frame = self.start()
        # The status bar reads as its message.
        s.find_one(frame, name="Ready")

        # The job's page is in front; the log view's rows are not on screen yet.
        self.assertNotIn(STARTUP_LINE, showing_cells(frame))
        window = frame_window_id(process.pid)
        press(window, "ctrl+Next")
        s.wait_for(lambda: STARTUP_LINE in showing_cells(frame), what="the start-up line in the log view")
        s.find_one(frame, role="push button", name="Copy to clipboard", showing=True)
        s.find_one(frame, name="Logs", showing=True)

        # And back round to the job's page.
        press(window, "ctrl+Prior")
        s.wait_for(lambda: STARTUP_LINE not in showing_cells(frame), what="the job page in front again")
        # The page reads as its tab: a first start's job has neither name nor folder.
        s.find_one(frame, name="new", showing=True)
        self.assertIsNone(process.poll())

    def test_second_start_brings_the_first_to_the_front_and_ends(self):
        first, frame = self.start()
        window = frame_window_id(first.pid)
        # Taken off the screen behind the application's back, as a desktop may do.
        subprocess.run(["xdotool", "windowunmap", "--sync", window], check=True)
        s.wait_for(lambda: "MERIDOX 2.1.3" not in s.visible_window_titles(first.pid), what="the window gone")

        second = self.profile.start(extra_env=self.service_env)
        self.assertEqual(second.wait(30), 0)
        s.wait_for(lambda: "MERIDOX 2.1.3" in s.visible_window_titles(first.pid), what="the window back")
        self.assertIsNone(first.poll(), "the first copy must keep running")


if __name__ == "__main__":
    unittest.main()
