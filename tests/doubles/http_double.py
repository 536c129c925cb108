#!/usr/bin/env python3
"""A scriptable HTTP/1.1 server on 127.0.0.1 for the tests.

Routes map a request path to an answer. Each route is a dict with:
  file            bytes of this file as the body
  body            the body as text (UTF-8) or bytes, when no file is given
  status          status code (default 200; 404 when the path has no route)
  content_length  the length to announce instead of the true one; None to send none
  drop_after      close the connection after this many body bytes
  stall_after     after this many body bytes send nothing more, holding the
                  connection open until the double stops (a stalled server)
  silent          true: read the request and answer nothing, not even the status
                  line, holding the connection open until the double stops
  header_delay    seconds to wait before the status line
  chunk           bytes per write (default 4096)
  delay           seconds to sleep before each chunk (slow delivery)
  rate            bytes per second to deliver the body at (paced by the clock)
  headers         extra headers, a dict
  log             true: the body lists the requests the double has had before
                  this one, "METHOD path" a line

Used as a module (HttpDouble(routes).start() gives the port; .requests lists the
paths asked for, .log the same with their methods) or as a program:
  http_double.py --routes routes.json [--port-file FILE] [--port N]
which serves until it is ended and writes its port to FILE (or stdout).
"""
import argparse
import json
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MISSING = object()


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet
        pass

    def do_HEAD(self):
        self._answer(head=True)

    def do_GET(self):
        self._answer(head=False)

    def _answer(self, head):
        double = self.server.double
        path = self.path.split("?", 1)[0]
        with double.lock:
            route = double.routes.get(path)
            if route is not None and route.get("log"):
                route = dict(route, body="".join(line + "\n" for line in double.log))
            double.requests.append(path)
            double.log.append("%s %s" % (self.command, path))
        if route is not None and route.get("silent"):
            double.stopped.wait(600)
            self.close_connection = True
            return
        if route is not None and route.get("header_delay"):
            time.sleep(float(route["header_delay"]))
        if route is None:
            body = b"not found"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if not head:
                self.wfile.write(body)
            return
        if "file" in route:
            with open(route["file"], "rb") as f:
                body = f.read()
        else:
            body = route.get("body", b"")
            if isinstance(body, str):
                body = body.encode("utf-8")
        self.send_response(route.get("status", 200))
        length = route.get("content_length", MISSING)
        if length is MISSING:
            self.send_header("Content-Length", str(len(body)))
        elif length is not None:
            self.send_header("Content-Length", str(length))
        else:
            self.close_connection = True
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        self.end_headers()
        if head:
            return
        drop_after = route.get("drop_after")
        stall_after = route.get("stall_after")
        chunk = max(1, int(route.get("chunk", 4096)))
        delay = float(route.get("delay", 0))
        rate = float(route.get("rate", 0))
        began = time.monotonic()
        sent = 0
        try:
            while sent < len(body):
                if stall_after is not None and sent >= stall_after:
                    double.stopped.wait(600)
                    self.close_connection = True
                    return
                if drop_after is not None and sent >= drop_after:
                    self._drop()
                    return
                if delay:
                    time.sleep(delay)
                if rate:
                    due = began + sent / rate - time.monotonic()
                    if due > 0:
                        time.sleep(due)
                end = min(len(body), sent + chunk)
                if drop_after is not None:
                    end = min(end, drop_after)
                if stall_after is not None:
                    end = min(end, stall_after)
                self.wfile.write(body[sent:end])
                self.wfile.flush()
                sent = end
            if drop_after is not None and drop_after <= len(body):
                self._drop()
                return
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
            return
        if length is not MISSING and length != len(body):
            self.close_connection = True

    def _drop(self):
        self.close_connection = True
        try:
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class HttpDouble:
    def __init__(self, routes=None, port=0):
        self.routes = dict(routes or {})
        self.requests = []
        self.log = []
        self.lock = threading.Lock()
        self.stopped = threading.Event()
        self.server = ThreadingHTTPServer(("127.0.0.1", port), _Handler)
        self.server.daemon_threads = True
        self.server.double = self
        self.thread = None

    @property
    def port(self):
        return self.server.server_address[1]

    def set_route(self, path, **route):
        with self.lock:
            self.routes[path] = route

    def start(self):
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        return self.port

    def stop(self):
        self.stopped.set()
        self.server.shutdown()
        self.server.server_close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--routes", help="JSON file: {path: route}")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    args = parser.parse_args()
    routes = {}
    if args.routes:
        with open(args.routes, encoding="utf-8") as f:
            routes = json.load(f)
    double = HttpDouble(routes, args.port)
    if args.port_file:
        with open(args.port_file, "w") as f:
            f.write(str(double.port))
    else:
        print(double.port, flush=True)
    try:
        double.server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
