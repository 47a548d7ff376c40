"""Start-up of the real application: single instance, engine probe, hidden start."""

import os
import time
import unittest

import app_session as s
import standin_services

GOOD_ENGINE = 'echo "NAME: tessellor"; echo "VERSION:"; echo "   2.1.3"'


class StartupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.storage = cls.enterClassContext(standin_services.temporary_folder("meridox-storage."))
        cls.service = cls.enterClassContext(standin_services.account_service(
            [dict(user="starter", password="start pw", storage=cls.storage, quota=10**9)]))

    def setUp(self):
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.store_sign_in(self.service, "starter", "start pw")

    def test_main_window_shows_and_a_second_copy_brings_it_back(self):
        self.profile.install_scripted_engine(GOOD_ENGINE)
        first = self.profile.start()
        app = s.application(first.pid)
        frame = s.top_level(app, "frame", "MERIDOX 2.1.3")
        s.wait_for(lambda: s.is_showing(frame), what="main window shown")

        second = self.profile.start()
        self.assertEqual(second.wait(30), 0)
        self.assertIsNone(first.poll(), "the first copy must keep running")

    def test_missing_engine_is_reported_and_ends_the_application(self):
        process = self.profile.start()
        app = s.application(process.pid)
        engine = self.profile.resources + "/" + s.ENGINE_NAME
        expected = f'The MERIDOX command line program ("{engine}") is not found: -1'
        # GTK names its message boxes by kind ("Error"); the caption is the window title.
        box = s.top_level(app, "alert", "Error")
        s.wait_for(lambda: expected in s.texts(box), what="the error text")
        self.assertIn("Command Line Error", s.window_titles(process.pid))
        s.click(s.find_one(box, role="push button", name="OK"))
        self.assertEqual(process.wait(30), 1)

    def test_hide_on_start_keeps_the_window_hidden(self):
        self.profile.install_scripted_engine(GOOD_ENGINE)
        values = self.profile.read_preferences()
        values["HideOnStart"] = "1"
        self.profile.write_preferences(values)
        process = self.profile.start()
        # Up and listening for other copies, yet no window shown for a while.
        socket = os.path.join(self.profile.runtime, "meridox", "instance.sock")
        s.wait_for(lambda: os.path.exists(socket), what="the running copy")
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            self.assertEqual(s.visible_window_titles(process.pid), [])
            self.assertIsNone(process.poll())
            time.sleep(0.2)
        # Asking it to come forward shows the main window.
        self.assertEqual(self.profile.start().wait(30), 0)
        app = s.application(process.pid)
        frame = s.top_level(app, "frame", "MERIDOX 2.1.3")
        s.wait_for(lambda: s.is_showing(frame), what="main window shown on request")


if __name__ == "__main__":
    unittest.main()
