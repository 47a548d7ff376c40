"""The restore dialog of the real application with the stand-in engine and service, read
through the accessibility tree: a restore into the job's folder asks first, copies go
into another folder without replacing anything, names that are not UTF-8 or hold
control characters come back exactly, and a picture is offered as an exact copy instead
of being shown as text. What lands on disk is checked byte for byte."""

import os
import unittest

import app_session as s
import standin_services

REPLACED = "Files there with the same names are replaced"
# Enough of a PNG picture: its signature and header, then bytes of every value.
PICTURE = (b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x10\x00\x00\x00\x10\x08\x06\x00\x00\x00"
           + bytes(range(256)) * 80)
FILES = {
    b"notes.txt": b"my notes\n",
    b"photo.png": PICTURE,
    b"Album/one.bin": bytes(range(256)) * 40,
    b"caf\xe9.txt": b"a Latin-1 name\n",
    b"tab\there.txt": b"a tab in the name\n",
    b"tabxhere.txt": b"a name a wildcard would also find\n",
    b"line\nbreak.txt": b"a line break in the name\n",
    b"twin\t.txt": b"twin one\n",
    b"twin\x01.txt": b"twin two\n",
}
EMPTY_FOLDER = b"Album/Empty"


def tree_state(root):
    """Every entry below root (but the engine's own folder) with its bytes, mode and time."""
    state = {}
    for folder, folders, files in os.walk(root):
        if folder == root:
            folders[:] = [f for f in folders if f != b".tessellor"]
        for name in folders + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            data = None
            if not os.path.isdir(path):
                with open(path, "rb") as f:
                    data = f.read()
            state[os.path.relpath(path, root)] = (data, info.st_mode, info.st_mtime_ns)
    return state


class RestoreSafetyTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sink = cls.enterClassContext(standin_services.smtp_sink())

    def setUp(self):
        # A storage of its own: every test's first backup is revision 1.
        storage = self.enterContext(standin_services.temporary_folder("meridox-storage."))
        self.service = self.enterContext(standin_services.account_service(
            [dict(user="careful", password="careful pw", storage=storage, quota=10**9,
                  smtp_host="127.0.0.1", smtp_port=self.sink.port)]))
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()
        self.repository = os.path.join(self.profile.root, "Family Files")
        self.root = os.fsencode(self.repository)
        for name, data in FILES.items():
            path = os.path.join(self.root, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        os.makedirs(os.path.join(self.root, EMPTY_FOLDER))
        # The twins are listed alike ("twin?.txt") and have the same size and time.
        twins = [os.path.join(self.root, name) for name in (b"twin\t.txt", b"twin\x01.txt")]
        os.utime(twins[1], ns=(os.stat(twins[0]).st_atime_ns, os.stat(twins[0]).st_mtime_ns))
        self.profile.write_preferences({"Jobs": "1", "Job1.Name": "Family", "Job1.Repository": self.repository})
        self.profile.store_sign_in(self.service, "careful", "careful pw")

    def path(self, name):
        return os.path.join(self.root, name)

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def write(self, path, data):
        with open(path, "wb") as f:
            f.write(data)

    def backed_up_dialog(self):
        """Starts the application, backs the folder up once and lists revision 1 in the
        restore dialog: (process, application, restore dialog, file table)."""
        process, app, _, restore_button = s.start_and_back_up_once(self.profile)
        self.originals = tree_state(self.root)
        s.mouse_click(restore_button)
        dialog = s.top_level(app, "frame", "Restore", timeout=60)
        s.mouse_click(s.find_one(dialog, role="push button", name="List files"))
        table = s.table(dialog)
        s.cell_named(table, "revision 1")
        return process, app, dialog, table

    def test_a_restore_into_the_jobs_folder_asks_first(self):
        process, app, dialog, table = self.backed_up_dialog()
        self.write(self.path(b"notes.txt"), b"edited since\n")
        os.remove(self.path(b"Album/one.bin"))

        s.select_rows(table, ["notes.txt"])
        s.mouse_click(s.find_one(dialog, role="push button", name="Restore"))
        said = s.answer_box(app, REPLACED, "Cancel")
        question = f"Restore 1 selected item from revision 1 into {self.repository}?"
        self.assertTrue(any(text.startswith(question) for text in said), said)

        # A restore that is let through comes after what Cancel would have run.
        s.select_rows(table, ["Album"])
        s.mouse_click(s.find_one(dialog, role="push button", name="Restore"))
        s.answer_box(app, REPLACED, "Restore")
        s.wait_for(lambda: os.path.exists(self.path(b"Album/one.bin")), timeout=120, what="Album restored")
        self.assertEqual(self.read(self.path(b"Album/one.bin")), FILES[b"Album/one.bin"])
        self.assertEqual(self.read(self.path(b"notes.txt")), b"edited since\n")
        self.assertIsNone(process.poll())

    def test_copies_go_into_another_folder_replacing_nothing(self):
        process, app, dialog, table = self.backed_up_dialog()
        target = os.path.join(self.profile.root, "Elsewhere")
        os.makedirs(target)
        self.write(os.path.join(target, "notes.txt"), b"someone else's notes\n")

        s.select_rows(table, ["notes.txt", "Album", "photo.png"])
        s.mouse_click(s.find_one(dialog, role="push button", name="Restore to Folder\u2026"))
        s.choose_folder(app, process.pid, "Choose the folder to restore copies into", target)
        said = s.answer_box(app, "nothing there was replaced", "OK")
        self.assertTrue(any('as "notes (restored).txt"' in text for text in said), said)

        self.assertEqual(sorted(os.listdir(target)), ["Album", "notes (restored).txt", "notes.txt", "photo.png"])
        self.assertEqual(self.read(os.path.join(target, "notes.txt")), b"someone else's notes\n")
        self.assertEqual(self.read(os.path.join(target, "notes (restored).txt")), FILES[b"notes.txt"])
        self.assertEqual(self.read(os.path.join(target, "photo.png")), PICTURE)
        self.assertEqual(self.read(os.path.join(target, "Album", "one.bin")), FILES[b"Album/one.bin"])
        self.assertTrue(os.path.isdir(os.path.join(target, "Album", "Empty")))
        # The engine's file times come along.
        photo = self.originals[b"photo.png"]
        self.assertEqual(os.stat(os.path.join(target, "photo.png")).st_mtime_ns // 10**9, photo[2] // 10**9)
        # The job's folder is as it was.
        self.assertEqual(tree_state(self.root), self.originals)
        self.assertIsNone(process.poll())

    def test_names_come_back_exactly(self):
        process, app, dialog, table = self.backed_up_dialog()
        lost = [b"caf\xe9.txt", b"tab\there.txt", b"line\nbreak.txt"]
        for name in lost:
            os.remove(self.path(name))
        for name in (b"tabxhere.txt", b"twin\t.txt", b"twin\x01.txt"):
            self.write(self.path(name), b"changed since\n")

        # Shown with the engine's decoding: an escape for the Latin-1 byte, "?" for the
        # control characters the listing cannot show.
        s.select_rows(table, ["caf\\351.txt", "tab?here.txt", "line?break.txt"])
        s.mouse_click(s.find_one(dialog, role="push button", name="Restore"))
        s.answer_box(app, REPLACED, "Restore")
        s.wait_for(lambda: all(os.path.exists(self.path(name)) for name in lost), timeout=120,
                   what="the files restored under their own names")
        for name in lost:
            self.assertEqual(self.read(self.path(name)), FILES[name], name)
        self.assertEqual(self.read(self.path(b"tabxhere.txt")), b"changed since\n")

        # Two files listed alike, of the same size and time: the user is told, neither changes.
        s.select_rows(table, ["twin?.txt"])
        s.mouse_click(s.find_one(dialog, role="push button", name="Restore"))
        s.answer_box(app, REPLACED, "Restore")
        said = s.answer_box(app, "These items are not restored", "OK")
        self.assertTrue(any("twin?.txt: more than one item of revision 1" in text for text in said), said)
        for name in (b"twin\t.txt", b"twin\x01.txt"):
            self.assertEqual(self.read(self.path(name)), b"changed since\n")
        for folder in (self.root, self.path(b".tessellor")):
            self.assertFalse([n for n in os.listdir(folder) if n.startswith(b".meridox-restore-")])
        self.assertIsNone(process.poll())

    def test_a_picture_is_offered_as_an_exact_copy(self):
        process, app, dialog, table = self.backed_up_dialog()
        s.select_rows(table, ["photo.png"])
        s.mouse_click(s.cell_named(table, "photo.png"), 3)
        s.mouse_click(s.find_one(app, role="menu item", name="View", showing=True))
        copy = os.path.join(self.profile.root, "photo copy.png")
        box = s.message_box(app, "photo.png is not a text file (20.0 KB)")
        s.mouse_click(s.find_one(box, role="push button", name="Save a Copy\u2026"))
        s.save_as(app, process.pid, "Save a copy of photo.png", copy)
        s.wait_for(lambda: os.path.exists(copy), what="the copy saved")
        self.assertEqual(self.read(copy), PICTURE)
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
