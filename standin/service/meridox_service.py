#!/usr/bin/python3
"""A working stand-in for the MERIDOX account service, on loopback, over HTTPS.

    meridox_service.py serve --accounts FILE --cert server.pem --key server.key
                             [--host 127.0.0.1] [--port 0] [--port-file F] [--exit-with-pid PID]
    meridox_service.py add-account --accounts FILE --user U (--password P | --password-stdin)
                             --storage DIR [--quota BYTES] [--encrypt-password X] ...

The accounts live in a JSON file (mode 0600) that the server reads again for every
request, so accounts added while it runs are seen at once. Passwords are kept only as
salted PBKDF2 hashes. Each account's storage is a local folder; the space still
available is its quota less what that folder holds at the time of the request.

Only the Python standard library is used.
"""

import argparse
import hashlib
import hmac
import http.server
import json
import os
import secrets
import signal
import ssl
import stat
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import service_defaults as D  # noqa: E402
from process_support import process_gone, write_port_file  # noqa: E402

TOKEN_KEYS = ("gcs_token", "gcd_token", "one_token")


class AccountsError(Exception):
    """The accounts file cannot be read or written."""


# ---------------------------------------------------------------- accounts file

def load_accounts(path):
    """The accounts file as a dict of user name -> record; a missing file is empty."""
    try:
        with open(path, "rb") as f:
            data = json.loads(f.read().decode("utf-8"))
    except FileNotFoundError:
        return {}
    except (OSError, UnicodeDecodeError, ValueError) as e:
        raise AccountsError(f"cannot read the accounts file {path}: {e}") from e
    accounts = data.get("accounts") if isinstance(data, dict) else None
    if not isinstance(accounts, dict):
        raise AccountsError(f"the accounts file {path} holds no \"accounts\" object")
    return accounts


def save_accounts(path, accounts):
    """Writes the file whole through a temporary file, so a reader (the running server)
    sees either the old or the new contents, never half of them."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, tmp = tempfile.mkstemp(prefix=".accounts-", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump({"accounts": accounts}, f, indent=2, ensure_ascii=False)
            f.write("\n")
            f.flush()
            os.fsync(f.fileno())
        os.chmod(tmp, 0o600)
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def hash_password(password, salt=None, iterations=D.HASH_ITERATIONS):
    salt = salt if salt is not None else secrets.token_bytes(D.SALT_BYTES)
    digest = hashlib.pbkdf2_hmac(D.HASH_NAME, password.encode("utf-8"), salt, iterations)
    return {"scheme": "pbkdf2_" + D.HASH_NAME, "iterations": iterations,
            "salt": salt.hex(), "hash": digest.hex()}


def password_matches(record, password):
    try:
        salt = bytes.fromhex(record["salt"])
        expected = bytes.fromhex(record["hash"])
        iterations = int(record["iterations"])
        name = record["scheme"].split("_", 1)[1]
        digest = hashlib.pbkdf2_hmac(name, password.encode("utf-8"), salt, iterations)
    except (KeyError, ValueError, TypeError, IndexError, AttributeError):
        return False
    return hmac.compare_digest(digest, expected)


# A hash to check against when the user is unknown, so that an unknown name takes as
# long to refuse as a wrong password and names cannot be found out by timing.
_DECOY = hash_password(secrets.token_hex(8))


def authenticate(accounts, user, password):
    """The account record when user and password match, else None."""
    account = accounts.get(user) if user is not None else None
    record = account.get("password") if isinstance(account, dict) else None
    ok = password_matches(record if isinstance(record, dict) else _DECOY, password or "")
    return account if ok and record is not None else None


# ---------------------------------------------------------------- storage

def storage_folder(storage_url):
    """The local folder behind a storage URL: a plain path or a file:// URL."""
    if storage_url.startswith("file://"):
        return urllib.parse.unquote(urllib.parse.urlsplit(storage_url).path)
    return storage_url


