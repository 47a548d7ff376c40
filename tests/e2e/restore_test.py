"""Backing up a folder with the real application and the stand-in engine and service,
then getting deleted files back through the restore dialog, read through the
accessibility tree."""

import os
import shutil
import unittest

import app_session as s
import standin_services

QUOTED = 'say "hi" to  me.txt'
FOLDER = "Überblick — 写真"
FILES = {
    QUOTED: b"quoted name\n\nwith a blank line\n",
    os.path.join(FOLDER, "été.txt"): b"\xc3\xa9t\xc3\xa9\n",
    os.path.join(FOLDER, "deeper", "data.bin"): bytes(range(256)) * 40,
    "日本語.txt": "こんにちは\nno final line break".encode(),
    "kept.txt": b"stays\n",
}


class RestoreTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.storage = cls.enterClassContext(standin_services.temporary_folder("meridox-storage."))
        cls.sink = cls.enterClassContext(standin_services.smtp_sink())
        cls.service = cls.enterClassContext(standin_services.account_service(
            [dict(user="restorer", password="restore pw", storage=cls.storage, quota=10**9,
                  smtp_host="127.0.0.1", smtp_port=cls.sink.port)]))

    def setUp(self):
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()
        self.repository = os.path.join(self.profile.root, "My Documents")
        for name, data in FILES.items():
            path = os.path.join(self.repository, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        self.profile.write_preferences({"Jobs": "1", "Job1.Name": "Documents", "Job1.Repository": self.repository})
        self.profile.store_sign_in(self.service, "restorer", "restore pw")

    def read(self, name):
        with open(os.path.join(self.repository, name), "rb") as f:
            return f.read()

    def test_deleted_files_come_back_through_the_restore_dialog(self):
        process, app = self.profile.start_application()
        frame = s.top_level(app, "frame", "MERIDOX 2.1.3")
        s.wait_for(lambda: s.is_showing(frame), what="main window shown")

        # A first backup, started by hand.
        start = s.find_one(frame, role="push button", name="Start", showing=True)
        s.click(start)
        s.find_one(frame, role="push button", name="Stop", showing=True, timeout=30)
        restore_button = s.find_one(frame, role="push button", name="Restore", showing=True)
        s.find_one(frame, role="push button", name="Start", showing=True, timeout=180)
        s.wait_for(lambda: s.is_enabled(restore_button), what="the Restore button enabled after the backup")

        # Lose a file and a folder.
        os.remove(os.path.join(self.repository, QUOTED))
        shutil.rmtree(os.path.join(self.repository, FOLDER))

        s.mouse_click(restore_button)
        dialog = s.top_level(app, "frame", "Restore", timeout=60)
        s.mouse_click(s.find_one(dialog, role="push button", name="List files"))
        table = s.table(dialog)
        s.cell_named(table, "revision 1")
        s.select_rows(table, [QUOTED, FOLDER])
        s.mouse_click(s.find_one(dialog, role="push button", name="Restore"))
        s.answer_box(app, "Files there with the same names are replaced", "Restore")

        def restored():
            try:
                return all(self.read(name) == data for name, data in FILES.items())
            except OSError:
                return False
        s.wait_for(restored, timeout=120, what="the lost files restored byte for byte")

        # View one file through the context menu.
        s.select_rows(table, ["日本語.txt"])
        s.mouse_click(s.cell_named(table, "日本語.txt"), 3)
        s.mouse_click(s.find_one(app, role="menu item", name="View", showing=True))
        viewer = s.top_level(app, "frame", "日本語.txt", timeout=60)
        text = s.find_one(viewer, role="text").queryText()
        self.assertEqual(text.getText(0, text.characterCount), "こんにちは\nno final line break\n")
        s.click(s.find_one(viewer, role="push button", name="Ok"))
        s.wait_for(lambda: not s.is_showing(viewer), what="the viewer closed")
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
