#!/usr/bin/python3
"""A local SMTP server that keeps every message it accepts, for report e-mails.

    smtp_sink.py --dir FOLDER [--host 127.0.0.1] [--port 0] [--port-file F]
                 [--tls-cert server.pem --tls-key server.key] [--require-starttls]
                 [--auth-user U (--auth-password P | --auth-password-stdin)]
                 [--auth-required] [--auth-require-tls] [--exit-with-pid PID]

Each accepted message becomes two files in FOLDER, numbered in order of arrival:
message-000001.eml holds the message data exactly as the client sent it (after the
SMTP transport's dot-unstuffing; line ends untouched), and message-000001.json its
envelope (sender, recipients, whether TLS and AUTH were used). The .eml file appears
last, so whoever sees it finds the envelope already there.

Needs Debian's python3-aiosmtpd: run it with /usr/bin/python3.
"""

import argparse
import asyncio
import hmac
import json
import logging
import os
import re
import signal
import ssl
import sys
import time

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

from process_support import process_gone, write_port_file

MESSAGE_NAME = re.compile(r"^message-(\d+)\.(eml|json)$")


class MessageKeeper:
    """The handler that stores messages as files."""

    def __init__(self, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        numbers = [int(m.group(1)) for m in map(MESSAGE_NAME.match, os.listdir(folder)) if m]
        self.next_number = max(numbers, default=0) + 1

    def claim_name(self):
        """A free base name; the envelope file is created exclusively to reserve it, so
        two sinks sharing a folder cannot overwrite each other's messages."""
        while True:
            base = os.path.join(self.folder, f"message-{self.next_number:06d}")
            self.next_number += 1
            try:
                fd = os.open(base + ".json", os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644)
            except FileExistsError:
                continue
            return base, fd

    async def handle_DATA(self, server, session, envelope):
        base, fd = self.claim_name()
        side = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": list(envelope.rcpt_tos),
            "mail_options": list(envelope.mail_options),
            "rcpt_options": list(envelope.rcpt_options),
            "peer": list(session.peer) if session.peer else None,
            "helo": session.host_name,
            "tls": session.ssl is not None,
            "auth_user": session.auth_data if session.authenticated else None,
            "received": time.strftime("%Y-%m-%dT%H:%M:%S%z"),
            "size": len(envelope.original_content),
        }
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            json.dump(side, f, indent=2)
            f.write("\n")
        tmp = base + ".eml.part"
        with open(tmp, "wb") as f:
            f.write(envelope.original_content)
        os.replace(tmp, base + ".eml")
        print(f"kept {os.path.basename(base)}.eml ({side['size']} bytes)", file=sys.stderr, flush=True)
        return "250 Message accepted for delivery"


def make_authenticator(user, password):
    user_bytes = user.encode("utf-8")
    password_bytes = password.encode("utf-8")

    def authenticate(_server, _session, _envelope, _mechanism, auth_data):
        if not isinstance(auth_data, LoginPassword):
            return AuthResult(success=False, handled=False)
        # Both compared in full every time, so a wrong name takes as long as a wrong password.
        ok = hmac.compare_digest(auth_data.login, user_bytes) & hmac.compare_digest(auth_data.password,
                                                                                      password_bytes)
        return AuthResult(success=bool(ok), handled=False, auth_data=user if ok else None)

    return authenticate


def parser():
    p = argparse.ArgumentParser(description="Local SMTP server that keeps every message as a file")
    p.add_argument("--dir", required=True, help="folder for the received messages")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0, help="0 picks a free port (default)")
    p.add_argument("--port-file", help="write the port here once listening")
    p.add_argument("--tls-cert", help="certificate (PEM) offered with STARTTLS")
    p.add_argument("--tls-key", help="its private key (PEM)")
    p.add_argument("--require-starttls", action="store_true",
                   help="refuse everything but EHLO, NOOP and QUIT before STARTTLS")
    p.add_argument("--auth-user", help="accept AUTH LOGIN and PLAIN with this user name")
    pw = p.add_mutually_exclusive_group()
    pw.add_argument("--auth-password")
    pw.add_argument("--auth-password-stdin", action="store_true",
                    help="read the password from standard input (keeps it off the command line)")
    p.add_argument("--auth-required", action="store_true", help="refuse MAIL before a successful AUTH")
    p.add_argument("--auth-require-tls", action="store_true", help="offer AUTH only after STARTTLS")
    p.add_argument("--exit-with-pid", type=int, help="stop when this process is gone")
    return p


async def watch_pid(pid, stop):
    while not process_gone(pid):
        await asyncio.sleep(0.5)
    stop()


def main(argv=None):
    args = parser().parse_args(argv)
    # aiosmtpd warns about its own use of a deprecated attribute after every AUTH.
    logging.getLogger("mail.log").addFilter(lambda r: "login_data is deprecated" not in r.getMessage())
    if bool(args.tls_cert) != bool(args.tls_key):
        print("--tls-cert and --tls-key go together", file=sys.stderr)
        return 2
    if args.require_starttls and not args.tls_cert:
        print("--require-starttls needs --tls-cert and --tls-key", file=sys.stderr)
        return 2
    if args.auth_password_stdin:
        password = sys.stdin.read()
        password = password[:-1] if password.endswith("\n") else password
    else:
        password = args.auth_password
    if bool(args.auth_user) != (password is not None):
        print("--auth-user needs a password (--auth-password or --auth-password-stdin), and back",
              file=sys.stderr)
        return 2
    if (args.auth_required or args.auth_require_tls) and not args.auth_user:
        print("--auth-required and --auth-require-tls need --auth-user", file=sys.stderr)
        return 2

    tls_context = None
    if args.tls_cert:
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        try:
            tls_context.load_cert_chain(args.tls_cert, args.tls_key)
        except (OSError, ssl.SSLError) as e:
            print(f"cannot load {args.tls_cert} / {args.tls_key}: {e}", file=sys.stderr)
            return 1

    keeper = MessageKeeper(args.dir)
    authenticator = make_authenticator(args.auth_user, password) if args.auth_user else None
    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)

    def protocol():
        return SMTP(keeper, hostname="meridox-sink.localhost", enable_SMTPUTF8=True,
                    tls_context=tls_context, require_starttls=args.require_starttls,
                    authenticator=authenticator, auth_required=args.auth_required,
                    auth_require_tls=args.auth_require_tls, loop=loop)

    try:
        server = loop.run_until_complete(loop.create_server(protocol, args.host, args.port))
    except OSError as e:
        print(f"cannot listen on {args.host}:{args.port}: {e}", file=sys.stderr)
        return 1
    port = server.sockets[0].getsockname()[1]
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.add_signal_handler(signal.SIGINT, loop.stop)
    if args.exit_with_pid:
        loop.create_task(watch_pid(args.exit_with_pid, loop.stop))
    if args.port_file:
        write_port_file(args.port_file, port)
    print(f"listening on {args.host}:{port}, keeping messages in {args.dir}", file=sys.stderr, flush=True)
    try:
        loop.run_forever()
    finally:
        server.close()
        loop.run_until_complete(server.wait_closed())
        loop.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