def used_bytes(folder):
    """Bytes held by the regular files below the folder (links are not followed).
    Files that vanish while the folder is walked simply do not count."""
    total = 0
    for top, _dirs, files in os.walk(folder):
        for name in files:
            try:
                st = os.lstat(os.path.join(top, name))
            except OSError:
                continue
            if stat.S_ISREG(st.st_mode):
                total += st.st_size
    return total


def account_answer(account, base_url):
    """The sign-in answer for an authenticated account."""
    folder = storage_folder(account["storage"])
    available = max(int(account["quota"]) - used_bytes(folder), 0)
    credentials = {k: v for k, v in account.get("credentials", {}).items() if isinstance(v, str)}
    for key, token in account.get("tokens", {}).items():
        credentials[key] = base_url + D.TOKEN_FOLDER + token["id"]
    email = account["email"]
    return {
        "result": 1,
        "encryptPassword": account["encryptPassword"],
        "availableQuota": available,
        "storageURL": account["storage"],
        "credentials": credentials,
        "defaultSettings": {
            "scheduled": {"frequency": int(account["frequency"])},
            "email": {
                "server": email["server"],
                "username": email["username"],
                "password": email["password"],
                "from": email["from"],
                "to": email["to"],
                "subject": email["subject"],
                "port": int(email["port"]),
            },
            "prune": {"olderthan": int(account["pruneDays"])},
        },
    }


def find_token_file(accounts, token_id):
    for account in accounts.values():
        for token in (account.get("tokens") or {}).values():
            if isinstance(token, dict) and hmac.compare_digest(str(token.get("id", "")).encode(), token_id.encode()):
                return token.get("file")
    return None


# ---------------------------------------------------------------- HTTPS server

class RequestHandler(http.server.BaseHTTPRequestHandler):
    server_version = "MeridoxStandin/1.0"
    timeout = D.CONNECTION_TIMEOUT_SECONDS

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        if parts.path == "/" + D.SETUP_SCRIPT:
            self.handle_setup(parts.query)
        elif parts.path.startswith("/" + D.TOKEN_FOLDER):
            self.handle_token(parts.path[len(D.TOKEN_FOLDER) + 1:])
        else:
            self.send_json(404, {"error": "not found"})

    def handle_setup(self, query):
        # Decoded as the service's PHP peer decodes $_GET: "+" is a blank, and the last
        # of repeated names wins.
        fields = {}
        for name, value in urllib.parse.parse_qsl(query, keep_blank_values=True, errors="replace"):
            fields[name] = value
        if fields.get("action") != D.ACCOUNT_ACTION:
            self.send_json(400, {"error": "unknown action"})
            return
        try:
            accounts = self.server.load()
        except AccountsError as e:
            self.server.note(str(e))
            self.send_json(500, {"error": "the account database is unavailable"})
            return
        account = authenticate(accounts, fields.get("eid"), fields.get("pwd"))
        if account is None:
            self.send_json(200, {"result": 0, "message": "Invalid username or password"})
            return
        try:
            answer = account_answer(account, self.server.base_url)
        except (KeyError, TypeError, ValueError) as e:
            self.server.note(f"incomplete account record: {e!r}")
            self.send_json(500, {"error": "the account record is incomplete"})
            return
        self.send_json(200, answer)

    def handle_token(self, token_id):
        try:
            path = find_token_file(self.server.load(), token_id) if token_id else None
        except AccountsError as e:
            self.server.note(str(e))
            path = None
        try:
            with open(path, "rb") as f:
                body = f.read()
        except (OSError, TypeError):
            self.send_json(404, {"error": "not found"})
            return
        self.send_bytes(200, "application/octet-stream", body)

    def send_json(self, code, value):
        self.send_bytes(code, "application/json; charset=utf-8", json.dumps(value).encode("utf-8"))

    def send_bytes(self, code, content_type, body):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    # The password travels in the query, and a token address is a secret of its own:
    # the log shows the script or folder only, never the query or the token.
    def log_request(self, code="-", size="-"):
        path = urllib.parse.urlsplit(getattr(self, "path", "") or "").path
        if path.startswith("/" + D.TOKEN_FOLDER):
            path = "/" + D.TOKEN_FOLDER + "..."
        self.server.note(f"{self.client_address[0]} {getattr(self, 'command', None) or '-'} {path} {code}")

    def log_error(self, format, *args):
        # The standard messages quote the raw request line, query included.
        pass

    def log_message(self, format, *args):
        pass


class StandinServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, accounts_path, context, log):
        self.accounts_path = accounts_path
        self.context = context
        self.log = log
        super().__init__(address, RequestHandler)
        host, port = self.server_address[:2]
        self.base_url = f"https://{host}:{port}/"

    def load(self):
        return load_accounts(self.accounts_path)

    def note(self, text):
        print(time.strftime("%Y-%m-%d %H:%M:%S"), text, file=self.log, flush=True)

    def finish_request(self, request, client_address):
        # The TLS handshake happens here, on the connection's own thread, so a slow or
        # hostile client cannot hold up the accepting loop.
        request.settimeout(D.CONNECTION_TIMEOUT_SECONDS)
        with self.context.wrap_socket(request, server_side=True) as tls:
            self.RequestHandlerClass(tls, client_address, self)

    def handle_error(self, request, client_address):
        error = sys.exc_info()[1]
        self.note(f"{client_address[0]} connection failed: {type(error).__name__}: {error}")


def watch_pid(pid, server):
    while not process_gone(pid):
        time.sleep(0.5)
    server.note(f"process {pid} is gone; stopping")
    server.shutdown()


def serve(args):
    try:
        load_accounts(args.accounts)
    except AccountsError as e:
        print(e, file=sys.stderr)
        return 1
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    try:
        context.load_cert_chain(args.cert, args.key)
    except (OSError, ssl.SSLError) as e:
        print(f"cannot load the certificate {args.cert} or key {args.key}: {e}", file=sys.stderr)
        return 1
    try:
        server = StandinServer((args.host, args.port), args.accounts, context, sys.stderr)
    except OSError as e:
        print(f"cannot listen on {args.host}:{args.port}: {e}", file=sys.stderr)
        return 1

    def stop(_signum, _frame):
        raise SystemExit(0)

    signal.signal(signal.SIGTERM, stop)
    port = server.server_address[1]
    if args.port_file:
        write_port_file(args.port_file, port)
    if args.exit_with_pid:
        threading.Thread(target=watch_pid, args=(args.exit_with_pid, server), daemon=True).start()
    server.note(f"listening on {server.base_url}")
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


# ---------------------------------------------------------------- add-account

def key_value(text):
    key, sep, value = text.partition("=")
    if not sep or not key:
        raise argparse.ArgumentTypeError(f"expected KEY=VALUE, got {text!r}")
    return key, value


def read_secret_line(stream):
    """One secret from standard input: the whole input less one trailing line end."""
    text = stream.read()
    if text.endswith("\n"):
        text = text[:-1]
        if text.endswith("\r"):
            text = text[:-1]
    return text


