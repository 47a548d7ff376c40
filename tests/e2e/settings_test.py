"""The real application keeps what the user sets and says when it cannot: page edits
survive quitting without "Start", the rate limit takes digits only, a preferences file
that cannot be read is kept aside and the user told, and a preferences file that cannot
be written shows the error box and a log row.

A system tray (trayer) runs on the test display for the module, the stand-in account
service answers over HTTPS and the stand-in engine lies in the build's resources.
"""

import os
import stat
import subprocess
import unittest

import pyatspi

import app_session as s
import standin_services
from tray_host import TrayHost

MAIN_TITLE = "MERIDOX 2.1.3"
USER, PASSWORD = "keeper", "keeper's pass"
SCHEDULE_BOX = "Schedule to run at specific times"
FAILED_TO_SAVE = "Failed to save the settings: "


def log_view_rows(frame):
    logs = s.find_one(frame, role="panel", name="Logs")
    return [c.name for c in s.find_all(logs, lambda n: n.getRoleName() == "table cell")]


def field_showing(frame, text):
    """The enabled, shown text field of the main window that holds `text`, or None."""
    fields = s.find_all(frame, lambda n: n.getRoleName() == "text" and s.is_showing(n) and s.is_enabled(n))
    return next((f for f in fields if s.text_of(f) == text), None)


def field_texts(frame):
    return [s.text_of(t) for t in s.find_all(frame, lambda n: n.getRoleName() == "text")]


class SettingsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tray = cls.enterClassContext(TrayHost())
        storage = cls.enterClassContext(standin_services.temporary_folder("meridox-settings."))
        cls.service = cls.enterClassContext(standin_services.account_service(
            [dict(user=USER, password=PASSWORD, storage=storage, quota=10**9, frequency=1800, prune_days=45)]))

    def setUp(self):
        s.secret_clear("Login")
        self.addCleanup(s.secret_clear, "Login")
        self.new_profile()

    def new_profile(self):
        """A fresh profile with two folders to back up; its processes end with the test."""
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()
        self.first = os.path.join(self.profile.home, "Documents")
        self.second = os.path.join(self.profile.home, "Pictures")
        for folder in (self.first, self.second):
            os.makedirs(folder)

    def start(self, preferences=None):
        """Starts the application signed in; with `preferences`, on those, else on what the
        previous run left."""
        if preferences is not None:
            self.profile.write_preferences(preferences)
            self.profile.store_sign_in(self.service, USER, PASSWORD)
        process, app = self.profile.start_application()
        frame = s.top_level(app, "frame", MAIN_TITLE)
        s.wait_for(lambda: s.is_showing(frame), what="the main window shown")
        return process, app, frame

    def one_job(self, **fields):
        values = {"Jobs": " 1", "Job1.Repository": self.first, "Job1.IsScheduled": "0", "Job1.RateLimit": "777",
                  "Job1.ScheduleTime": "0", "Job1.ScheduleInterval": "3600", "Job1.ScheduleDays": "127"}
        values.update({"Job1." + key: value for key, value in fields.items()})
        return values

    def type_into(self, pid, field, keys):
        """Keys typed into a text field as the user types them, over its whole text."""
        s.mouse_click(field)
        s.wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), what="the field focused")
        s.press_keys(pid, MAIN_TITLE, "ctrl+a")
        s.type_text(pid, MAIN_TITLE, keys)

    def edit_the_page(self, process, app, frame):
        """Another folder, a schedule every 2 hours and a rate limit of 250, without Start;
        letters typed into the rate limit are refused."""
        pid = process.pid
        s.mouse_click(s.find_one(frame, role="push button",
                                 name="Select the repository (the directory to be backed up)"))
        setup = s.shown_window(app, ("dialog", "frame"), "Repository Setup")
        s.mouse_click(s.find_one(setup, role="push button", name="Choose..."))
        s.choose_folder(app, pid, "Choose the repository to be backed up", self.second)
        s.find_one(setup, role="label", name=self.second)
        s.mouse_click(s.find_one(setup, role="push button", name="Save"))
        s.wait_for(lambda: "Repository Setup" not in s.visible_window_titles(pid), what="the setup dialog closed")
        s.wait_for(lambda: self.second in field_texts(frame), what="the new folder on the page")

        s.click(s.find_one(frame, role="check box", name=SCHEDULE_BOX, showing=True))
        frequency = s.wait_for(lambda: next((c for c in s.find_all(frame, lambda n: n.getRoleName() == "combo box")
                                             if c.name == "Frequency" and s.is_enabled(c)), None),
                               what="the frequency choice enabled")
        self.assertEqual(s.chosen(frequency), "every hour")
        offered = [item.name for item in s.find_all(frequency, lambda n: n.getRoleName() == "menu item")]
        frequency.querySelection().selectChild(offered.index("every 2 hours"))
        s.wait_for(lambda: s.chosen(frequency) == "every 2 hours", what="every 2 hours chosen")

        rate_limit = s.wait_for(lambda: field_showing(frame, "777"), what="the rate limit field")
        self.type_into(pid, rate_limit, "fast")
        s.wait_for(lambda: s.text_of(rate_limit) == "777", what="the letters refused")
        self.type_into(pid, rate_limit, "2x5k0")
        s.wait_for(lambda: s.text_of(rate_limit) == "250", what="the digits taken, the letters not")

    def expected_job(self):
        return {"Job1.Repository": self.second, "Job1.RateLimit": "250", "Job1.ScheduleInterval": "7200",
                "Job1.IsScheduled": "1"}

    def stored_job(self):
        stored = self.profile.read_preferences()
        return {key: stored.get(key) for key in self.expected_job()}

    def test_page_edits_are_kept_without_start(self):
        for ending in ("quit from the tray at once", "ended once stored"):
            with self.subTest(ending):
                self.new_profile()
                process, app, frame = self.start(self.one_job())
                self.edit_the_page(process, app, frame)
                # Start was never pressed.
                s.find_one(frame, role="push button", name="Start", showing=True)
                if ending == "quit from the tray at once":
                    self.tray.right_click(self.tray.wait_for_icon(process.pid))
                    s.mouse_click(s.find_one(app, role="menu item", name="Quit", showing=True))
                    self.assertEqual(process.wait(30), 0)
                    self.assertEqual(self.stored_job(), self.expected_job())
                else:
                    # Stored as made: nothing is left for an orderly end to do.
                    s.wait_for(lambda: self.stored_job() == self.expected_job(), what="the edits stored")
                    process.terminate()
                    process.wait(30)

                # The next start shows them; the job starts on its schedule.
                process, app, frame = self.start()
                s.wait_for(lambda: {self.second, "250"} <= set(field_texts(frame)), what="the folder and rate limit")
                frequency = s.find_one(frame, role="combo box", name="Frequency")
                s.wait_for(lambda: s.chosen(frequency) == "every 2 hours", what="every 2 hours shown")
                box = s.find_one(frame, role="check box", name=SCHEDULE_BOX)
                self.assertTrue(box.getState().contains(pyatspi.STATE_CHECKED))
                s.find_one(frame, role="push button", name="Stop", showing=True)
                process.terminate()
                process.wait(30)

    def test_a_corrupt_preferences_file_is_kept_aside_and_the_user_told(self):
        corrupt = ("Username=" + USER + "\nJobs= 1 2\nJob1.Repository=" + self.first + "\n"
                   "Job2.Repository=" + self.second + "\n\x00\x00 half-written block\n")
        self.profile.store_sign_in(self.service, USER, PASSWORD)
        with open(self.profile.preferences_path, "w", encoding="utf-8") as f:
            f.write(corrupt)
        process, app = self.profile.start_application()
        pid = process.pid

        # The user name was in the file: the sign-in asks for it again.
        dialog = s.shown_window(app, ("dialog", "frame"), "MERIDOX Login")
        s.set_text(s.find_one(dialog, role="text"), USER)
        s.set_text(s.find_one(dialog, role="password text"), PASSWORD)
        s.mouse_click(s.find_one(dialog, role="push button", name="Continue"))
        frame = s.top_level(app, "frame", MAIN_TITLE)
        s.wait_for(lambda: s.is_showing(frame), what="the main window shown")

        # Then the box says which file it was and where it is kept.
        box = s.shown_window(app, ("alert", "dialog"), "Error")
        told = s.wait_for(lambda: next((t for t in s.texts(box) if t.startswith("The preferences file ")), None),
                          what="the text of the box")
        path = self.profile.preferences_path
        self.assertTrue(told.startswith(f"The preferences file {path} could not be read; it was kept as {path}.corrupt-"),
                        told)
        self.assertIn("MERIDOX Error", s.window_titles(pid))
        s.mouse_click(s.find_one(box, role="push button", name="OK"))
        s.wait_for(lambda: "MERIDOX Error" not in s.window_titles(pid), what="the box closed")
        aside = told.split(" kept as ", 1)[1].split(" and default settings", 1)[0]
        with open(aside, encoding="utf-8") as f:
            self.assertEqual(f.read(), corrupt)
        # The new file is a fresh start beside it, not written over it.
        self.assertNotIn(self.second, self.profile.read_preferences().values())
        self.assertEqual(self.profile.read_preferences().get("Jobs", "").split(), ["1"])

        s.press_keys(pid, MAIN_TITLE, "ctrl+Next")
        s.wait_for(lambda: told in log_view_rows(frame), what="the log row")
        self.assertIsNone(process.poll())

    def test_a_preferences_file_that_cannot_be_written_is_told_once(self):
        process, app, frame = self.start(self.one_job())
        pid = process.pid
        path = self.profile.preferences_path
        with open(path, "rb") as f:
            before = f.read()
        os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)  # the user made it read-only
        self.addCleanup(os.chmod, path, stat.S_IRUSR | stat.S_IWUSR)

        rate_limit = s.wait_for(lambda: field_showing(frame, "777"), what="the rate limit field")
        self.type_into(pid, rate_limit, "64")
        box = s.shown_window(app, ("alert", "dialog"), "Error")
        failure = f"{FAILED_TO_SAVE}{path}: the file is read-only"
        s.wait_for(lambda: failure in s.texts(box), what="the failure in the box")
        self.assertIn("MERIDOX Error", s.window_titles(pid))
        s.mouse_click(s.find_one(box, role="push button", name="OK"))
        s.wait_for(lambda: "MERIDOX Error" not in s.window_titles(pid), what="the box closed")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)

        # Another edit while the file stays read-only: no second box.
        self.type_into(pid, rate_limit, "65")
        # Writable again: the next edit is stored, and whatever the failed ones would have
        # shown has come before it.
        os.chmod(path, stat.S_IRUSR | stat.S_IWUSR)
        self.type_into(pid, rate_limit, "66")
        s.wait_for(lambda: self.profile.read_preferences().get("Job1.RateLimit") == "66", what="the edit stored")
        self.assertNotIn("MERIDOX Error", s.window_titles(pid))

        s.press_keys(pid, MAIN_TITLE, "ctrl+Next")
        rows = s.wait_for(lambda: log_view_rows(frame) if f"The settings are saved again to {path}." in
                          log_view_rows(frame) else None, what="the log rows")
        self.assertEqual([r for r in rows if r.startswith(FAILED_TO_SAVE)], [failure])
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
