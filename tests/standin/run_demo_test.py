"""The demo launcher: a stand-in application is run by scripts/run-demo.sh and reports
what it finds (profile, keyring, sign-in, mail); the real profile and keyring stay as
they were, and everything the launcher started is gone when the application ends."""

import fcntl
import json
import os
import re
import socket
import subprocess
import tempfile
import textwrap
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
RUN_DEMO = ROOT / "scripts" / "run-demo.sh"

# The stand-in application: writes what it sees to the report file named by its first
# argument; with "first" as its second argument it also leaves a setting and a secret of
# its own, as the real application would, to be found again on the next run.
FAKE_APP = textwrap.dedent(r'''
    #!/usr/bin/python3
    import json, os, smtplib, ssl, subprocess, sys, urllib.parse, urllib.request
    report_path, run = sys.argv[1], sys.argv[2]
    env = {k: os.environ.get(k) for k in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
           "DBUS_SESSION_BUS_ADDRESS", "MERIDOX_SERVICE_URL", "MERIDOX_CA_FILE")}
    def lookup(account):
        return subprocess.run(["secret-tool", "lookup", "service", "tessellor", "account", account],
                              capture_output=True, text=True).stdout
    prefs_path = os.path.join(env["XDG_CONFIG_HOME"], "meridox", "preferences")
    prefs = open(prefs_path).read()
    user = [l.split("=", 1)[1] for l in prefs.splitlines() if l.startswith("Username=")][0]
    login = lookup("Login")
    url = (env["MERIDOX_SERVICE_URL"] + "do_setup.php?action=get_meridox_client_details&eid=" +
           urllib.parse.quote(user, safe="") + "&pwd=" + urllib.parse.quote(login, safe=""))
    context = ssl.create_default_context(cafile=env["MERIDOX_CA_FILE"])
    answer = json.load(urllib.request.urlopen(url, context=context, timeout=30))
    email = answer["defaultSettings"]["email"]
    with smtplib.SMTP(email["server"], email["port"], timeout=30) as mail:
        mail.sendmail(email["from"], [email["to"]], f"Subject: {run}\r\n\r\nreport of the {run} run\r\n")
    earlier_secret = lookup("gui1_password")
    if run == "first":
        subprocess.run(["secret-tool", "store", "--label=x", "service", "tessellor", "account", "gui1_password"],
                       input="kept across runs", text=True, check=True)
        with open(prefs_path, "a") as f:
            f.write("Jobs= 1\n")
    json.dump({"env": env, "prefs": prefs, "login": login, "answer": answer,
               "earlier_secret": earlier_secret}, open(report_path, "w"))
''').lstrip()


def refused(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=5).close()
    except ConnectionRefusedError:
        return True
    return False


class RunDemoTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="run-demo-test-")
        self.addCleanup(self.tmp.cleanup)
        self.data = os.path.join(self.tmp.name, "data")
        self.demo = os.path.join(self.data, "meridox-demo")
        self.app = os.path.join(self.tmp.name, "app")
        Path(self.app).write_text(FAKE_APP)
        os.chmod(self.app, 0o755)

    def run_demo(self, *args, display=True):
        env = dict(os.environ, HOME=os.path.join(self.tmp.name, "home"), XDG_DATA_HOME=self.data)
        env.pop("WAYLAND_DISPLAY", None)
        if display:
            # The launcher only needs to know there is a display; the stand-in shows nothing.
            env.setdefault("DISPLAY", ":99")
        else:
            env.pop("DISPLAY", None)
        return subprocess.run(["bash", str(RUN_DEMO), *args], env=env, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=300)

    def run_app(self, run):
        report = os.path.join(self.tmp.name, f"report-{run}.json")
        done = self.run_demo(self.app, report, run)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return done.stdout, json.loads(Path(report).read_text())

    def test_application_signs_in_to_the_demo_account_in_its_own_profile(self):
        printed, seen = self.run_app("first")
        password = re.search(r"password:\s+(\S+)", printed).group(1)
        self.assertRegex(printed, r"user name:\s+demo\n")
        env = seen["env"]
        self.assertEqual(env["XDG_CONFIG_HOME"], os.path.join(self.demo, "config"))
        self.assertEqual(env["XDG_DATA_HOME"], os.path.join(self.demo, "data"))
        self.assertNotEqual(env["DBUS_SESSION_BUS_ADDRESS"], os.environ.get("DBUS_SESSION_BUS_ADDRESS"))
        self.assertRegex(env["MERIDOX_SERVICE_URL"], r"^https://127\.0\.0\.1:\d+/$")
        self.assertEqual(seen["prefs"], "Username=demo\n")
        self.assertEqual(seen["login"], password)
        self.assertEqual(seen["answer"]["result"], 1)
        self.assertEqual(seen["answer"]["storageURL"], os.path.join(self.demo, "storage"))
        self.assertGreater(seen["answer"]["availableQuota"], 0)
        # The report mail reached the sink and stays in the demo's mail folder.
        mails = sorted(Path(self.demo, "mail").glob("*.eml"))
        self.assertEqual([m.read_bytes() for m in mails], [b"Subject: first\r\n\r\nreport of the first run\r\n"])
        # Everything the launcher started is gone with the application.
        service_port = int(env["MERIDOX_SERVICE_URL"].rsplit(":", 1)[1].rstrip("/"))
        self.assertTrue(refused(service_port))
        self.assertTrue(refused(seen["answer"]["defaultSettings"]["email"]["port"]))
        self.assertFalse(os.path.exists(env["MERIDOX_CA_FILE"]))
        self.assertFalse(os.path.exists(env["XDG_RUNTIME_DIR"]))
        self.assertNotIn(password, Path(self.demo, "service", "accounts.json").read_text())

        # The next run: a new password, while the profile, the keyring and the storage's
        # encryption password stay.
        printed2, seen2 = self.run_app("second")
        password2 = re.search(r"password:\s+(\S+)", printed2).group(1)
        self.assertNotEqual(password2, password)
        self.assertEqual(seen2["login"], password2)
        self.assertEqual(seen2["prefs"], "Username=demo\nJobs= 1\n")
        self.assertEqual(seen2["earlier_secret"], "kept across runs")
        self.assertEqual(seen2["answer"]["encryptPassword"], seen["answer"]["encryptPassword"])

    def test_real_keyring_is_not_touched(self):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            self.skipTest("needs the test session's keyring (scripts/test-session.sh)")
        store = ["secret-tool", "store", "--label=tessellor: Login", "service", "tessellor", "account", "Login"]
        lookup = ["secret-tool", "lookup", "service", "tessellor", "account", "Login"]
        subprocess.run(store, input="the user's own", text=True, check=True)
        self.run_app("first")
        self.assertEqual(subprocess.run(lookup, capture_output=True, text=True).stdout, "the user's own")

    def test_without_a_display_it_says_so_and_starts_nothing(self):
        for args in ((self.app, "unused", "first"), ("--check-display",)):
            with self.subTest(args=args):
                done = self.run_demo(*args, display=False)
                self.assertEqual(done.returncode, 1)
                self.assertIn("needs a display", done.stderr)
                self.assertFalse(os.path.exists(self.demo))

    def test_a_second_demo_at_the_same_time_is_refused(self):
        os.makedirs(self.demo)
        with open(os.path.join(self.demo, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            done = self.run_demo(self.app, os.path.join(self.tmp.name, "unused.json"), "first")
        self.assertEqual(done.returncode, 1)
        self.assertIn("already running", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "unused.json")))


if __name__ == "__main__":
    unittest.main()
