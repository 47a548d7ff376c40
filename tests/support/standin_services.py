"""Start the stand-in account service and the SMTP sink from Python tests.

    from standin_services import certificates, account_service, smtp_sink

    with certificates() as certs, account_service(
            [dict(user="u1", password="pw", storage=folder, quota=5000)], certs) as service:
        env = {"MERIDOX_SERVICE_URL": service.url, "MERIDOX_CA_FILE": service.ca_file}
        status, answer = service.sign_in("u1", "pw")

    with smtp_sink(certs=certs, user="mailer", password="pw", auth_required=True) as sink:
        ... send to 127.0.0.1:sink.port ...
        eml, envelope = sink.wait_for_messages(1)[0]

Everything runs on 127.0.0.1 on ports the system picks, in temporary folders that go
away afterwards, and the child processes are stopped when the `with` block ends (and
stop by themselves should the test process die first). Run with /usr/bin/python3:
the SMTP sink needs Debian's python3-aiosmtpd.
"""

import contextlib
import json
import os
import shutil
import signal
import ssl
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SERVICE_DIR = ROOT / "standin" / "service"
PYTHON = "/usr/bin/python3"
START_TIMEOUT = 30.0


def wait_for(condition, timeout=20.0, what="condition", interval=0.02):
    """Polls until condition() gives a true value and returns it; the test fails when
    `timeout` seconds pass first."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what} after {timeout} s")
        time.sleep(interval)


@contextlib.contextmanager
def temporary_folder(prefix="meridox-standin-"):
    """A fresh folder under /tmp, removed with everything in it afterwards."""
    made = tempfile.mkdtemp(prefix=prefix)
    try:
        yield made
    finally:
        shutil.rmtree(made, ignore_errors=True)


@contextlib.contextmanager
def _folder(folder):
    if folder is None:
        with temporary_folder() as made:
            yield made
        return
    os.makedirs(folder, exist_ok=True)
    yield str(folder)


class Certificates:
    def __init__(self, folder):
        self.folder = folder
        self.ca = os.path.join(folder, "ca.pem")
        self.cert = os.path.join(folder, "server.pem")
        self.key = os.path.join(folder, "server.key")


@contextlib.contextmanager
def certificates(folder=None):
    """A fresh CA and server certificate for 127.0.0.1 and localhost."""
    with _folder(folder) as where:
        subprocess.run([str(SERVICE_DIR / "make-certs.sh"), where], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        yield Certificates(where)


def add_account(accounts_file, user, password, storage, **options):
    """Creates or replaces an account. Options are add-account's own, with "_" for "-"
    (quota=1000, smtp_port=2525, encrypt_password="x"); credential and token take a
    list of (key, value) pairs."""
    argv = [PYTHON, str(SERVICE_DIR / "meridox_service.py"), "add-account", "--accounts", str(accounts_file),
            "--user", user, "--password-stdin", "--storage", str(storage)]
    for name, value in options.items():
        flag = "--" + name.replace("_", "-")
        if name in ("credential", "token"):
            for key, item in value:
                argv += [flag, f"{key}={item}"]
        else:
            argv += [flag, str(value)]
    subprocess.run(argv, input=password, text=True, check=True, stdout=subprocess.DEVNULL)


def _start(argv, folder, port_file, what, stdin_text=None):
    log_path = os.path.join(folder, os.path.basename(port_file) + ".log")
    log = open(log_path, "wb")
    # --exit-with-pid: a test that crashes must not leave servers behind.
    process = subprocess.Popen(argv + ["--port-file", port_file, "--exit-with-pid", str(os.getpid())],
                               stdin=subprocess.PIPE if stdin_text is not None else subprocess.DEVNULL,
                               stdout=log, stderr=log)
    log.close()
    if stdin_text is not None:
        process.stdin.write(stdin_text.encode("utf-8"))
        process.stdin.close()

    def ready():
        if process.poll() is not None:
            raise RuntimeError(f"{what} ended at start with code {process.returncode}:\n"
                               + Path(log_path).read_text(errors="replace"))
        try:
            return int(Path(port_file).read_text())
        except (OSError, ValueError):
            return None

    try:
        return process, wait_for(ready, START_TIMEOUT, f"{what} to listen"), log_path
    except BaseException:
        _stop(process)
        raise


def _stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Service:
    def __init__(self, port, ca_file, accounts_file, process=None, log_path=None):
        self.port = port
        self.url = f"https://127.0.0.1:{port}/"
        self.ca_file = ca_file
        self.accounts_file = accounts_file
        self.process = process
        self.log_path = log_path

    def add_account(self, user, password, storage, **options):
        add_account(self.accounts_file, user, password, storage, **options)

    def log(self):
        return Path(self.log_path).read_text(errors="replace")

    def sign_in_url(self, user, password):
        query = "action=get_meridox_client_details&eid=" + urllib.parse.quote(user, safe="") + \
                "&pwd=" + urllib.parse.quote(password, safe="")
        return self.url + "do_setup.php?" + query

    def get(self, url, cafile=None):
        """(status, body bytes) of a GET, trusting only the given CA (default: ours)."""
        context = ssl.create_default_context(cafile=cafile or self.ca_file)
        try:
            with urllib.request.urlopen(url, context=context, timeout=30) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def sign_in(self, user, password):
        """(status, decoded JSON answer) of the application's sign-in request."""
        status, body = self.get(self.sign_in_url(user, password))
        return status, json.loads(body.decode("utf-8"))


