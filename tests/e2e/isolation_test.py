"""One job's restore dialog stays with its own repository while another job's scheduled
backup starts: the real application, the stand-in engine and service, read through the
accessibility tree."""

import glob
import os
import time
import unittest

import app_session as s
import standin_services

# Time for the application to start, back up the first job and open its restore dialog
# before the second job falls due, also on a busy machine.
LEAD_SECONDS = 45
RUN_TIMEOUT = 120


def seconds_after_local_midnight(when):
    t = time.localtime(when)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


def run_logs(repository):
    return sorted(glob.glob(os.path.join(repository, ".tessellor", "logs", "backup-log-*")))


class RestoreBesideAScheduledBackupTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.storage = cls.enterClassContext(standin_services.temporary_folder("meridox-storage."))
        cls.sink = cls.enterClassContext(standin_services.smtp_sink())
        cls.service = cls.enterClassContext(standin_services.account_service(
            [dict(user="two jobs", password="two pw", storage=cls.storage, quota=10**9,
                  smtp_host="127.0.0.1", smtp_port=cls.sink.port)]))

    def setUp(self):
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()

    def make_repository(self, name, files):
        path = os.path.join(self.profile.root, name)
        for relative, data in files.items():
            full = os.path.join(path, relative)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
        return path

    def test_listing_runs_in_the_dialogs_own_repository(self):
        letters = self.make_repository("Letters", {"to-alice.txt": b"Dear Alice\n", "drafts/to-bob.txt": b"Bob\n"})
        photos = self.make_repository("Photos", {"beach.raw": bytes(range(256)) * 4096, "city.raw": b"\x01" * 65536})
        due = int(time.time()) + LEAD_SECONDS
        self.profile.write_preferences({
            "Jobs": "1 2",
            "Job1.Name": "Letters", "Job1.Repository": letters,
            "Job2.Name": "Photos", "Job2.Repository": photos, "Job2.IsScheduled": "1",
            "Job2.ScheduleTime": str(seconds_after_local_midnight(due)), "Job2.ScheduleInterval": "1800",
            "Job2.ScheduleDays": "127"})
        self.profile.store_sign_in(self.service, "two jobs", "two pw")
        process, app = self.profile.start_application()
        frame = s.top_level(app, "frame", "MERIDOX 2.1.3")
        s.wait_for(lambda: s.is_showing(frame), what="main window shown")

        # The first job's backup, started by hand.
        s.click(s.find_one(frame, role="push button", name="Start", showing=True))
        s.find_one(frame, role="push button", name="Stop", showing=True, timeout=30)
        restore_button = s.find_one(frame, role="push button", name="Restore", showing=True)
        s.find_one(frame, role="push button", name="Start", showing=True, timeout=RUN_TIMEOUT)
        s.wait_for(lambda: s.is_enabled(restore_button), what="the Restore button enabled after the backup")

        # Its restore dialog opens before the second job is due.
        s.mouse_click(restore_button)
        dialog = s.top_level(app, "frame", "Restore", timeout=60)
        self.assertEqual(run_logs(photos), [], "the second job ran before the restore dialog was open; "
                                               "the machine was too slow for LEAD_SECONDS")

        # The second job's scheduled backup starts while the dialog stays open.
        s.wait_for(lambda: run_logs(photos), timeout=LEAD_SECONDS + RUN_TIMEOUT, what="the scheduled backup started")
        self.assertTrue(s.is_showing(dialog))

        # Listing in the dialog shows the first job's files, not the second's.
        s.mouse_click(s.find_one(dialog, role="push button", name="List files"))
        table = s.table(dialog)
        s.cell_named(table, "revision 1")
        s.cell_named(table, "to-alice.txt")
        s.cell_named(table, "drafts")
        self.assertIsNone(s.find_cell(table, "beach.raw"))

        # And the scheduled run of the other folder ends as usual.
        s.wait_for(lambda: "BACKUP_END" in open(run_logs(photos)[0], encoding="utf-8", errors="replace").read(),
                   timeout=RUN_TIMEOUT, what="the scheduled backup finished")
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
