"""The main window of the real application, read through the accessibility tree."""

import subprocess
import unittest

import pyatspi

import app_session as s
import standin_services

ENGINE = 'echo "NAME: tessellor"; echo "VERSION:"; echo "2.1.3"'
STARTUP_LINE = "MERIDOX GUI 2.1.3 build 9403cd"


def showing_cells(frame):
    return [cell.name for cell in s.find_all(
        frame, lambda n: n.getRoleName() == "table cell" and n.getState().contains(pyatspi.STATE_SHOWING))]


class MainWindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.storage = cls.enterClassContext(standin_services.temporary_folder("meridox-storage."))
        cls.service = cls.enterClassContext(standin_services.account_service(
            [dict(user="viewer", password="view pw", storage=cls.storage, quota=10**9)]))

    def setUp(self):
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.store_sign_in(self.service, "viewer", "view pw")
        self.profile.install_scripted_engine(ENGINE)

    def start(self):
        process, app = self.profile.start_application()
        frame = s.top_level(app, "frame", "MERIDOX 2.1.3")
        s.wait_for(lambda: s.is_showing(frame), what="main window shown")
        return process, frame

    def test_status_text_and_log_line_by_keyboard(self):
        process, frame = self.start()
        # The status bar reads as its message.
        s.find_one(frame, name="Ready")

        # The job's page is in front; the log view's rows are not on screen yet.
        self.assertNotIn(STARTUP_LINE, showing_cells(frame))
        s.press_keys(process.pid, "MERIDOX 2.1.3", "ctrl+Next")
        s.wait_for(lambda: STARTUP_LINE in showing_cells(frame), what="the start-up line in the log view")
        s.find_one(frame, role="push button", name="Copy to clipboard", showing=True)
        s.find_one(frame, name="Logs", showing=True)

        # And back round to the job's page.
        s.press_keys(process.pid, "MERIDOX 2.1.3", "ctrl+Prior")
        s.wait_for(lambda: STARTUP_LINE not in showing_cells(frame), what="the job page in front again")
        # The page reads as its tab: a first start's job has neither name nor folder.
        s.find_one(frame, name="new", showing=True)
        self.assertIsNone(process.poll())

    def test_second_start_brings_the_first_to_the_front_and_ends(self):
        first, frame = self.start()
        window = s.window_id(first.pid, "MERIDOX 2.1.3")
        # Taken off the screen behind the application's back, as a desktop may do.
        subprocess.run(["xdotool", "windowunmap", "--sync", window], check=True)
        s.wait_for(lambda: "MERIDOX 2.1.3" not in s.visible_window_titles(first.pid), what="the window gone")

        second = self.profile.start()
        self.assertEqual(second.wait(30), 0)
        s.wait_for(lambda: "MERIDOX 2.1.3" in s.visible_window_titles(first.pid), what="the window back")
        self.assertIsNone(first.poll(), "the first copy must keep running")

        # A second copy started with a link does the same, and the link is noted.
        subprocess.run(["xdotool", "windowunmap", "--sync", window], check=True)
        s.wait_for(lambda: "MERIDOX 2.1.3" not in s.visible_window_titles(first.pid), what="the window gone again")
        third = self.profile.start("meridox://restore?job=1")
        self.assertEqual(third.wait(30), 0)
        s.wait_for(lambda: "MERIDOX 2.1.3" in s.visible_window_titles(first.pid), what="the window back for the link")
        s.press_keys(first.pid, "MERIDOX 2.1.3", "ctrl+Next")
        s.wait_for(lambda: "url: meridox://restore?job=1" in showing_cells(frame), what="the link in the log view")


if __name__ == "__main__":
    unittest.main()
