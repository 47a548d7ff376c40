"""Scheduled and manually started backups of the real application, on the stand-in
engine, account service and a real SMTP sink, read through the accessibility tree."""

import email
import email.policy
import glob
import os
import re
import time
import unittest

import app_session as s
import standin_services

# Far enough ahead for the application to start, sign in and show its countdown first.
LEAD_SECONDS = 15
INTERVAL = 1800
RUN_TIMEOUT = 120
ENGINE_LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) (INFO|WARN|ERROR|FATAL|DEBUG) ([A-Z_]+) ",
                         re.MULTILINE)
ACCOUNTS = {
    "scheduled": "Scheduled report",
    "pair": "Pair report",
    "manual": "Manual report",
}


def seconds_after_local_midnight(when):
    t = time.localtime(when)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


def run_logs(repository):
    return sorted(glob.glob(os.path.join(repository, ".tessellor", "logs", "backup-log-*")))


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def status_texts(frame):
    return [n.name for n in s.find_all(frame, lambda n: bool(n.name) and n.name.startswith("Next backup of "))]


def engine_times(text):
    return [m.group(1) for m in ENGINE_LINE.finditer(text)]


class SchedulerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(standin_services.temporary_folder("meridox-sched."))
        cls.sink = cls.enterClassContext(standin_services.smtp_sink())
        accounts = []
        for user, subject in ACCOUNTS.items():
            storage = os.path.join(cls.folder, "storage-" + user)
            os.makedirs(storage)
            accounts.append(dict(user=user, password=user + " pw", storage=storage, quota=10**9,
                                 smtp_host="127.0.0.1", smtp_port=cls.sink.port, subject=subject,
                                 mail_to="owner@example.test", prune_days=30))
        cls.service = cls.enterClassContext(standin_services.account_service(accounts))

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

    def start(self, user, preferences):
        self.profile.write_preferences(preferences)
        self.profile.store_sign_in(self.service, user, user + " pw")
        process, app = self.profile.start_application()
        frame = s.top_level(app, "frame", "MERIDOX 2.1.3")
        s.wait_for(lambda: s.is_showing(frame), what="main window shown")
        return process, frame

    def reports(self, subject):
        found = []
        for raw, envelope in self.sink.messages():
            message = email.message_from_bytes(raw, policy=email.policy.default)
            if message["Subject"] == subject:
                found.append((message, envelope))
        return found

    def wait_for_countdown(self, frame, repository, pattern, what):
        prefix = "Next backup of " + repository + " in "
        return s.wait_for(lambda: next((t for t in status_texts(frame)
                                        if t.startswith(prefix) and re.fullmatch(pattern, t[len(prefix):])), None),
                          timeout=RUN_TIMEOUT, what=what)

    def test_scheduled_job_backs_up_checks_prunes_logs_mails_and_waits_again(self):
        repository = self.make_repository("Projects", {"plan.txt": b"the plan\n", "deep/data.bin": bytes(range(256)) * 64})
        due = int(time.time()) + LEAD_SECONDS
        process, frame = self.start("scheduled", {
            "Jobs": "1", "Job1.Name": "Projects", "Job1.Repository": repository,
            "Job1.IsScheduled": "1", "Job1.ScheduleTime": str(seconds_after_local_midnight(due)),
            "Job1.ScheduleInterval": str(INTERVAL), "Job1.ScheduleDays": "127"})

        # Counting down to the first run, before it is due.
        self.wait_for_countdown(frame, repository, r"00:\d\d", "the countdown to the first run")
        self.assertEqual(run_logs(repository), [])

        messages = s.wait_for(lambda: self.reports("Scheduled report"), timeout=LEAD_SECONDS + RUN_TIMEOUT,
                              what="the report e-mail of the scheduled run")
        self.assertEqual(len(messages), 1)
        message, envelope = messages[0]
        self.assertEqual(envelope["rcpt_tos"], ["owner@example.test"])

        logs = run_logs(repository)
        self.assertEqual(len(logs), 1)
        # The run log name carries the time it was opened: not before the job was due.
        stamp = re.search(r"backup-log-(\d{8}-\d{6})$", logs[0]).group(1)
        self.assertGreaterEqual(time.mktime(time.strptime(stamp, "%Y%m%d-%H%M%S")), due)
        text = read_text(logs[0])
        ids = [m.group(3) for m in ENGINE_LINE.finditer(text)]
        # Backup, then the check of the first revision, then the prune, in that order.
        self.assertIn("BACKUP_END", ids)
        self.assertIn("SNAPSHOT_CHECK", ids)
        self.assertTrue(any(i.startswith("PRUNE_") for i in ids), ids)
        self.assertLess(ids.index("BACKUP_END"), ids.index("SNAPSHOT_CHECK"))
        self.assertLess(ids.index("SNAPSHOT_CHECK"), next(n for n, i in enumerate(ids) if i.startswith("PRUNE_")))
        self.assertNotIn("ERROR", [m.group(2) for m in ENGINE_LINE.finditer(text)])
        # The report is the run log.
        self.assertIn(text.splitlines()[0], message.get_content())
        storage = os.path.join(self.folder, "storage-scheduled", "snapshots")
        self.assertEqual([len(os.listdir(os.path.join(storage, i))) for i in os.listdir(storage)], [1])

        # Waiting for its next time, half an hour on.
        self.wait_for_countdown(frame, repository, r"(2\d|30):\d\d", "the countdown to the next run")
        self.assertIsNone(process.poll())

    def test_two_jobs_due_at_the_same_second_run_one_after_the_other(self):
        first = self.make_repository("First", {"a.txt": b"first\n" * 1000})
        second = self.make_repository("Second", {"b.txt": b"second\n" * 1000})
        due = int(time.time()) + LEAD_SECONDS
        preferences = {"Jobs": "1 2"}
        for key, repository in (("1", first), ("2", second)):
            preferences.update({
                f"Job{key}.Repository": repository, f"Job{key}.IsScheduled": "1",
                f"Job{key}.ScheduleTime": str(seconds_after_local_midnight(due)),
                f"Job{key}.ScheduleInterval": str(INTERVAL), f"Job{key}.ScheduleDays": "127"})
        process, frame = self.start("pair", preferences)

        # The first in the list is the one counted down to.
        self.wait_for_countdown(frame, first, r"00:\d\d", "the countdown to the first job")
        s.wait_for(lambda: len(self.reports("Pair report")) >= 2, timeout=LEAD_SECONDS + 2 * RUN_TIMEOUT,
                   what="the reports of both runs")

        first_logs, second_logs = run_logs(first), run_logs(second)
        self.assertEqual((len(first_logs), len(second_logs)), (1, 1))
        first_times = engine_times(read_text(first_logs[0]))
        second_times = engine_times(read_text(second_logs[0]))
        self.assertTrue(first_times and second_times)
        # Every engine line of the second job's run comes after the last one of the first's:
        # the runs never overlapped, and the earlier job in the list went first.
        self.assertLessEqual(max(first_times), min(second_times))

        self.wait_for_countdown(frame, first, r"(2\d|30):\d\d", "the countdown to the next runs")
        self.assertIsNone(process.poll())

    def test_job_without_schedule_runs_after_start(self):
        repository = self.make_repository("Notes", {"note.txt": b"remember\n"})
        process, frame = self.start("manual", {"Jobs": "1", "Job1.Name": "Notes", "Job1.Repository": repository})
        start = s.find_one(frame, role="push button", name="Start", showing=True)
        self.assertEqual(run_logs(repository), [])

        s.click(start)
        s.find_one(frame, role="push button", name="Stop", showing=True, timeout=30)
        s.find_one(frame, role="push button", name="Start", showing=True, timeout=RUN_TIMEOUT)

        logs = run_logs(repository)
        self.assertEqual(len(logs), 1)
        self.assertIn("BACKUP_END", [m.group(3) for m in ENGINE_LINE.finditer(read_text(logs[0]))])
        storage = os.path.join(self.folder, "storage-manual", "snapshots")
        self.assertEqual([len(os.listdir(os.path.join(storage, i))) for i in os.listdir(storage)], [1])
        # A run started by hand sends no report, and the stopped job has no countdown.
        self.assertEqual(self.reports("Manual report"), [])
        self.assertEqual(status_texts(frame), [])
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
