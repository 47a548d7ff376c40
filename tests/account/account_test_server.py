#!/usr/bin/python3
"""A small HTTPS server on 127.0.0.1 that answers whatever a test asks it to.

    account_test_server.py CERT KEY CONFIG PORT_FILE REQUEST_LOG

It binds a free port, writes the port number into PORT_FILE (atomically) and serves
until it is killed. For every request it re-reads CONFIG, a JSON object:

    {"status": 200, "content_type": "application/json", "body": "...", "body_hex": "...",
     "silent": false,
     "require": {"eid": "alice", "pwd": "right"}, "refused_body": "{\"result\": 0}"}

- "body_hex": the body as hexadecimal bytes (for bodies that are not UTF-8); it wins
  over "body".
- "silent": accept the connection, finish the TLS handshake, read the request and never
  answer (the client's time limit must end it).
- "require": when the decoded query values differ from these, "refused_body" is sent
  instead of "body".

Each request is appended to REQUEST_LOG as one JSON line: the raw path with its query,
the decoded query and the User-Agent header.
"""

import json
import os
import ssl
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

CERT, KEY, CONFIG, PORT_FILE, REQUEST_LOG = sys.argv[1:6]
LOG_LOCK = threading.Lock()
NEVER = threading.Event()


def read_config():
    try:
        with open(CONFIG, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return {"status": 500, "body": "no configuration"}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        config = read_config()
        query = urllib.parse.urlsplit(self.path).query
        values = {k: v[0] for k, v in urllib.parse.parse_qs(query, keep_blank_values=True).items()}
        with LOG_LOCK, open(REQUEST_LOG, "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": self.path, "query": values,
                                  "user_agent": self.headers.get("User-Agent", "")}) + "\n")
        if config.get("silent"):
            # Keep the connection open without a byte of answer until the server is ended.
            NEVER.wait(3600)
            return
        data = config.get("body", "").encode("utf-8")
        if "body_hex" in config:
            data = bytes.fromhex(config["body_hex"])
        require = config.get("require")
        if require and any(values.get(k) != v for k, v in require.items()):
            data = config.get("refused_body", "").encode("utf-8")
        self.send_response(int(config.get("status", 200)))
        self.send_header("Content-Type", config.get("content_type", "application/json"))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.context = context

    def finish_request(self, request, client_address):
        # The handshake happens in the request's own thread, so a client that refuses the
        # certificate or stalls cannot hold up the others.
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(tls, client_address)
        finally:
            try:
                tls.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        pass


def main():
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(CERT, KEY)
    server = Server(context)
    temp = PORT_FILE + ".tmp"
    with open(temp, "w", encoding="utf-8") as f:
        f.write(str(server.server_address[1]))
    os.replace(temp, PORT_FILE)
    server.serve_forever()


if __name__ == "__main__":
    main()
