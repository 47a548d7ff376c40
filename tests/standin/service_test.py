"""The stand-in account service over real HTTPS, and the SMTP sink over real SMTP."""

import contextlib
import json
import os
import shutil
import smtplib
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.parse
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from standin_services import SERVICE_DIR, Service, account_service, certificates, smtp_sink, wait_for  # noqa: E402

ODD_USER = "Ann & Bob=1 #2"
ODD_PASSWORD = "p&w=d #x+y %41"


class AccountServiceTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.stack = contextlib.ExitStack()
        cls.tmp = cls.stack.enter_context(tempfile.TemporaryDirectory(prefix="service-test-"))
        cls.certs = cls.stack.enter_context(certificates(os.path.join(cls.tmp, "certs")))
        cls.storage = os.path.join(cls.tmp, "storage full")
        cls.token_bytes = b'{"refresh_token": "r1"}\x00\xff\r\n'
        token_file = os.path.join(cls.tmp, "gcs token.json")
        Path(token_file).write_bytes(cls.token_bytes)
        accounts = [
            dict(user="alice", password="correct horse", storage=cls.storage, quota=100000,
                 encrypt_password="storage secret", frequency=7200, smtp_host="mail.example",
                 smtp_port=587, smtp_user="mailer", smtp_password="mail secret", mail_from="from@example",
                 mail_to="a@example;b@example", subject="Backup report", prune_days=45,
                 credential=[("s3_id", "ID1"), ("s3_secret", "SECRET1")], token=[("gcs_token", token_file)]),
            dict(user=ODD_USER, password=ODD_PASSWORD, storage="file://" + os.path.join(cls.tmp, "odd"),
                 quota=10),
        ]
        try:
            cls.service = cls.stack.enter_context(account_service(accounts, cls.certs, os.path.join(cls.tmp, "svc")))
        except BaseException:
            cls.stack.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.stack.close()

    def setUp(self):
        for entry in os.scandir(self.storage):
            if entry.is_dir(follow_symlinks=False):
                shutil.rmtree(entry.path)
            else:
                os.unlink(entry.path)

    def test_full_answer_has_every_member_with_its_type(self):
        status, answer = self.service.sign_in("alice", "correct horse")
        self.assertEqual(status, 200)
        token_url = answer["credentials"].pop("gcs_token")
        self.assertTrue(token_url.startswith(self.service.url + "tokens/"), token_url)
        self.assertEqual(answer, {
            "result": 1,
            "encryptPassword": "storage secret",
            "availableQuota": 100000,
            "storageURL": self.storage,
            "credentials": {"s3_id": "ID1", "s3_secret": "SECRET1"},
            "defaultSettings": {
                "scheduled": {"frequency": 7200},
                "email": {"server": "mail.example", "username": "mailer", "password": "mail secret",
                          "from": "from@example", "to": "a@example;b@example", "subject": "Backup report",
                          "port": 587},
                "prune": {"olderthan": 45},
            },
        })
        # Equality alone would let 1.0 pass for 1 and True for 1: the reader wants integers.
        for value in (answer["result"], answer["availableQuota"], answer["defaultSettings"]["scheduled"]["frequency"],
                      answer["defaultSettings"]["email"]["port"], answer["defaultSettings"]["prune"]["olderthan"]):
            self.assertIs(type(value), int)

    def test_wrong_credentials_do_not_sign_in(self):
        cases = [
            ("alice", "wrong"),
            ("alice", ""),
            ("alice", "correct horse "),
            ("Alice", "correct horse"),
            ("nobody", "correct horse"),
            ("", ""),
            # Sent without percent-encoding, the "&", "=" and "#" cut the values apart.
            (None, None),
        ]
        for user, password in cases:
            with self.subTest(user=user, password=password):
                if user is None:
                    url = (self.service.url + "do_setup.php?action=get_meridox_client_details&eid=" + ODD_USER +
                           "&pwd=" + ODD_PASSWORD).replace(" ", "%20")
                    status, body = self.service.get(url)
                    answer = json.loads(body)
                else:
                    status, answer = self.service.sign_in(user, password)
                self.assertEqual(status, 200)
                self.assertIsInstance(answer, dict)
                self.assertNotEqual(answer.get("result"), 1)
                self.assertNotIn("encryptPassword", answer)
                self.assertNotIn("credentials", answer)

    def test_percent_encoded_names_with_reserved_characters(self):
        status, answer = self.service.sign_in(ODD_USER, ODD_PASSWORD)
        self.assertEqual(status, 200)
        self.assertEqual(answer["result"], 1)
        self.assertEqual(answer["storageURL"], "file://" + os.path.join(self.tmp, "odd"))
        self.assertEqual(answer["availableQuota"], 10)

    def test_quota_falls_as_the_storage_folder_fills(self):
        def available():
            return self.service.sign_in("alice", "correct horse")[1]["availableQuota"]

        self.assertEqual(available(), 100000)
        Path(self.storage, "chunk1").write_bytes(b"x" * 1000)
        self.assertEqual(available(), 99000)
        os.makedirs(os.path.join(self.storage, "chunks", "ab"))
        Path(self.storage, "chunks", "ab", "chunk2").write_bytes(b"y" * 2500)
        self.assertEqual(available(), 96500)
        # A link is not storage use: only what the folder itself holds counts.
        os.symlink(os.path.join(self.storage, "chunks", "ab", "chunk2"), os.path.join(self.storage, "link"))
        self.assertEqual(available(), 96500)
        Path(self.storage, "chunk3").write_bytes(b"z" * 200000)
        self.assertEqual(available(), 0)
        os.unlink(os.path.join(self.storage, "chunk3"))
        self.assertEqual(available(), 96500)

    def test_token_file_is_served_byte_for_byte(self):
        token_url = self.service.sign_in("alice", "correct horse")[1]["credentials"]["gcs_token"]
        self.assertEqual(self.service.get(token_url), (200, self.token_bytes))
        for wrong in (token_url[:-1], token_url + "x", self.service.url + "tokens/"):
            with self.subTest(url=wrong):
                self.assertEqual(self.service.get(wrong)[0], 404)

    def test_unknown_actions_and_paths_are_refused(self):
        cases = [
            ("do_setup.php?action=delete_everything&eid=alice&pwd=correct%20horse", 400),
            ("do_setup.php?eid=alice&pwd=correct%20horse", 400),
            ("setup.php?action=get_meridox_client_details&eid=alice&pwd=correct%20horse", 404),
            ("", 404),
        ]
        for path, code in cases:
            with self.subTest(path=path):
                status, body = self.service.get(self.service.url + path)
                self.assertEqual(status, code)
                self.assertNotIn(b"storage secret", body)

    def test_untrusted_ca_and_wrong_host_name_are_refused(self):
        with certificates(os.path.join(self.tmp, "other-ca")) as other:
            with self.assertRaises(urllib.error.URLError) as caught:
                self.service.get(self.service.sign_in_url("alice", "correct horse"), cafile=other.ca)
            self.assertIsInstance(caught.exception.reason, ssl.SSLCertVerificationError)

        context = ssl.create_default_context(cafile=self.certs.ca)
        with socket.create_connection(("127.0.0.1", self.service.port), timeout=30) as raw:
            with self.assertRaises(ssl.SSLCertVerificationError):
                context.wrap_socket(raw, server_hostname="meridox.example")
        # Both names the certificate is made for are accepted.
        for host in ("127.0.0.1", "localhost"):
            with self.subTest(host=host):
                url = self.service.sign_in_url("alice", "correct horse").replace("127.0.0.1", host)
                self.assertEqual(self.service.get(url)[0], 200)

    def test_passwords_are_stored_hashed_and_never_logged(self):
        self.service.sign_in("alice", "correct horse")
        self.service.sign_in(ODD_USER, ODD_PASSWORD)
        self.service.sign_in("alice", "a wrong password")
        token_url = self.service.sign_in("alice", "correct horse")[1]["credentials"]["gcs_token"]
        self.service.get(token_url)
        accounts = Path(self.service.accounts_file).read_text()
        self.assertEqual(stat.S_IMODE(os.stat(self.service.accounts_file).st_mode), 0o600)
        log = self.service.log()
        self.assertIn("/do_setup.php", log)
        for secret in ("correct horse", "correct%20horse", ODD_PASSWORD, urllib.parse.quote(ODD_PASSWORD, safe="")):
            with self.subTest(secret=secret):
                self.assertNotIn(secret, accounts)
                self.assertNotIn(secret, log)
        for leak in ("pwd=", "a wrong password", "a%20wrong%20password", token_url.rsplit("/", 1)[1]):
            with self.subTest(leak=leak):
                self.assertNotIn(leak, log)

    def test_accounts_added_while_running_take_effect_at_once(self):
        storage = os.path.join(self.tmp, "late")
        self.service.add_account("late", "first", storage, encrypt_password="kept")
        self.assertEqual(self.service.sign_in("late", "first")[1]["encryptPassword"], "kept")
        # A new password replaces the old one; the storage keeps its encryption password.
        self.service.add_account("late", "second", storage)
        self.assertNotEqual(self.service.sign_in("late", "first")[1].get("result"), 1)
        self.assertEqual(self.service.sign_in("late", "second")[1]["encryptPassword"], "kept")


