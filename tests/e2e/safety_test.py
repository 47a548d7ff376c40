"""Nothing backed up from nowhere, nothing cut off unseen: a missing or empty folder is
not backed up (a box for a backup the user starts; a scheduled one stays scheduled and
says why in the log), and quitting, or the session ending, while a backup runs stops it
cleanly. The real application with the stand-in engine and service, through the
accessibility tree."""

import glob
import os
import signal
import time
import unittest

import app_session as s
import standin_services
from tray_host import TrayHost

MAIN_TITLE = "MERIDOX 2.1.3"
RUN_TIMEOUT = 120
MESSAGE_ROLES = ("alert", "dialog")


def seconds_after_local_midnight(when):
    t = time.localtime(when)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


def run_logs(repository):
    return sorted(glob.glob(os.path.join(repository, ".tessellor", "logs", "backup-log-*")))


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def engines_in(folder):
    """Processes working in the folder: the engine children of a run there."""
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.readlink(f"/proc/{pid}/cwd") == folder:
                    found.append(int(pid))
            except OSError:
                pass
    return found


def message_box_with(app, button):
    """A message box on screen that has a button of this name."""
    def find():
        for index in range(app.childCount):
            child = app.getChildAtIndex(index)
            if child is not None and child.getRoleName() in MESSAGE_ROLES and s.is_showing(child) and \
                    s.find_all(child, lambda n: n.getRoleName() == "push button" and n.name == button, limit=1):
                return child
        return None
    return s.wait_for(find, what=f"a message box with {button!r}")


def log_messages(frame):
    """The texts of the log view's cells."""
    logs = s.find_one(frame, role="panel", name="Logs")
    return [n.name for n in s.find_all(logs, lambda n: n.getRoleName() == "table cell" and bool(n.name))]


class SafetyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tray = cls.enterClassContext(TrayHost())
        cls.storage = cls.enterClassContext(standin_services.temporary_folder("meridox-storage."))
        cls.service = cls.enterClassContext(standin_services.account_service(
            [dict(user="careful", password="careful pw", storage=cls.storage, quota=10**9)]))

    def setUp(self):
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()

    def start(self, preferences):
        self.profile.write_preferences(preferences)
        self.profile.store_sign_in(self.service, "careful", "careful pw")
        process, app = self.profile.start_application()
        frame = s.top_level(app, "frame", MAIN_TITLE)
        s.wait_for(lambda: s.is_showing(frame), what="main window shown")
        return process, app, frame

    def snapshots(self):
        return glob.glob(os.path.join(self.storage, "snapshots", "*", "*"))

    def test_a_missing_or_empty_folder_is_not_backed_up(self):
        missing = os.path.join(self.profile.root, "Unplugged")
        empty = os.path.join(self.profile.root, "Empty drive")
        os.makedirs(empty)
        due = int(time.time()) + 20
        process, app, frame = self.start({
            "Jobs": "1 2",
            "Job1.Name": "Unplugged", "Job1.Repository": missing,
            "Job2.Name": "Empty", "Job2.Repository": empty, "Job2.IsScheduled": "1",
            "Job2.ScheduleTime": str(seconds_after_local_midnight(due)), "Job2.ScheduleInterval": "1800",
            "Job2.ScheduleDays": "127"})

        # Started by hand: the box names the folder, and the job is stopped again.
        s.click(s.find_one(frame, role="push button", name="Start", showing=True))
        box = s.shown_window(app, MESSAGE_ROLES, "Error")
        s.wait_for(lambda: any("Failed to set " + missing + " as the current working directory: the folder does "
                               "not exist" in t for t in s.texts(box)), what="the reason in the box")
        s.mouse_click(s.find_one(box, role="push button", name="OK"))
        s.find_one(frame, role="push button", name="Start", showing=True, timeout=30)
        self.assertFalse(os.path.exists(missing))

        # Scheduled: no box; the log says why, and the job waits for its next time.
        s.press_keys(process.pid, MAIN_TITLE, "ctrl+Prior")
        reason = f"The backup of {empty} could not start: The folder {empty} is empty, so it was not backed up"
        s.wait_for(lambda: any(m.startswith(reason) for m in log_messages(frame)), timeout=60 + RUN_TIMEOUT,
                   what="the log row of the scheduled run that could not start")
        self.assertNotIn("MERIDOX Error", s.window_titles(process.pid, only_visible=True))
        s.wait_for(lambda: any(n.name.startswith("Next backup of " + empty + " in ")
                               for n in s.find_all(frame, lambda n: bool(n.name))),
                   what="the countdown to the next run")
        self.assertEqual(os.listdir(empty), [])
        self.assertEqual(self.snapshots(), [])
        self.assertIsNone(process.poll())

    def start_a_long_backup(self):
        repository = os.path.join(self.profile.root, "Big")
        os.makedirs(repository)
        with open(os.path.join(repository, "large.bin"), "wb") as f:
            f.write(os.urandom(8 << 20))
        # Held to 64 KB/s, the backup is still running when the test acts.
        process, app, frame = self.start({"Jobs": "1", "Job1.Name": "Big", "Job1.Repository": repository,
                                          "Job1.RateLimit": "64"})
        s.click(s.find_one(frame, role="push button", name="Start", showing=True))
        s.find_one(frame, role="push button", name="Stop", showing=True, timeout=30)
        # The backup itself, not the repository's set-up before it: its run log is open.
        s.wait_for(lambda: run_logs(repository) and engines_in(repository), timeout=RUN_TIMEOUT,
                   what="the backup's engine running")
        return repository, process, app, frame

    def assert_stopped_cleanly(self, repository, process):
        self.assertEqual(process.wait(60), 0)
        s.wait_for(lambda: not engines_in(repository), what="no engine left behind")
        logs = run_logs(repository)
        self.assertEqual(len(logs), 1)
        text = read_text(logs[0])
        self.assertIn(" " + repository + " Backup operation stopped because MERIDOX was quit\n", text)

    def test_quitting_during_a_backup_asks_then_stops_it(self):
        repository, process, app, frame = self.start_a_long_backup()

        self.tray.right_click(self.tray.wait_for_icon(process.pid))
        s.mouse_click(s.find_one(app, role="menu item", name="Quit", showing=True))
        box = message_box_with(app, "Stop and Quit")
        self.assertIn("Quit MERIDOX", s.window_titles(process.pid, only_visible=True))
        self.assertTrue(any("A backup of " + repository + " is running." in t for t in s.texts(box)))

        # "Cancel": the backup goes on.
        s.mouse_click(s.find_one(box, role="push button", name="Cancel"))
        s.wait_for(lambda: "Quit MERIDOX" not in s.window_titles(process.pid, only_visible=True),
                   what="the box closed")
        self.assertIsNone(process.poll())
        self.assertTrue(engines_in(repository))

        self.tray.right_click(self.tray.wait_for_icon(process.pid))
        s.mouse_click(s.find_one(app, role="menu item", name="Quit", showing=True))
        s.mouse_click(s.find_one(message_box_with(app, "Stop and Quit"), role="push button", name="Stop and Quit"))
        self.assert_stopped_cleanly(repository, process)

    def test_the_end_of_the_session_stops_a_backup(self):
        repository, process, app, frame = self.start_a_long_backup()
        process.send_signal(signal.SIGTERM)
        self.assert_stopped_cleanly(repository, process)


if __name__ == "__main__":
    unittest.main()
