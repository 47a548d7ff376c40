"""The sign-in at start-up, driven through the accessibility tree of the real application.

The application talks to tests/account/account_test_server.py over HTTPS with a CA made
for the test; the server accepts exactly one name and password.
"""

import json
import os
import subprocess
import sys
import unittest

import app_session as s
from standin_services import certificates, temporary_folder

HERE = os.path.dirname(os.path.abspath(__file__))
GOOD_ENGINE = 'echo "VERSION:"; echo "2.1.3"'
USER = "alice"
PASSWORD = "right pass"
GOOD_ANSWER = {
    "result": 1, "encryptPassword": "enc", "availableQuota": 1000, "storageURL": "/tmp/storage",
    "credentials": {"password": "x"},
    "defaultSettings": {"scheduled": {"frequency": 3600},
                        "email": {"server": "127.0.0.1", "username": "", "password": "", "from": "a@b",
                                  "to": "c@d", "subject": "Report", "port": 25},
                        "prune": {"olderthan": 30}},
}


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class SignInDialogTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = cls.enterClassContext(certificates())
        cls.server_dir = cls.enterClassContext(temporary_folder("meridox-signin-server."))
        cls.config = os.path.join(cls.server_dir, "config.json")
        cls.configure(PASSWORD)
        port_file = os.path.join(cls.server_dir, "port")
        cls.server = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "account_test_server.py"), cls.certs.cert, cls.certs.key,
             cls.config, port_file, os.path.join(cls.server_dir, "requests.log")])
        cls.addClassCleanup(cls.stop_server)
        port = s.wait_for(lambda: os.path.exists(port_file) and read_text(port_file).strip(),
                          what="the test server's port")
        cls.service_env = {"MERIDOX_SERVICE_URL": f"https://127.0.0.1:{port}/account/",
                           "MERIDOX_CA_FILE": cls.certs.ca}

    @classmethod
    def stop_server(cls):
        cls.server.terminate()
        cls.server.wait(10)

    @classmethod
    def configure(cls, accepted_password):
        config = {"body": json.dumps(GOOD_ANSWER), "refused_body": json.dumps({"result": 0}),
                  "require": {"eid": USER, "pwd": accepted_password}}
        with open(cls.config + ".tmp", "w", encoding="utf-8") as f:
            json.dump(config, f)
        os.replace(cls.config + ".tmp", cls.config)

    def setUp(self):
        # The keyring is the test session's: no sign-in may be left from elsewhere.
        s.secret_clear("Login")
        self.addCleanup(s.secret_clear, "Login")
        self.configure(PASSWORD)
        self.profile = s.AppProfile()
        self.addCleanup(self.profile.close)
        self.profile.install_scripted_engine(GOOD_ENGINE)

    def start(self):
        process = self.profile.start(extra_env=self.service_env)
        return process, s.application(process.pid)

    def stop(self, process):
        process.terminate()
        process.wait(30)

    def dialog_parts(self, app):
        # Without a parent window GTK shows the dialog as a top-level "frame".
        dialog = s.shown_window(app, ("dialog", "frame"), "MERIDOX Login")
        s.wait_for(lambda: s.is_showing(dialog), what="the sign-in dialog shown")
        user = s.find_one(dialog, role="text")
        password = s.find_one(dialog, role="password text")
        continue_button = s.find_one(dialog, role="push button", name="Continue")
        return dialog, user, password, continue_button

    def test_refused_then_accepted_sign_in_and_the_next_start(self):
        process, app = self.start()
        dialog, user, password, continue_button = self.dialog_parts(app)
        s.find_one(dialog, role="push button", name="Cancel")
        s.find_one(dialog, role="label", name="Please enter your username and password")
        self.assertEqual(s.text_of(user), "")
        self.assertEqual(s.text_of(password), "")

        # Continue is enabled exactly when both fields hold more than white space.
        self.assertFalse(s.is_enabled(continue_button))
        s.set_text(user, "  " + USER + " ")
        s.set_text(password, "x")
        s.wait_for(lambda: s.is_enabled(continue_button), what="Continue enabled")
        s.set_text(password, "   ")
        s.wait_for(lambda: not s.is_enabled(continue_button), what="Continue disabled for a blank password")
        s.set_text(password, "x")
        s.wait_for(lambda: s.is_enabled(continue_button), what="Continue enabled again")
        s.set_text(user, " \t ")
        s.wait_for(lambda: not s.is_enabled(continue_button), what="Continue disabled for a blank name")
        s.set_text(user, "  " + USER + " ")

        # A refused sign-in: the error box, the dialog stays with the fields as typed.
        s.set_text(password, "wrong pass")
        s.wait_for(lambda: s.is_enabled(continue_button), what="Continue enabled")
        s.refused_sign_in(app, process.pid, continue_button)
        self.assertTrue(s.is_showing(dialog))
        self.assertEqual(s.text_of(user), "  " + USER + " ")
        self.assertNotIn("Username", self.profile.read_preferences())
        self.assertIsNone(s.secret_lookup("Login"))

        # Accepted: the dialog closes, the main window comes, the sign-in is stored with
        # the blanks around the name removed.
        s.set_text(password, " " + PASSWORD + " ")
        s.mouse_click(continue_button)
        frame = s.shown_window(app, ("frame",), "MERIDOX 2.1.3")
        s.wait_for(lambda: s.is_showing(frame), what="the main window")
        self.assertNotIn("MERIDOX Login", s.window_titles(process.pid))
        self.assertEqual(self.profile.read_preferences().get("Username"), USER)
        self.assertEqual(s.secret_lookup("Login"), PASSWORD)
        with open(os.path.join(self.server_dir, "requests.log"), encoding="utf-8") as log:
            sent = [json.loads(line)["query"] for line in log]
        self.assertEqual(sent[-1]["eid"], USER)
        self.assertEqual(sent[-1]["pwd"], PASSWORD)
        self.assertEqual(sent[-2]["pwd"], "wrong pass")
        self.stop(process)

        # The next start signs in with what was stored: no window before the main window
        # (the modal dialog would hold start-up until answered).
        process, app = self.start()
        frame = s.shown_window(app, ("frame",), "MERIDOX 2.1.3")
        s.wait_for(lambda: s.is_showing(frame), what="the main window without sign-in dialog")
        self.assertNotIn("MERIDOX Login", s.window_titles(process.pid))
        self.stop(process)

        # When the service no longer accepts the stored password, the dialog comes back
        # filled with what was stored; Cancel ends the application.
        self.configure("changed pass")
        process, app = self.start()
        dialog, user, password, continue_button = self.dialog_parts(app)
        self.assertEqual(s.text_of(user), USER)
        self.assertTrue(s.is_enabled(continue_button))
        s.mouse_click(s.find_one(dialog, role="push button", name="Cancel"))
        process.wait(30)
        self.assertEqual(self.profile.read_preferences().get("Username"), USER)
        self.assertEqual(s.secret_lookup("Login"), PASSWORD)

    def test_close_box_of_the_dialog_ends_the_application(self):
        process, app = self.start()
        dialog, user, password, _ = self.dialog_parts(app)
        s.set_text(user, USER)
        s.set_text(password, PASSWORD)
        # The dialog's own X window: a search by process alone also finds GTK's hidden
        # leader window, which has no close box.
        s.send_close_request(s.window_id(process.pid, "MERIDOX Login"))
        process.wait(30)
        self.assertNotIn("Username", self.profile.read_preferences())
        self.assertIsNone(s.secret_lookup("Login"))


if __name__ == "__main__":
    unittest.main()