class SmtpSinkTest(unittest.TestCase):
    def setUp(self):
        stack = contextlib.ExitStack()
        self.addCleanup(stack.close)
        self.certs = stack.enter_context(certificates())
        self.sink = stack.enter_context(smtp_sink(certs=self.certs, starttls=True, user="mailer",
                                                  password="s3cr=t &pw", auth_required=True,
                                                  auth_require_tls=True))
        self.tls = ssl.create_default_context(cafile=self.certs.ca)

    def connect(self):
        client = smtplib.SMTP("127.0.0.1", self.sink.port, timeout=30)
        self.addCleanup(client.close)
        return client

    def test_message_over_starttls_and_auth_is_kept_byte_for_byte(self):
        message = ("From: from@example\r\nTo: a@example; b@example\r\nSubject: Backup report\r\n\r\n"
                   "Backup of Fotos done: 12 files, 3 MB \u2713 gr\u00fc\u00dfe\r\n"
                   ".a line starting with a dot\r\n\r\nlast line\r\n").encode("utf-8")
        for mechanism in ("PLAIN", "LOGIN"):
            with self.subTest(mechanism=mechanism):
                client = self.connect()
                client.ehlo()
                self.assertNotIn("auth", client.esmtp_features)  # AUTH only after STARTTLS
                client.starttls(context=self.tls)
                client.ehlo()
                client.user, client.password = "mailer", "s3cr=t &pw"
                client.auth(mechanism, getattr(client, "auth_" + mechanism.lower()))
                self.assertEqual(client.sendmail("from@example", ["a@example", "b@example"], message), {})
                client.quit()

        kept = self.sink.wait_for_messages(2)
        self.assertEqual(len(kept), 2)
        for eml, envelope in kept:
            self.assertEqual(eml, message)
            self.assertEqual(envelope["mail_from"], "from@example")
            self.assertEqual(envelope["rcpt_tos"], ["a@example", "b@example"])
            self.assertTrue(envelope["tls"])
            self.assertEqual(envelope["auth_user"], "mailer")

    def test_mail_without_tls_or_valid_login_is_refused(self):
        def no_tls(client):
            client.ehlo()
            return client.mail("from@example")[0]

        def wrong_password(client):
            client.ehlo()
            client.starttls(context=self.tls)
            client.ehlo()
            try:
                client.login("mailer", "s3cr=t &pW")
            except smtplib.SMTPAuthenticationError as e:
                return e.smtp_code
            return 0

        def tls_without_login(client):
            client.ehlo()
            client.starttls(context=self.tls)
            client.ehlo()
            return client.mail("from@example")[0]

        for attempt, code in ((no_tls, 530), (wrong_password, 535), (tls_without_login, 530)):
            with self.subTest(attempt=attempt.__name__):
                client = self.connect()
                self.assertEqual(attempt(client), code)
                client.quit()
        self.assertEqual(self.sink.messages(), [])


