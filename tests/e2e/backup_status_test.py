"""Whether backups happen, as a user learns it: desktop notices (on a stand-in notification
service of the test's session bus), the page's "Last backup:" line and progress, Back Up
Now, and Restore whenever there is something to restore."""

import os
import re
import time
import unittest

import app_session as s
import standin_services
from notification_service import NotificationService

LEAD_SECONDS = 15
RUN_TIMEOUT = 120
DAY = 86400


def seconds_after_local_midnight(when):
    t = time.localtime(when)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


def labels_starting(frame, prefix):
    # Names are read while walking: a row of the log view may be gone a moment later.
    names = []

    def take(node):
        name = node.name
        if name and name.startswith(prefix):
            names.append(name)
        return False
    s.find_all(frame, take)
    return names


class BackupStatusTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(standin_services.temporary_folder("meridox-status."))
        storage = os.path.join(cls.folder, "storage")
        os.makedirs(storage)
        cls.service = cls.enterClassContext(standin_services.account_service(
            [dict(user="watcher", password="watcher pw", storage=storage, quota=10**9)]))

    def setUp(self):
        self.notices = self.enterContext(NotificationService())
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()

    def job(self, repository, due, **extra):
        values = {"Jobs": "1", "Job1.Name": "Papers", "Job1.Repository": repository, "Job1.IsScheduled": "1",
                  "Job1.ScheduleTime": str(seconds_after_local_midnight(due)), "Job1.ScheduleInterval": "86400",
                  "Job1.ScheduleDays": "127", "Job1.MaxRetries": "0"}
        values.update(extra)
        return values

    def start(self, preferences=None):
        if preferences is not None:
            self.profile.write_preferences(preferences)
            self.profile.store_sign_in(self.service, "watcher", "watcher pw")
        process, app = self.profile.start_application()
        self.app = app
        frame = s.top_level(app, "frame", "MERIDOX 2.1.3")
        s.wait_for(lambda: s.is_showing(frame), what="main window shown")
        return process, frame

    def stop(self, process):
        process.terminate()
        self.assertEqual(process.wait(30), 0)

    def test_a_scheduled_run_that_cannot_start_is_told_and_show_opens_its_page(self):
        repository = os.path.join(self.profile.root, "Unplugged")
        os.makedirs(repository)  # an empty mount point: nothing to back up
        process, frame = self.start(self.job(repository, int(time.time()) + LEAD_SECONDS))

        notice = self.notices.wait_for(lambda n: "could not start" in n["body"], timeout=LEAD_SECONDS + RUN_TIMEOUT)
        self.assertEqual(notice["summary"], "Papers")
        self.assertTrue(notice["body"].startswith("The scheduled backup of " + repository + " could not start: "),
                        notice["body"])
        self.assertEqual(notice["app_name"], "MERIDOX")
        self.assertIn("show", notice["actions"])
        self.assertGreater(int(self.profile.read_preferences().get("Job1.LastFailureTime", "0")), 0)
        self.assertEqual(int(self.profile.read_preferences().get("Job1.LastSuccessTime", "0")), 0)

        # Closed (this desktop has no tray: kept running in the background, as asked);
        # the notice's "Show" brings the window back.
        s.send_close_request(s.window_id(process.pid, "MERIDOX 2.1.3"))
        s.answer_box(self.app, "running in the background", "Keep Running")
        s.wait_for(lambda: not s.is_showing(frame), what="the window hidden")
        self.notices.invoke(notice["id"], "show")
        s.wait_for(lambda: s.is_showing(frame), what="the window shown by the notice")
        self.assertIsNone(process.poll())

    def test_overdue_then_working_again_with_progress_and_the_last_backup_kept(self):
        repository = os.path.join(self.profile.root, "Papers")
        os.makedirs(repository)
        with open(os.path.join(repository, "thesis.pdf"), "wb") as f:
            f.write(os.urandom(3 * 1024 * 1024))
        now = int(time.time())
        # Three days without a backup, and the last try failed; a slow upload shows progress.
        process, frame = self.start(self.job(repository, now + LEAD_SECONDS, **{
            "Job1.LastSuccessTime": str(now - 3 * DAY), "Job1.LastFailureTime": str(now - 2 * DAY),
            "Job1.RateLimit": "400"}))

        overdue = self.notices.wait_for(lambda n: "not been backed up" in n["body"])
        self.assertEqual(overdue["summary"], "Papers")
        self.assertEqual(overdue["body"], repository + " has not been backed up for 3 days.")
        line = s.wait_for(lambda: labels_starting(frame, "Last backup: "), what="the last backup line")[0]
        self.assertIn("not backed up for 3 days", line)

        # The run: a gauge with percent, rate, time left and files.
        progress = s.wait_for(lambda: [t for t in labels_starting(frame, "") if re.match(r"\d+ % \u00b7 ", t)],
                              timeout=LEAD_SECONDS + RUN_TIMEOUT, what="the progress line")
        self.assertRegex(progress[0], r"^\d+ % \u00b7 [\d.]+[KM]B/s \u00b7 ")
        s.find_one(frame, name="Backup progress", showing=True)
        s.screenshot_window(process.pid, "MERIDOX 2.1.3", "page-progress")

        works = self.notices.wait_for(lambda n: "works again" in n["body"], timeout=RUN_TIMEOUT)
        self.assertEqual(works["body"], "The backup of " + repository + " works again.")
        stored = int(self.profile.read_preferences()["Job1.LastSuccessTime"])
        self.assertGreaterEqual(stored, now + LEAD_SECONDS)
        today = "Last backup: today " + time.strftime("%H:%M", time.localtime(stored))
        s.wait_for(lambda: any(t.startswith(today) for t in labels_starting(frame, "Last backup: ")),
                   what="the line with today's backup")
        self.assertFalse(any("not backed up" in t for t in labels_starting(frame, "Last backup: ")))
        s.screenshot_window(process.pid, "MERIDOX 2.1.3", "page-last-backup")
        self.stop(process)

        # After a restart: the time is still there and Restore is on while the job waits.
        process, frame = self.start()
        s.wait_for(lambda: any(t.startswith(today) for t in labels_starting(frame, "Last backup: ")),
                   what="the line after a restart")
        restore = s.find_one(frame, role="push button", name="Restore", showing=True)
        s.wait_for(lambda: s.is_enabled(restore), what="Restore enabled")
        self.assertEqual(len(self.notices.notices()), 2, "no new notice: the job is up to date")

        # Back Up Now runs at once and keeps the schedule: the job still counts down.
        s.click(s.find_one(frame, role="push button", name="Back Up Now", showing=True))
        s.wait_for(lambda: int(self.profile.read_preferences()["Job1.LastSuccessTime"]) > stored,
                   timeout=RUN_TIMEOUT, what="the run now")
        s.wait_for(lambda: labels_starting(frame, "Next backup of " + repository + " in "),
                   what="the countdown to the regular run")
        s.find_one(frame, role="push button", name="Stop", showing=True)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