def add_account(args, stdin=sys.stdin):
    if not args.user:
        print("the user name must not be empty", file=sys.stderr)
        return 2
    if args.password_stdin:
        password = read_secret_line(stdin)
    else:
        password = args.password
    if password is None or password == "":
        print("give a non-empty password with --password or --password-stdin", file=sys.stderr)
        return 2
    if args.quota < 0:
        print("the quota must not be negative", file=sys.stderr)
        return 2

    try:
        accounts = load_accounts(args.accounts)
    except AccountsError as e:
        print(e, file=sys.stderr)
        return 1
    old = accounts.get(args.user) if isinstance(accounts.get(args.user), dict) else {}

    storage = args.storage
    if not storage.startswith("file://"):
        storage = os.path.abspath(storage)
    os.makedirs(storage_folder(storage), exist_ok=True)

    # Re-adding an account must not lock its owner out of backups already made: the
    # storage keeps its encryption password unless a new one is given.
    encrypt = args.encrypt_password
    if encrypt is None:
        encrypt = old.get("encryptPassword") or secrets.token_urlsafe(24)

    tokens = {}
    for key, path in args.token:
        if key not in TOKEN_KEYS:
            print(f"unknown token key {key!r}; use one of {', '.join(TOKEN_KEYS)}", file=sys.stderr)
            return 2
        if not os.path.isfile(path):
            print(f"the token file {path} does not exist", file=sys.stderr)
            return 2
        tokens[key] = {"file": os.path.abspath(path), "id": secrets.token_urlsafe(24)}

    accounts[args.user] = {
        "password": hash_password(password),
        "storage": storage,
        "quota": args.quota,
        "encryptPassword": encrypt,
        "credentials": dict(args.credential),
        "tokens": tokens,
        "frequency": args.frequency,
        "email": {
            "server": args.smtp_host,
            "port": args.smtp_port,
            "username": args.smtp_user,
            "password": args.smtp_password,
            "from": args.mail_from,
            "to": args.mail_to,
            "subject": args.subject,
        },
        "pruneDays": args.prune_days,
    }
    try:
        save_accounts(args.accounts, accounts)
    except OSError as e:
        print(f"cannot write the accounts file {args.accounts}: {e}", file=sys.stderr)
        return 1
    print(("updated" if old else "added") + " account", json.dumps(args.user, ensure_ascii=False))
    return 0


def parser():
    p = argparse.ArgumentParser(description="Stand-in MERIDOX account service")
    sub = p.add_subparsers(dest="command", required=True)

    s = sub.add_parser("serve", help="answer sign-in requests over HTTPS")
    s.add_argument("--accounts", required=True, help="accounts file (JSON)")
    s.add_argument("--cert", required=True, help="server certificate (PEM)")
    s.add_argument("--key", required=True, help="server private key (PEM)")
    s.add_argument("--host", default=D.HOST, help=f"address to listen on (default {D.HOST})")
    s.add_argument("--port", type=int, default=D.PORT, help="port; 0 picks a free one (default)")
    s.add_argument("--port-file", help="write the port here once listening")
    s.add_argument("--exit-with-pid", type=int, help="stop when this process is gone")

    a = sub.add_parser("add-account", help="create or replace an account")
    a.add_argument("--accounts", required=True)
    a.add_argument("--user", required=True)
    pw = a.add_mutually_exclusive_group(required=True)
    pw.add_argument("--password")
    pw.add_argument("--password-stdin", action="store_true",
                    help="read the password from standard input (keeps it off the command line)")
    a.add_argument("--storage", required=True, help="storage folder, or a file:// URL")
    a.add_argument("--quota", type=int, default=D.QUOTA_BYTES, help="bytes")
    a.add_argument("--encrypt-password",
                   help="storage encryption password (default: the account's old one, or a random one)")
    a.add_argument("--frequency", type=int, default=D.FREQUENCY_SECONDS, help="seconds")
    a.add_argument("--smtp-host", default=D.SMTP_HOST)
    a.add_argument("--smtp-port", type=int, default=D.SMTP_PORT)
    a.add_argument("--smtp-user", default=D.SMTP_USER)
    a.add_argument("--smtp-password", default=D.SMTP_PASSWORD)
    a.add_argument("--mail-from", default=D.MAIL_FROM)
    a.add_argument("--mail-to", default=D.MAIL_TO)
    a.add_argument("--subject", default=D.SUBJECT)
    a.add_argument("--prune-days", type=int, default=D.PRUNE_DAYS)
    a.add_argument("--credential", type=key_value, action="append", default=[], metavar="KEY=VALUE",
                   help="a storage credential handed out as it is (repeatable)")
    a.add_argument("--token", type=key_value, action="append", default=[], metavar="KEY=FILE",
                   help="serve FILE as the token file of gcs_token, gcd_token or one_token (repeatable)")
    return p


def main(argv=None):
    args = parser().parse_args(argv)
    if args.command == "serve":
        return serve(args)
    return add_account(args)


if __name__ == "__main__":
    sys.exit(main())
