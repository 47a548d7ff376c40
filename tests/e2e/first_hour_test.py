"""A new user's first hour with the real application, from the first start on an empty
profile to getting a lost file back, against the stand-in engine, account service and a
real SMTP server. Every step is taken as the user takes it (through the accessibility
tree, the mouse and the keyboard) and checks what the user sees and what was stored.
Pictures of the main windows are left in the suite's output folder."""

import email
import email.policy
import glob
import os
import re
import subprocess
import time
import unittest

import pyatspi

import app_session as s
import standin_services

USER = "newcomer"
PASSWORD = "first pw"
ENCRYPTION_PASSWORD = "storage secret 7"
SUBJECT = "MERIDOX backup report"
MAIL_TO = "newcomer@example.test"
# Time enough between setting the first backup time and its coming round to finish the
# page and watch the countdown.
LEAD_SECONDS = 40
RUN_TIMEOUT = 180
MAIN_TITLE = "MERIDOX 2.1.3"
FILES = {
    "report.txt": b"quarterly report\n",
    "notes/todo.txt": b"- back up\n- relax\n",
    "photos/beach.jpg": bytes(range(256)) * 64,
    "scratch.tmp": b"never backed up\n",
    "build/deeper/out.o": b"\x7fELF not kept\n",
}


def pattern_rows(setup):
    # The pattern list reads as a table of one column.
    return [c.name for c in s.find_all(setup, lambda n: n.getRoleName() == "table cell")]


def log_view_rows(frame):
    logs = s.find_one(frame, role="panel", name="Logs")
    return [c.name for c in s.find_all(logs, lambda n: n.getRoleName() == "table cell")]


def countdown(frame, repository, pattern):
    prefix = "Next backup of " + repository + " in "
    for node in s.find_all(frame, lambda n: bool(n.name) and n.name.startswith(prefix)):
        if re.fullmatch(pattern, node.name[len(prefix):]):
            return node.name
    return None


def local_seconds_of_day(when):
    t = time.localtime(when)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


class FirstHourTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.storage = cls.enterClassContext(standin_services.temporary_folder("meridox-first-hour-storage."))
        cls.sink = cls.enterClassContext(standin_services.smtp_sink())
        cls.service = cls.enterClassContext(standin_services.account_service(
            [dict(user=USER, password=PASSWORD, storage=cls.storage, quota=10**9, frequency=1800,
                  encrypt_password=ENCRYPTION_PASSWORD, smtp_host="127.0.0.1", smtp_port=cls.sink.port,
                  subject=SUBJECT, mail_to=MAIL_TO, prune_days=30)]))

    def setUp(self):
        # The keyring is the test session's: nothing may be left from other tests.
        for account in ("Login", "gui1_password"):
            s.secret_clear(account)
            self.addCleanup(s.secret_clear, account)
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()
        self.profile.service_env = {"MERIDOX_SERVICE_URL": self.service.url, "MERIDOX_CA_FILE": self.service.ca_file}
        self.repository = os.path.join(self.profile.home, "Documents")
        for name, data in FILES.items():
            path = os.path.join(self.repository, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def read(self, name):
        with open(os.path.join(self.repository, name), "rb") as f:
            return f.read()

    def reports(self):
        found = []
        for raw, envelope in self.sink.messages():
            message = email.message_from_bytes(raw, policy=email.policy.default)
            if message["Subject"] == SUBJECT:
                found.append((message, envelope))
        return found

    def show_what_went_wrong(self, frame):
        s.screenshot(os.path.join(s.output_folder(), "first-hour-failure.png"))
        print("Log view:", *log_view_rows(frame), sep="\n  ", flush=True)

    def test_first_hour(self):
        self.assertFalse(os.path.exists(self.profile.preferences_path))
        process, app = self.profile.start_application()
        pid = process.pid

        # The first start asks who is there, before any other window.
        dialog = s.shown_window(app, ("dialog", "frame"), "MERIDOX Login")
        self.assertNotIn(MAIN_TITLE, s.window_titles(pid))
        user_field = s.find_one(dialog, role="text")
        password_field = s.find_one(dialog, role="password text")
        s.screenshot_window(pid, "MERIDOX Login", "sign-in-dialog")

        # A wrong password: the error box; the dialog stays and nothing is stored.
        s.set_text(user_field, USER)
        s.set_text(password_field, "not my pw")
        continue_button = s.find_one(dialog, role="push button", name="Continue")
        s.wait_for(lambda: s.is_enabled(continue_button), what="Continue enabled")
        s.refused_sign_in(app, pid, continue_button)
        self.assertTrue(s.is_showing(dialog))
        self.assertIsNone(s.secret_lookup("Login"))
        self.assertNotIn("Username", self.profile.read_preferences())

        # The right one: the main window with a first, empty job.
        s.set_text(password_field, PASSWORD)
        s.mouse_click(continue_button)
        frame = s.shown_window(app, ("frame",), MAIN_TITLE)
        self.assertNotIn("MERIDOX Login", s.visible_window_titles(pid))
        s.find_one(frame, role="panel", name="new", showing=True)
        preferences = self.profile.read_preferences()
        self.assertEqual(preferences.get("Username"), USER)
        self.assertEqual(preferences.get("Jobs", "").split(), ["1"])
        self.assertEqual(s.secret_lookup("Login"), PASSWORD)
        start = s.find_one(frame, role="push button", name="Start", showing=True)
        restore = s.find_one(frame, role="push button", name="Restore", showing=True)
        self.assertFalse(s.is_enabled(start), "nothing to back up yet")
        self.assertFalse(s.is_enabled(restore))
        s.screenshot_window(pid, MAIN_TITLE, "main-window")

        # The folder to back up and what to leave out of it.
        s.mouse_click(s.find_one(frame, role="push button",
                               name="Select the repository (the directory to be backed up)"))
        setup = s.shown_window(app, ("dialog", "frame"), "Repository Setup")
        s.find_one(setup, role="label", name="No repository selected")
        s.mouse_click(s.find_one(setup, role="push button", name="Choose..."))
        s.choose_folder(app, pid, "Choose the repository to be backed up", self.repository)
        s.find_one(setup, role="label", name=self.repository)

        s.mouse_click(s.find_one(setup, role="push button", name="Include/exclude files"))
        prompt = s.shown_window(app, ("dialog", "frame"), "Please enter an include/exclude pattern")
        s.set_text(s.find_one(prompt, role="text"), "-*.tmp")
        s.mouse_click(s.find_one(prompt, role="push button", name="OK"))
        s.wait_for(lambda: pattern_rows(setup) == ["-*.tmp"], what="the pattern in the list")

        s.mouse_click(s.find_one(setup, role="push button", name="Exclude a directory"))
        s.choose_folder(app, pid, "Choose the directory to be excluded", os.path.join(self.repository, "build"))
        s.wait_for(lambda: pattern_rows(setup) == ["-*.tmp", "-build/"], what="the excluded folder in the list")
        s.mouse_click(s.find_one(setup, role="push button", name="Save"))
        s.wait_for(lambda: "Repository Setup" not in s.visible_window_titles(pid), what="the setup dialog closed")
        with open(os.path.join(self.repository, ".tessellor", "filters"), "rb") as f:
            self.assertEqual(f.read(), b"-*.tmp\n-build/\n")
        folder_field = s.find_one(frame, role="text", showing=True)
        s.wait_for(lambda: s.text_of(folder_field) == self.repository, what="the folder on the job page")
        s.wait_for(lambda: s.is_enabled(start), what="Start enabled for the chosen folder")

        # A schedule: every half hour, the first in a little while.
        s.click(s.find_one(frame, role="check box", name="Schedule to run at specific times"))
        time_field = s.wait_for(lambda: next((t for t in s.find_all(frame, lambda n: n.getRoleName() == "text")
                                              if re.fullmatch(r"\d\d:\d\d:\d\d", s.text_of(t)) and s.is_enabled(t)), None),
                                what="the first-backup time enabled")
        due = int(time.time()) + LEAD_SECONDS
        due_text = time.strftime("%H%M%S", time.localtime(due))
        # The time field takes the hours when clicked at its start; two digits move on.
        box = time_field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + 8), str(box.y + box.height // 2), "click", "1"],
                       check=True)
        subprocess.run(["xdotool", "type", "--delay", "30", due_text], check=True)
        expected_time = time.strftime("%H:%M:%S", time.localtime(due))
        s.wait_for(lambda: s.text_of(time_field) == expected_time, what=f"the first backup at {expected_time}")
        frequency = s.find_one(frame, role="combo box", name="Frequency", showing=True)
        offered = [item.name for item in s.find_all(frequency, lambda n: n.getRoleName() == "menu item")]
        self.assertEqual(offered, ["every 30 minutes", "every hour", "every 2 hours", "every 3 hours",
                                   "every 4 hours", "every 6 hours", "every 12 hours", "daily"])
        frequency.querySelection().selectChild(0)
        s.wait_for(lambda: s.chosen(frequency) == "every 30 minutes", what="every 30 minutes chosen")
        s.screenshot_window(pid, MAIN_TITLE, "job-page")

        # Start: the page is saved, and the status bar counts down to the first run.
        s.click(start)
        s.find_one(frame, role="push button", name="Stop", showing=True)
        # The tab is named after the folder now.
        s.find_one(frame, role="panel", name="Documents", showing=True)
        preferences = self.profile.read_preferences()
        self.assertEqual(preferences.get("Job1.Repository"), self.repository)
        self.assertEqual(preferences.get("Job1.IsScheduled"), "1")
        self.assertEqual(preferences.get("Job1.ScheduleTime"), str(local_seconds_of_day(due)))
        self.assertEqual(preferences.get("Job1.ScheduleInterval"), "1800")
        self.assertEqual(preferences.get("Job1.ScheduleDays"), "127")
        self.assertEqual(preferences.get("Job1.PruneEnabled"), "1")
        self.assertEqual(preferences.get("Job1.PruneAge1"), "30")
        s.wait_for(lambda: countdown(frame, self.repository, r"00:\d\d"), what="the countdown to the first run")
        self.assertEqual(glob.glob(os.path.join(self.repository, ".tessellor", "logs", "*")), [])

        # It runs when due: backup, check of the first revision, prune, then the report.
        try:
            messages = s.wait_for(self.reports, timeout=LEAD_SECONDS + RUN_TIMEOUT, what="the report e-mail")
        except AssertionError:
            self.show_what_went_wrong(frame)
            raise
        self.assertEqual(len(messages), 1)
        message, envelope = messages[0]
        self.assertEqual(envelope["rcpt_tos"], [MAIL_TO])
        logs = glob.glob(os.path.join(self.repository, ".tessellor", "logs", "backup-log-*"))
        self.assertEqual(len(logs), 1)
        with open(logs[0], encoding="utf-8") as f:
            run_log = f.read()
        self.assertIn("BACKUP_END", run_log)
        self.assertIn(run_log.splitlines()[0], message.get_content())

        # And waits for the next half hour.
        s.wait_for(lambda: countdown(frame, self.repository, r"(2\d|30):\d\d"), timeout=RUN_TIMEOUT,
                   what="the countdown to the next run")

        # The log view tells the same story.
        # Focus on the tab strip (a click on the job's tab, at its left end), then the next tab.
        width = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width
        box = s.find_one(frame, name="Jobs", showing=True).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        self.assertGreater(box.width, width * 0.9)
        subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + 20), str(box.y + box.height // 2), "click", "1"],
                       check=True)
        s.press_keys(pid, MAIN_TITLE, "ctrl+Next")
        s.find_one(frame, role="push button", name="Copy to clipboard", showing=True)
        rows = log_view_rows(frame)
        self.assertTrue(any(r.startswith("Command: tessellor ") and " backup" in r for r in rows), rows)
        self.assertIn("Running the check command for an initial backup", rows)
        self.assertIn(f"Backup for {self.repository} at revision 1 completed", rows)
        # The account's pruning rule as the page shows it, for a job made today as for one
        # read at start: older than 30 days, no keep rule.
        self.assertIn("Command: tessellor -background -log prune -a -keep 0:30", rows)
        self.assertIn(f"Log file {logs[0]} has been emailed to {MAIL_TO}", rows)
        s.screenshot_window(pid, MAIN_TITLE, "log-view")
        s.press_keys(pid, MAIN_TITLE, "ctrl+Prior")

        # The storage secret went to the keyring, and no secret to the preferences file.
        self.assertEqual(s.secret_lookup("gui1_password"), ENCRYPTION_PASSWORD)
        with open(self.profile.preferences_path, encoding="utf-8") as f:
            stored = f.read()
        for secret in (PASSWORD, ENCRYPTION_PASSWORD):
            self.assertNotIn(secret, stored)

        # A file is lost; the job is stopped to get it back from the revision just made.
        os.remove(os.path.join(self.repository, "report.txt"))
        s.click(s.find_one(frame, role="push button", name="Stop", showing=True))
        s.find_one(frame, role="push button", name="Start", showing=True)
        s.wait_for(lambda: s.is_enabled(restore), what="Restore enabled when stopped")
        s.wait_for(lambda: countdown(frame, self.repository, r".*") is None, what="no countdown for a stopped job")

        s.mouse_click(restore)
        dialog = s.shown_window(app, ("dialog", "frame"), "Restore", timeout=60)
        s.mouse_click(s.find_one(dialog, role="push button", name="List files"))
        table = s.table(dialog)
        s.cell_named(table, "report.txt")
        # What the filters left out is not in the revision.
        for name in ("scratch.tmp", "build"):
            self.assertIsNone(s.find_cell(table, name), name)
        s.screenshot_window(pid, "Restore", "restore-dialog")
        s.select_rows(table, ["report.txt"])
        s.mouse_click(s.find_one(dialog, role="push button", name="Restore"))
        # Files of the same names are replaced: the dialog asks first.
        s.answer_box(app, "Files there with the same names are replaced", "Restore")

        def restored():
            try:
                return self.read("report.txt") == FILES["report.txt"]
            except OSError:
                return False
        s.wait_for(restored, timeout=RUN_TIMEOUT, what="report.txt restored")
        # The files kept stayed as they were.
        for name, data in FILES.items():
            self.assertEqual(self.read(name), data, name)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
