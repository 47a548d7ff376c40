"""The real application on the desktops it may meet: one whose tray is a
StatusNotifierWatcher on the session bus (its menu read and clicked over D-Bus as a tray
host does), one with a desktop portal that is asked to hold off sleep during a backup,
and one with no tray at all, where the main window carries the tray's commands and
closing it quits or asks.

The watcher and the portal are stand-ins of ours on the test session's bus that record
every call (desktop_standins); the account service and the engine are the usual ones.
"""

import os
import time
import unittest

import app_session as s
import standin_services
from desktop_standins import activate_item, desktop_services, item_property, menu_event, menu_layout

MAIN_TITLE = "MERIDOX 2.1.3"
USER, PASSWORD = "dana", "dana's pass"
KEEP_RUNNING = "Keep it running in the background"


def labels(service):
    return [properties.get("label") or ("-" if properties.get("type") == "separator" else "")
            for _, properties in menu_layout(service)]


def seconds_after_local_midnight(when):
    t = time.localtime(when)
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec


class DesktopIntegrationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.storage = cls.enterClassContext(standin_services.temporary_folder("meridox-desktop."))
        cls.service = cls.enterClassContext(standin_services.account_service(
            [dict(user=USER, password=PASSWORD, storage=cls.storage, quota=10**9)]))

    def setUp(self):
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()

    def start(self, preferences):
        self.profile.write_preferences(preferences)
        self.profile.store_sign_in(self.service, USER, PASSWORD)
        return self.profile.start_application()

    def repository(self):
        folder = os.path.join(self.profile.root, "documents")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "letter.txt"), "w", encoding="utf-8") as f:
            f.write("Dear reader\n")
        return folder

    def scheduled_job(self):
        # Due in an hour: scheduled, but nothing runs during the test.
        return {"Jobs": "1", "Job1.Name": "Documents", "Job1.Repository": self.repository(),
                "Job1.IsScheduled": "1", "Job1.ScheduleTime": str(seconds_after_local_midnight(time.time() + 3600)),
                "Job1.ScheduleInterval": "86400", "Job1.ScheduleDays": "127"}

    def test_the_item_registers_with_the_watcher_and_its_menu_works_over_dbus(self):
        with desktop_services(watcher=True) as desktop:
            process, app = self.start({"HideOnStart": "1"})
            registered = desktop.wait_for_call("RegisterStatusNotifierItem")
            item = registered["service"]
            self.assertTrue(item.startswith(f"org.kde.StatusNotifierItem-{process.pid}-"), item)

            # First, greyed, how the backups stand; then the commands.
            self.assertEqual(labels(item), ["No backups scheduled", "-", "_Open", "_Quit", "-", "_Add a job",
                                            "_Back Up Now", "Start at login", "-", "_About"])
            self.assertEqual(item_property(item, "Menu"), "/MenuBar")
            width, height, pixels = item_property(item, "IconPixmap")[0]
            self.assertEqual(len(pixels), width * height * 4)
            # No X11 tray icon and no window menu next to the item.
            self.assertEqual(s.visible_window_titles(process.pid), [])

            # A click on the item shows the hidden window; "Quit" from its menu ends.
            activate_item(item)
            frame = s.top_level(app, "frame", MAIN_TITLE)
            s.wait_for(lambda: s.is_showing(frame), what="the main window shown")
            # With a tray, the window carries only its own "Job" menu, not the tray's.
            self.assertFalse(s.find_all(frame, lambda n: n.getRoleName() == "menu" and n.name == "MERIDOX", limit=1))
            s.find_one(frame, role="menu", name="Job")
            menu_event(item, "Quit")
            self.assertEqual(process.wait(30), 0)

    def test_a_backup_asks_the_portal_to_hold_off_sleep_and_releases_it(self):
        with desktop_services(watcher=True, portal=True) as desktop:
            process, app = self.start({"Jobs": "1", "Job1.Name": "Documents", "Job1.Repository": self.repository()})
            item = desktop.wait_for_call("RegisterStatusNotifierItem")["service"]
            self.assertEqual(desktop.calls("Inhibit"), [])

            menu_event(item, "Back Up Now")
            inhibit = desktop.wait_for_call("Inhibit", timeout=120)
            self.assertEqual(inhibit["flags"], 4 | 8)  # suspend and idle
            self.assertEqual(inhibit["options"], {"reason": "Tessellor running"})
            # Released when the run has ended, the same request that was granted.
            closed = desktop.wait_for_call("Close", timeout=180)
            self.assertEqual(closed["handle"], inhibit["handle"])
            s.wait_for(lambda: os.path.isdir(os.path.join(self.repository(), ".tessellor", "logs")),
                       what="the run's log folder")
            self.assertEqual(len(desktop.calls("Inhibit")), 1)
            self.assertIsNone(process.poll())

    def test_without_a_tray_the_window_has_the_menu_and_closing_quits(self):
        process, app = self.start({})
        frame = s.top_level(app, "frame", MAIN_TITLE)
        s.wait_for(lambda: s.is_showing(frame), what="the main window shown")
        menu = s.find_one(frame, role="menu", name="MERIDOX")
        self.assertEqual([n.name for n in s.find_all(menu, lambda n: n.getRoleName() in ("menu item",
                                                                                          "check menu item"))],
                         ["No backups scheduled", "Quit", "Add a job", "Back Up Now", "Start at login", "About"])
        s.screenshot_window(process.pid, MAIN_TITLE, "window-menu-without-tray")

        # Nothing runs and nothing is scheduled: closing ends the application.
        s.send_close_request(s.window_id(process.pid, MAIN_TITLE))
        self.assertEqual(process.wait(30), 0)

    def test_without_a_tray_closing_asks_once_with_a_job_scheduled(self):
        process, app = self.start(self.scheduled_job())
        frame = s.top_level(app, "frame", MAIN_TITLE)
        s.wait_for(lambda: s.is_showing(frame), what="the main window shown")

        # Asked; "Keep Running" hides the window and the application stays.
        s.send_close_request(s.window_id(process.pid, MAIN_TITLE))
        s.answer_box(app, KEEP_RUNNING, "Keep Running")
        s.wait_for(lambda: not s.is_showing(frame), what="the main window hidden")
        self.assertIsNone(process.poll())

        # Starting the application again brings the window back.
        again = self.profile.start()
        self.assertEqual(again.wait(30), 0)
        s.wait_for(lambda: s.is_showing(frame), what="the main window shown again")

        # Asked only once: the next close hides at once.
        s.send_close_request(s.window_id(process.pid, MAIN_TITLE))
        s.wait_for(lambda: not s.is_showing(frame), what="the main window hidden again")
        self.assertFalse(any(KEEP_RUNNING in text for child in s.find_all(app, lambda n: n.getRoleName() == "alert")
                             for text in s.texts(child)))

        # The window's menu quits.
        self.profile.start().wait(30)
        s.wait_for(lambda: s.is_showing(frame), what="the main window shown once more")
        s.mouse_click(s.find_one(frame, role="menu", name="MERIDOX"))
        s.mouse_click(s.find_one(app, role="menu item", name="Quit", showing=True))
        self.assertEqual(process.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