@contextlib.contextmanager
def account_service(accounts=(), certs=None, folder=None):
    """Runs the account service on a free port. `accounts` is a list of dicts with
    user, password, storage and any add_account options."""
    with contextlib.ExitStack() as stack:
        where = stack.enter_context(_folder(folder))
        if certs is None:
            certs = stack.enter_context(certificates(os.path.join(where, "certs")))
        accounts_file = os.path.join(where, "accounts.json")
        for account in accounts:
            add_account(accounts_file, **account)
        port_file = os.path.join(where, "service.port")
        process, port, log_path = _start(
            [PYTHON, str(SERVICE_DIR / "meridox_service.py"), "serve", "--accounts", accounts_file,
             "--cert", certs.cert, "--key", certs.key, "--port", "0"],
            where, port_file, "the account service")
        stack.callback(_stop, process)
        yield Service(port, certs.ca, accounts_file, process, log_path)


class SmtpSink:
    def __init__(self, port, folder, process, log_path):
        self.host = "127.0.0.1"
        self.port = port
        self.folder = folder
        self.process = process
        self.log_path = log_path

    def messages(self):
        """[(raw message bytes, envelope dict)] in order of arrival."""
        found = []
        for name in sorted(os.listdir(self.folder)):
            if name.endswith(".eml"):
                base = os.path.join(self.folder, name[:-4])
                found.append((Path(base + ".eml").read_bytes(),
                              json.loads(Path(base + ".json").read_text(encoding="utf-8"))))
        return found

    def wait_for_messages(self, count, timeout=30.0):
        return wait_for(lambda: (lambda m: m if len(m) >= count else None)(self.messages()),
                        timeout, f"{count} message(s) in {self.folder}")


@contextlib.contextmanager
def smtp_sink(folder=None, certs=None, starttls=False, require_starttls=False, user=None, password=None,
              auth_required=False, auth_require_tls=False):
    """Runs the SMTP sink on a free port. STARTTLS is offered when `starttls` or
    `require_starttls` is set (with `certs`, or fresh ones); AUTH LOGIN and PLAIN are
    accepted for `user` and `password` when they are given."""
    if (user is None) != (password is None):
        raise ValueError("give both user and password, or neither")
    with contextlib.ExitStack() as stack:
        where = stack.enter_context(_folder(folder))
        argv = [PYTHON, str(SERVICE_DIR / "smtp_sink.py"), "--dir", os.path.join(where, "messages"),
                "--port", "0"]
        if starttls or require_starttls:
            if certs is None:
                certs = stack.enter_context(certificates(os.path.join(where, "certs")))
            argv += ["--tls-cert", certs.cert, "--tls-key", certs.key]
        if require_starttls:
            argv.append("--require-starttls")
        if user is not None:
            argv += ["--auth-user", user, "--auth-password-stdin"]
        if auth_required:
            argv.append("--auth-required")
        if auth_require_tls:
            argv.append("--auth-require-tls")
        process, port, log_path = _start(argv, where, os.path.join(where, "smtp.port"), "the SMTP sink",
                                         stdin_text=password if user is not None else None)
        stack.callback(_stop, process)
        yield SmtpSink(port, os.path.join(where, "messages"), process, log_path)