class StartForTestScriptTest(unittest.TestCase):
    """The way tests in other languages start the service."""

    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="start-for-test-")
        self.addCleanup(tmp.cleanup)
        self.dir = os.path.join(tmp.name, "svc")

    def start(self, *argv, owner=None):
        # The owner (the process whose end stops the server) is a shell that stays until
        # told to go, or this test process.
        script = [str(SERVICE_DIR / "start-for-test.sh"), self.dir, *argv]
        if owner is None:
            line = subprocess.run(script, capture_output=True, text=True, check=True, timeout=120).stdout
        else:
            owner.stdin.write(" ".join("'" + a + "'" for a in script) + "\n")
            owner.stdin.flush()
            line = owner.stdout.readline()
        url, ca_file, pid = line.split()
        pid = int(pid)
        self.addCleanup(stop, pid)
        service = Service(urllib.parse.urlsplit(url).port, ca_file, os.path.join(self.dir, "accounts.json"))
        return url, ca_file, pid, service

    def test_prints_url_ca_and_pid_of_a_service_with_the_given_accounts(self):
        url, ca_file, pid, service = self.start(
            "--", "--user", "u1", "--password", "pw 1", "--storage", os.path.join(self.dir, "s1"), "--quota", "5000",
            "--", "--user", "u2", "--password", "pw2", "--storage", os.path.join(self.dir, "s2"))
        self.assertRegex(url, r"^https://127\.0\.0\.1:\d+/$")
        self.assertEqual(ca_file, os.path.join(self.dir, "certs", "ca.pem"))
        self.assertEqual(service.sign_in("u1", "pw 1")[1]["availableQuota"], 5000)
        self.assertEqual(service.sign_in("u2", "pw2")[1]["result"], 1)
        self.assertNotEqual(service.sign_in("u2", "pw 1")[1].get("result"), 1)
        stop(pid)
        wait_for(lambda: gone(pid), 30, "the service to stop on SIGTERM")

    def test_service_stops_when_its_owner_ends(self):
        owner = subprocess.Popen(["bash"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(owner.stdout.close)
        self.addCleanup(owner.wait)
        self.addCleanup(owner.kill)
        _url, _ca, pid, service = self.start(owner=owner)
        self.assertEqual(service.get(service.url)[0], 404)
        owner.stdin.close()
        owner.wait(timeout=30)
        wait_for(lambda: gone(pid), 30, "the service to stop after its owner")


def stop(pid):
    try:
        os.kill(pid, 15)
    except ProcessLookupError:
        pass


def gone(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return True
    # A server that ended but was not reaped yet is gone too.
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(") ", 1)[1].startswith("Z")
    except FileNotFoundError:
        return True


if __name__ == "__main__":
    unittest.main()
