#!/usr/bin/env python3
"""The web portal over https on 127.0.0.1, for the web-view tests.

Every GET or POST is answered with a small HTML page and logged, as it arrives, as
one line of five tab-separated fields:
  METHOD  PATH  CONTENT-TYPE  HEADER-NAMES  BODY
PATH keeps its query; CONTENT-TYPE is the header's value as received (empty when
absent; tabs, CR and LF shown as \\t, \\r, \\n); HEADER-NAMES lists the header names
in order, comma-separated, lower case; BODY is the request body in hex.

While the file named by `silent` exists, requests are logged but not answered; they
are answered once it is gone.

Used as a module (HttpsPortal(cert, key, log, silent).start() gives the port) or as
a program:
  https_portal.py --cert cert.pem --key key.pem --log portal.log [--silent FILE]
which prints "portal: listening 127.0.0.1:PORT" and serves until it is ended.
"""
import argparse
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PAGE = b"<html><head><title>portal</title></head><body>portal</body></html>"


def _shown(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\r", "\\r").replace("\n", "\\n")


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet
        pass

    def do_GET(self):
        self._answer(b"")

    def do_POST(self):
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = 0
        body = self.rfile.read(length) if length > 0 else b""
        self._answer(body)

    def _answer(self, body):
        portal = self.server.portal
        content_type = self.headers.get("Content-Type") or ""
        names = ",".join(name.lower() for name in self.headers.keys())
        portal.record("%s\t%s\t%s\t%s\t%s\n" % (self.command, self.path, _shown(content_type), names, body.hex()))
        while portal.silent and os.path.exists(portal.silent) and not portal.stopping:
            time.sleep(0.05)
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        try:
            self.wfile.write(PAGE)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


class HttpsPortal:
    def __init__(self, cert, key, log, silent=None, port=0):
        self.log = log
        self.silent = silent
        self.stopping = False
        self.lock = threading.Lock()
        self.server = ThreadingHTTPServer(("127.0.0.1", port), _Handler)
        self.server.daemon_threads = True
        self.server.portal = self
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.thread = None
        open(self.log, "w").close()

    @property
    def port(self):
        return self.server.server_address[1]

    def record(self, line):
        with self.lock:
            with open(self.log, "a", encoding="utf-8") as f:
                f.write(line)

    def start(self):
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self.port

    def stop(self):
        self.stopping = True
        self.server.shutdown()
        self.server.server_close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--silent")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    portal = HttpsPortal(args.cert, args.key, args.log, args.silent, args.port)
    print("portal: listening 127.0.0.1:%d" % portal.port, flush=True)
    try:
        portal.server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
