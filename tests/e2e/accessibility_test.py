"""The real application as a screen reader and a keyboard user meet it: every field of the
sign-in dialog, the job page and the restore dialog has a name, no label is cut off with
text at its usual size or one and a half times larger, and the job menu is used without a
mouse. Pictures of each window at both sizes are left in the suite's output folder
(scale-1-*.png, scale-1.5-*.png)."""

import os
import subprocess
import unittest

import pyatspi

import app_session as s
import standin_services

USER = "reader"
PASSWORD = "reader pw"
MAIN_TITLE = "MERIDOX 2.1.3"
# What a user fills in or chooses; each must be announced by name.
FIELD_ROLES = {"text", "password text", "combo box", "spin button", "check box", "radio button", "push button",
               "table", "tree table", "list", "slider"}
DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
JOB_PAGE_FIELDS = ["Folder", "Rate Limit", "Threads", "First backup at", "Frequency",
                   "Delete snapshots older than (days)"] + DAYS
RESTORE_FIELDS = ["Revision", "List only these files", "Files", "Rate Limit", "Threads"]


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def shown_fields(window):
    return s.find_all(window, lambda n: n.getRoleName() in FIELD_ROLES and showing(n))


def unnamed_fields(window):
    return [f"{n.getRoleName()} in {n.parent.getRoleName()} {n.parent.name!r}"
            for n in shown_fields(window) if not n.name]


def field_names(window):
    return {n.name for n in shown_fields(window)}


def clipped_labels(window):
    """Labels whose last character lies outside the label: their text is cut off."""
    clipped = []
    for label in s.find_all(window, lambda n: n.getRoleName() == "label" and showing(n)):
        text = label.queryText()
        if text.characterCount == 0 or not text.getText(0, text.characterCount).strip():
            continue
        box = label.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y, width, height = text.getCharacterExtents(text.characterCount - 1, pyatspi.DESKTOP_COORDS)
        if x + width > box.x + box.width + 1 or y + height > box.y + box.height + 1 or x < box.x - 1:
            clipped.append(label.name)
    return clipped


def is_focused(node):
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def focus_by_tab(pid, title, target):
    """Gives the window the keyboard (there is no window manager to give it back after a
    dialog) and presses Tab until `target` has the focus."""
    subprocess.run(["xdotool", "windowfocus", "--sync", s.window_id(pid, title)], check=True)
    for _ in range(30):
        try:
            return s.wait_for(lambda: is_focused(target), timeout=0.5, what="focus")
        except AssertionError:
            s.press_keys(pid, title, "Tab")
    raise AssertionError(f"Tab never reached {target.name!r}")


class AccessibilityTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.storage = cls.enterClassContext(standin_services.temporary_folder("meridox-a11y-storage."))
        cls.service = cls.enterClassContext(standin_services.account_service(
            [dict(user=USER, password=PASSWORD, storage=cls.storage, quota=10**9)]))

    def setUp(self):
        # The keyring is the test session's: each start signs in anew.
        for account in ("Login", "gui1_password"):
            s.secret_clear(account)
            self.addCleanup(s.secret_clear, account)

    def new_profile(self):
        """A fresh profile with one job over a folder of two files."""
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.use_built_resources()
        self.repository = os.path.join(self.profile.root, "Letters")
        os.makedirs(os.path.join(self.repository, "old"))
        for name in ("old/1999.txt", "today.txt"):
            with open(os.path.join(self.repository, name), "w", encoding="utf-8") as f:
                f.write(name + "\n")
        self.profile.write_preferences({"Jobs": "1", "Job1.Name": "Letters", "Job1.Repository": self.repository})

    def check_window(self, window, scale, picture, pid, title, expected_names=()):
        self.assertEqual(unnamed_fields(window), [], f"{picture} at {scale}x")
        names = field_names(window)
        for name in expected_names:
            self.assertIn(name, names, f"{picture} at {scale}x")
        self.assertEqual(clipped_labels(window), [], f"{picture} at {scale}x")
        s.screenshot_window(pid, title, f"scale-{scale}-{picture}")

    def test_every_field_is_named_and_no_label_cut_off(self):
        for scale in ("1", "1.5"):
            with self.subTest(scale=scale):
                try:
                    self.named_and_whole_at(scale)
                finally:
                    # Only one copy may run: the next start would find this one.
                    self.profile.close()

    def named_and_whole_at(self, scale):
        self.new_profile()
        s.secret_clear("Login")
        self.profile.service_env = {"MERIDOX_SERVICE_URL": self.service.url, "MERIDOX_CA_FILE": self.service.ca_file}
        process, app = self.profile.start_application(extra_env={"GDK_DPI_SCALE": scale})
        pid = process.pid

        # The sign-in dialog (nothing is stored yet).
        dialog = s.shown_window(app, ("dialog", "frame"), "MERIDOX Login")
        self.check_window(dialog, scale, "sign-in-dialog", pid, "MERIDOX Login", ["Username", "Password"])
        s.set_text(s.find_one(dialog, role="text", name="Username"), USER)
        s.set_text(s.find_one(dialog, role="password text", name="Password"), PASSWORD)
        s.mouse_click(s.find_one(dialog, role="push button", name="Continue"))

        # The job page, whose day boxes are read as whole days.
        frame = s.shown_window(app, ("frame",), MAIN_TITLE)
        s.find_one(frame, role="panel", name="Letters", showing=True)
        self.check_window(frame, scale, "job-page", pid, MAIN_TITLE, JOB_PAGE_FIELDS)
        s.find_one(frame, name="Jobs", showing=True)

        # The log view.
        s.press_keys(pid, MAIN_TITLE, "ctrl+Next")
        s.find_one(frame, role="table", name="Log", showing=True)
        self.check_window(frame, scale, "log-view", pid, MAIN_TITLE)
        s.press_keys(pid, MAIN_TITLE, "ctrl+Prior")

        # A first backup, so that there is a revision to restore from.
        s.click(s.find_one(frame, role="push button", name="Start", showing=True))
        s.find_one(frame, role="push button", name="Stop", showing=True, timeout=30)
        restore = s.find_one(frame, role="push button", name="Restore", showing=True)
        s.find_one(frame, role="push button", name="Start", showing=True, timeout=180)
        s.wait_for(lambda: s.is_enabled(restore), what="Restore enabled after the backup")

        # Below the fold at larger text (the page scrolls): pressed by keyboard.
        restore.queryComponent().grabFocus()
        s.wait_for(lambda: s.is_focused(restore), what="Restore focused")
        s.press_keys(pid, MAIN_TITLE, "space")
        dialog = s.shown_window(app, ("dialog", "frame"), "Restore", timeout=60)
        self.check_window(dialog, scale, "restore-dialog", pid, "Restore", RESTORE_FIELDS)
        # Enter in the pattern field lists what matches.
        s.mouse_click(s.find_one(dialog, role="text", name="List only these files"))
        s.type_text(pid, "Restore", "old/*")
        s.press_keys(pid, "Restore", "Return")
        table = s.table(dialog)
        s.cell_named(table, "old")
        self.assertIsNone(s.find_cell(table, "today.txt"))
        s.screenshot_window(pid, "Restore", f"scale-{scale}-restore-listed")
        # Escape closes it, though it has no button for that.
        s.press_keys(pid, "Restore", "Escape")
        s.wait_for(lambda: "Restore" not in s.visible_window_titles(pid), what="the restore dialog closed")
        self.assertIsNone(process.poll())

    def test_job_menu_by_keyboard_only(self):
        self.new_profile()
        self.profile.store_sign_in(self.service, USER, PASSWORD)
        process, app = self.profile.start_application()
        pid = process.pid
        frame = s.shown_window(app, ("frame",), MAIN_TITLE)
        strip = s.find_one(frame, name="Jobs", showing=True)

        # Tab goes round the window's controls to the tab strip.
        focus_by_tab(pid, MAIN_TITLE, strip)

        def menu_entry(name):
            return s.find_one(app, role="menu item", name=name, showing=True)

        # Shift+F10 opens the job menu; its mnemonic renames the job.
        s.press_keys(pid, MAIN_TITLE, "shift+F10")
        menu_entry("Rename Job")
        s.press_keys(pid, MAIN_TITLE, "r")
        rename = s.shown_window(app, ("dialog", "frame"), "Rename Job")
        field = s.find_one(rename, role="text", name="Enter a new name for the current job:")
        s.press_keys(pid, "Rename Job", "ctrl+a")
        s.type_text(pid, "Rename Job", "Post")
        s.wait_for(lambda: s.text_of(field) == "Post", what="the new name typed")
        s.press_keys(pid, "Rename Job", "Return")
        s.find_one(frame, role="panel", name="Post", showing=True)
        self.assertEqual(self.profile.read_preferences().get("Job1.Name"), "Post")

        # Escape leaves the rename dialog without renaming.
        focus_by_tab(pid, MAIN_TITLE, strip)
        s.press_keys(pid, MAIN_TITLE, "shift+F10")
        menu_entry("Rename Job")
        s.press_keys(pid, MAIN_TITLE, "r")
        s.shown_window(app, ("dialog", "frame"), "Rename Job")
        s.type_text(pid, "Rename Job", "Lost")
        s.press_keys(pid, "Rename Job", "Escape")
        s.wait_for(lambda: "Rename Job" not in s.visible_window_titles(pid), what="the rename dialog closed")
        self.assertEqual(self.profile.read_preferences().get("Job1.Name"), "Post")

        # The Menu key opens it too: a new job.
        focus_by_tab(pid, MAIN_TITLE, strip)
        s.press_keys(pid, MAIN_TITLE, "Menu")
        menu_entry("New Job")
        s.press_keys(pid, MAIN_TITLE, "n")
        s.find_one(frame, role="panel", name="new", showing=True)
        s.wait_for(lambda: self.profile.read_preferences().get("Jobs", "").split() == ["1", "2"],
                   what="the new job stored")

        # And the menu bar's Job menu deletes it again.
        s.press_keys(pid, MAIN_TITLE, "alt+j")
        delete = menu_entry("Delete Job")
        self.assertTrue(s.is_enabled(delete))
        s.press_keys(pid, MAIN_TITLE, "d")
        s.wait_for(lambda: self.profile.read_preferences().get("Jobs", "").split() == ["1"],
                   what="the new job deleted")
        self.assertIsNone(process.poll())


if __name__ == "__main__":
    unittest.main()
