"""The real application through its tray icon: the About dialog with its change of user,
a hidden start brought back by "Open", quitting, and starting at login.

A system tray (trayer) runs on the test display for the whole module, the stand-in
account service answers over HTTPS and the stand-in engine lies in the build's resources.
The icon's menu is opened with a real right click and its entries are clicked with the
mouse: an entry that opens a modal dialog would hold an accessibility action until the
dialog closed.
"""

import os
import subprocess
import unittest

import pyatspi

import app_session as s
import standin_services
from tray_host import TrayHost

MAIN_TITLE = "MERIDOX 2.1.3"
FREQUENCIES = ["every 30 minutes", "every hour", "every 2 hours", "every 3 hours", "every 4 hours",
               "every 6 hours", "every 12 hours", "daily"]
# Two service accounts that differ in the shortest backup interval they allow.
ACCOUNTS = {"anna": ("anna's pass", 3600), "bert": ("bert's pass", 7200)}
# GTK reads the application's dialogs as "frame"s (they are plain windows with the
# dialog hint), whether they have a parent window or not.
DIALOG_ROLES = ("dialog", "frame")
ABOUT_TEXTS = ["This is a cloud backup tool built by MERIDOX that supports client-side encryption and "
               "deduplication.", "Please visit ", " for more information."]


def shown_texts(window):
    """The window's texts with the line breaks of wrapping (and every run of white
    space) read as one blank."""
    return [" ".join(text.split()) for text in s.texts(window)]


def visible_windows(pid):
    return {int(w) for w in subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                           capture_output=True, text=True).stdout.split()}


class TrayTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Class contexts are left even when a later step of this set-up fails.
        cls.tray = cls.enterClassContext(TrayHost())
        storage = cls.enterClassContext(standin_services.temporary_folder("meridox-tray."))
        cls.service = cls.enterClassContext(standin_services.account_service(
            [dict(user=user, password=password, storage=os.path.join(storage, user), quota=10**9, frequency=frequency)
             for user, (password, frequency) in ACCOUNTS.items()]))

    def setUp(self):
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()

    def start(self, preferences, user="anna"):
        self.profile.write_preferences(preferences)
        self.profile.store_sign_in(self.service, user, ACCOUNTS[user][0])
        process, app = self.profile.start_application()
        return process, app

    def choose_from_tray(self, process, app, entry):
        """Opens the tray icon's menu with a right click and clicks one of its entries."""
        self.tray.right_click(self.tray.wait_for_icon(process.pid))
        item = s.find_one(app, role="menu item", name=entry, showing=True)
        s.mouse_click(item)
        s.wait_for(lambda: not s.find_all(app, lambda n: n.getRoleName() == "menu item" and n.name == entry
                                          and n.getState().contains(pyatspi.STATE_SHOWING), limit=1),
                   what="the tray menu closed")

    def assert_only_the_icon_shows(self, process):
        # The icon comes only after start-up has built the main window and decided
        # whether to show it, so by then a window that was going to show would be mapped.
        icon = self.tray.wait_for_icon(process.pid)
        self.assertEqual(visible_windows(process.pid), {icon.window})
        self.assertNotIn(MAIN_TITLE, s.visible_window_titles(process.pid))

    def stored_state(self):
        return self.profile.read_preferences(), s.secret_lookup("Login")

    def frequency_choice(self, frame, page_name):
        """(entries, selected entry) of a job page's frequency drop-down."""
        page = s.find_one(frame, role="panel", name=page_name)

        def read():
            for choice in s.find_all(page, lambda n: n.getRoleName() == "combo box"):
                entries = [i.name for i in s.find_all(choice, lambda n: n.getRoleName() == "menu item")]
                if "daily" in entries:
                    return entries, s.chosen(choice)
            return None
        return s.wait_for(read, what=f"the frequency choice of the page {page_name!r}")

    def assert_frequency_choice(self, frame, page_name, expected):
        # The pages are refilled right after the sign-in dialog closes: allow for that.
        try:
            s.wait_for(lambda: self.frequency_choice(frame, page_name) == expected, timeout=10.0,
                       what=f"the frequency choice of {page_name!r}")
        except AssertionError:
            pass
        self.assertEqual(self.frequency_choice(frame, page_name), expected)

    def open_about(self, process, app):
        self.choose_from_tray(process, app, "About")
        return s.shown_window(app, DIALOG_ROLES, "About MERIDOX")

    def sign_in_dialog(self, app):
        dialog = s.shown_window(app, DIALOG_ROLES, "MERIDOX Login")
        return (dialog, s.find_one(dialog, role="text"), s.find_one(dialog, role="password text"),
                s.find_one(dialog, role="push button", name="Continue"))

    def test_about_and_change_of_user_limit_the_job_intervals(self):
        folder = os.path.join(self.profile.root, "documents")
        os.makedirs(folder)
        process, app = self.start({
            "Jobs": "1 2",
            "Job1.Name": "Daily", "Job1.Repository": folder, "Job1.IsScheduled": "0",
            "Job1.ScheduleInterval": "86400", "Job1.ScheduleDays": "127",
            "Job2.Name": "Hourly", "Job2.Repository": folder, "Job2.IsScheduled": "0",
            "Job2.ScheduleInterval": "3600", "Job2.ScheduleDays": "127"})
        frame = s.top_level(app, "frame", MAIN_TITLE)
        s.wait_for(lambda: s.is_showing(frame), what="the main window shown")
        # Anna's service allows hourly backups: each page offers "every hour" and longer.
        self.assert_frequency_choice(frame, "Daily", (FREQUENCIES[1:], "daily"))
        # A job's page is built when its tab is first shown: Ctrl+PageDown brings "Hourly"
        # forward, Ctrl+PageUp (pressed with the focus inside that page) "Daily" back.
        s.press_keys(process.pid, MAIN_TITLE, "ctrl+Next")
        s.find_one(frame, role="panel", name="Hourly", showing=True)
        self.assert_frequency_choice(frame, "Hourly", (FREQUENCIES[1:], "every hour"))
        s.press_keys(process.pid, MAIN_TITLE, "ctrl+Prior")
        s.find_one(frame, role="panel", name="Daily", showing=True)
        before = self.stored_state()
        self.assertEqual((before[0]["Username"], before[1]), ("anna", "anna's pass"))

        # Closed to the tray; "About" brings the main window back with the dialog over it.
        s.send_close_request(s.wait_for(lambda: s.find_window_id(process.pid, MAIN_TITLE), what="the main window's X window"))
        s.wait_for(lambda: not s.is_showing(frame), what="the main window hidden")
        about = self.open_about(process, app)
        self.assertTrue(s.is_showing(frame))
        for text in ABOUT_TEXTS + ["You're currently logged in as anna."]:
            self.assertIn(" ".join(text.split()), shown_texts(about))
        s.find_one(about, role="push button", name="Change user")
        s.screenshot_window(process.pid, "About MERIDOX", "about-dialog")

        # "Continue" changes nothing.
        s.click(s.find_one(about, role="push button", name="Continue"))
        s.wait_for(lambda: not s.find_shown_window(app, DIALOG_ROLES, "About MERIDOX"), what="the About dialog closed")
        self.assertNotIn("MERIDOX Login", s.window_titles(process.pid))
        self.assertEqual(self.stored_state(), before)
        self.assert_frequency_choice(frame, "Daily", (FREQUENCIES[1:], "daily"))

        # "Change user": the sign-in dialog, filled with the current account.
        s.mouse_click(s.find_one(self.open_about(process, app), role="push button", name="Change user"))
        dialog, user, password, proceed = self.sign_in_dialog(app)
        s.wait_for(lambda: not s.find_shown_window(app, DIALOG_ROLES, "About MERIDOX"), what="the About dialog closed")
        self.assertEqual(s.text_of(user), "anna")

        # A wrong password: the error box; the dialog stays and anna stays signed in.
        s.set_text(user, "bert")
        s.set_text(password, "not bert's pass")
        s.refused_sign_in(app, process.pid, proceed)
        self.assertTrue(s.is_showing(dialog))
        self.assertEqual(s.text_of(user), "bert")
        self.assertEqual(self.stored_state(), before)

        # Bert's password: the dialog closes and bert is the stored sign-in.
        s.set_text(password, "bert's pass")
        s.mouse_click(proceed)
        s.wait_for(lambda: "MERIDOX Login" not in s.window_titles(process.pid), what="the sign-in dialog closed")
        preferences, login = self.stored_state()
        self.assertEqual((preferences["Username"], login), ("bert", "bert's pass"))

        # Bert's service allows every 2 hours at the most: both pages offer that and
        # longer. The daily job was shortened to 2 hours; the hourly one, whose interval
        # is no longer offered, shows the first entry.
        self.assert_frequency_choice(frame, "Daily", (FREQUENCIES[2:], "every 2 hours"))
        self.assert_frequency_choice(frame, "Hourly", (FREQUENCIES[2:], "every 2 hours"))
        # Stored at once: a quit right now keeps the shortened interval. The hourly job
        # is not longer than bert's limit and keeps its interval.
        s.wait_for(lambda: self.profile.read_preferences().get("Job1.ScheduleInterval") == "7200",
                   what="the daily job's shortened interval stored")
        preferences = self.profile.read_preferences()
        self.assertEqual(preferences["Job2.ScheduleInterval"], "3600")
        page = s.find_one(frame, role="panel", name="Daily")
        s.click(s.find_one(page, role="check box", name="Schedule to run at specific times"))
        s.wait_for(lambda: self.profile.read_preferences().get("Job1.IsScheduled") == "1",
                   what="the daily job's page saved")
        preferences = self.profile.read_preferences()
        self.assertEqual((preferences["Job1.IsScheduled"], preferences["Job1.ScheduleInterval"],
                          preferences["Job2.ScheduleInterval"]), ("1", "7200", "3600"))

        # About now names bert; "Change user" then "Cancel" keeps him.
        about = self.open_about(process, app)
        self.assertIn("You're currently logged in as bert.", shown_texts(about))
        s.mouse_click(s.find_one(about, role="push button", name="Change user"))
        dialog, user, password, proceed = self.sign_in_dialog(app)
        self.assertEqual(s.text_of(user), "bert")
        s.mouse_click(s.find_one(dialog, role="push button", name="Cancel"))
        s.wait_for(lambda: "MERIDOX Login" not in s.window_titles(process.pid), what="the sign-in dialog closed")
        preferences, login = self.stored_state()
        self.assertEqual((preferences["Username"], login), ("bert", "bert's pass"))
        about = self.open_about(process, app)
        self.assertIn("You're currently logged in as bert.", shown_texts(about))
        s.click(s.find_one(about, role="push button", name="Continue"))
        s.wait_for(lambda: not s.find_shown_window(app, DIALOG_ROLES, "About MERIDOX"), what="the About dialog closed")
        self.assert_frequency_choice(frame, "Hourly", (FREQUENCIES[2:], "every 2 hours"))
        self.assertIsNone(process.poll())

    def test_hidden_start_sits_in_the_tray_until_opened(self):
        process, app = self.start({"HideOnStart": "1"})
        self.assert_only_the_icon_shows(process)

        self.choose_from_tray(process, app, "Open")
        frame = s.top_level(app, "frame", MAIN_TITLE)
        s.wait_for(lambda: s.is_showing(frame), what="the main window shown")
        self.assertIn(MAIN_TITLE, s.visible_window_titles(process.pid))

        # Closed, it goes back to the tray, and "Open" brings it again.
        s.send_close_request(s.find_window_id(process.pid, MAIN_TITLE))
        s.wait_for(lambda: not s.is_showing(frame), what="the main window hidden")
        self.assert_only_the_icon_shows(process)
        self.choose_from_tray(process, app, "Open")
        s.wait_for(lambda: s.is_showing(frame), what="the main window shown again")
        self.assertIsNone(process.poll())

    def test_quit_ends_the_application_and_keeps_what_is_stored(self):
        for hidden in ("0", "1"):
            with self.subTest(HideOnStart=hidden):
                process, app = self.start({"HideOnStart": hidden, "Jobs": "1", "Job1.Name": "Kept",
                                           "Job1.ScheduleInterval": "43200"})
                if hidden == "1":
                    self.assert_only_the_icon_shows(process)
                else:
                    frame = s.top_level(app, "frame", MAIN_TITLE)
                    s.wait_for(lambda: s.is_showing(frame), what="the main window shown")
                with open(self.profile.preferences_path, "rb") as f:
                    preferences = f.read()

                self.tray.right_click(self.tray.wait_for_icon(process.pid))
                s.mouse_click(s.find_one(app, role="menu item", name="Quit", showing=True))
                self.assertEqual(process.wait(30), 0)
                with open(self.profile.preferences_path, "rb") as f:
                    self.assertEqual(f.read(), preferences)
                self.assertEqual(s.secret_lookup("Login"), "anna's pass")

    def test_the_tray_menu_works_while_a_dialog_is_open(self):
        process, app = self.start({"Jobs": "1", "Job1.Name": "Kept"})
        frame = s.top_level(app, "frame", MAIN_TITLE)
        s.wait_for(lambda: s.is_showing(frame), what="the main window shown")
        about = self.open_about(process, app)

        # "Add a job" answers while the dialog holds the window; the dialog stays.
        self.choose_from_tray(process, app, "Add a job")
        s.wait_for(lambda: self.profile.read_preferences().get("Jobs", "").split() == ["1", "2"], what="the job added")
        self.assertTrue(s.is_showing(about))

        # "Quit" ends the dialog, then the application, cleanly.
        self.tray.right_click(self.tray.wait_for_icon(process.pid))
        s.mouse_click(s.find_one(app, role="menu item", name="Quit", showing=True))
        self.assertEqual(process.wait(30), 0)
        self.assertEqual(s.secret_lookup("Login"), "anna's pass")

    def test_start_at_login_adds_and_removes_the_autostart_entry(self):
        process, app = self.start({"HideOnStart": "1"})
        entry = os.path.join(self.profile.config, "autostart", "meridox.desktop")

        def login_entry():
            self.tray.right_click(self.tray.wait_for_icon(process.pid))
            return s.find_one(app, role="check menu item", name="Start at login", showing=True)

        item = login_entry()
        self.assertFalse(item.getState().contains(pyatspi.STATE_CHECKED))
        s.mouse_click(item)
        s.wait_for(lambda: os.path.exists(entry), what="the autostart entry")
        with open(entry, encoding="utf-8") as f:
            self.assertIn(f'\nExec="{os.path.realpath(s.APP)}"\n', f.read())

        # The menu is built anew and shows the entry ticked; unticking removes the file.
        item = login_entry()
        self.assertTrue(item.getState().contains(pyatspi.STATE_CHECKED))
        s.mouse_click(item)
        s.wait_for(lambda: not os.path.exists(entry), what="the autostart entry removed")
        self.assert_only_the_icon_shows(process)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
