"""A scheduled backup that waits for the machine: the real application on a private
system bus with stand-ins for UPower and NetworkManager, the stand-in engine and
account service, read through the accessibility tree."""

import glob
import os
import re
import time
import unittest

import pyatspi

import app_session as s
import standin_services
import system_bus

# Far enough ahead for the application to start, sign in and show its countdown first.
LEAD_SECONDS = 15
RUN_TIMEOUT = 120
# A held run looks again at least every five minutes by itself: starting well within this
# shows that the change of power or network itself started it.
SIGNAL_TIMEOUT = 60
TITLE = "MERIDOX 2.1.3"


def seconds_after_local_midnight(when):
    t = time.localtime(when)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


def run_logs(repository):
    return sorted(glob.glob(os.path.join(repository, ".tessellor", "logs", "backup-log-*")))


def has_text(frame, text):
    return text in s.texts(frame)


class ConditionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = cls.enterClassContext(standin_services.temporary_folder("meridox-conditions."))
        cls.sink = cls.enterClassContext(standin_services.smtp_sink())
        storage = os.path.join(cls.folder, "storage")
        os.makedirs(storage)
        cls.service = cls.enterClassContext(standin_services.account_service([dict(
            user="laptop", password="laptop pw", storage=storage, quota=10**9, smtp_host="127.0.0.1",
            smtp_port=cls.sink.port, mail_to="owner@example.test")]))

    def setUp(self):
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()
        self.bus = self.enterContext(system_bus.SystemBus())

    def test_scheduled_run_waits_on_battery_and_metered_network_and_starts_when_both_clear(self):
        services = self.enterContext(system_bus.PowerAndNetwork(self.bus.address, on_battery=True, metered=1))
        repository = os.path.join(self.profile.root, "Thesis")
        os.makedirs(repository)
        with open(os.path.join(repository, "chapter1.txt"), "w") as f:
            f.write("It was a dark and stormy night.\n" * 100)
        due = int(time.time()) + LEAD_SECONDS
        self.profile.write_preferences({
            "Jobs": "1", "Job1.Name": "Thesis", "Job1.Repository": repository, "Job1.IsScheduled": "1",
            "Job1.ScheduleTime": str(seconds_after_local_midnight(due)), "Job1.ScheduleInterval": "1800",
            "Job1.ScheduleDays": "127", "Job1.OnlyOnMainsPower": "1", "Job1.AvoidMeteredNetworks": "1"})
        self.profile.store_sign_in(self.service, "laptop", "laptop pw")
        process, app = self.profile.start_application(extra_env={"DBUS_SYSTEM_BUS_ADDRESS": self.bus.address})
        frame = s.top_level(app, "frame", TITLE)
        s.wait_for(lambda: s.is_showing(frame), what="main window shown")
        for name in ("Only on mains power", "Not on metered networks"):
            box = s.find_one(frame, role="check box", name=name)
            self.assertTrue(box.getState().contains(pyatspi.STATE_CHECKED), name)

        # Due on battery (and on a metered network): the page and the status bar say why
        # it waits, and no engine runs.
        s.find_one(frame, role="label", name="Backup postponed: on battery power", timeout=LEAD_SECONDS + 30)
        self.assertGreaterEqual(time.time(), due)
        s.wait_for(lambda: has_text(frame, f"Backup of {repository} postponed: on battery power"),
                   what="the status bar's reason")
        self.assertEqual(run_logs(repository), [])

        # Mains power, still metered: it waits on, for the other reason.
        services.set_on_battery(False)
        s.find_one(frame, role="label", name="Backup postponed: metered network", timeout=SIGNAL_TIMEOUT)
        self.assertEqual(run_logs(repository), [])

        # Back in the tray, where nothing ticks every second; then an unmetered network.
        s.send_close_request(s.window_id(process.pid, TITLE))
        s.answer_box(app, "running in the background", "Keep Running")  # no tray on this desktop
        s.wait_for(lambda: TITLE not in s.visible_window_titles(process.pid), what="the main window hidden")
        cleared = time.time()
        services.set_metered(2)
        logs = s.wait_for(lambda: run_logs(repository), timeout=SIGNAL_TIMEOUT, what="the run started")
        stamp = re.search(r"backup-log-(\d{8}-\d{6})$", logs[0]).group(1)
        self.assertGreaterEqual(time.mktime(time.strptime(stamp, "%Y%m%d-%H%M%S")), int(cleared))
        s.wait_for(lambda: "BACKUP_END" in open(logs[0], encoding="utf-8", errors="replace").read(),
                   timeout=RUN_TIMEOUT, what="the end of the backup in its run log")
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
