#!/usr/bin/env python3
"""A TCP forwarder that cuts a connection in the middle of a transfer, for the test of
an interrupted download between two clients.

It listens on 127.0.0.1 (port 0, the default, picks a free one; the port is printed
as "cut-proxy: listening 127.0.0.1:PORT") and forwards each accepted connection to
the target. With --cut-after N the first connection (every connection with --every)
is cut once N bytes have passed from the target to the client: exactly N bytes of
that direction are forwarded and, once the client has taken them in, both sides are
closed with a reset (SO_LINGER 0), so that the client sees the connection drop in the
middle of the transfer. A connection whose target ends first is forwarded whole, and
so are the connections after the first.

    python3 tests/doubles/cut_proxy.py --target 127.0.0.1:7824 --cut-after 300000

As a module:

    proxy = CutProxy("127.0.0.1", 7824, cut_after=300000)
    port = proxy.start()
    ...
    proxy.to_client, proxy.to_target   # bytes passed each way, over all connections
    proxy.connections                  # one record per connection (see below)
    proxy.stop()

Each connection's record holds conn (1, 2, ...), to_client, to_target, cut (True once
it was cut) and end (None while open; "cut", "closed", "client-reset", "target-reset",
"target-unreachable" or "stopped"). The log (--log FILE, else stderr; a callable
given as `log` to the class) gets one JSON line when a connection is accepted
("accepted": conn, peer) and one when it ends ("cut" or "closed": conn, to_client,
to_target, end).
"""

import argparse
import json
import select
import socket
import struct
import sys
import threading
import time

try:
    import fcntl
    import termios
except ImportError:  # not on Linux: the drain wait falls back to a pause
    fcntl = termios = None


def unsent_bytes(sock):
    """Bytes that the socket has sent but the peer has not acknowledged yet, or None
    where the system cannot tell."""
    if fcntl is None or not hasattr(termios, "TIOCOUTQ"):
        return None
    try:
        return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, struct.pack("i", 0)))[0]
    except OSError:
        return None


def abort(sock):
    """Closes with a reset instead of a graceful end."""
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


class CutProxy:
    CHUNK = 65536
    DRAIN_SECONDS = 5.0  # longest wait for the client to take in the last bytes before the cut

    def __init__(self, target_host, target_port, cut_after=None, every=False, host="127.0.0.1", port=0, log=None):
        self.target = (target_host, target_port)
        self.cut_after = cut_after
        self.every = every
        self.address = (host, port)
        self.log = log or (lambda record: None)
        self.lock = threading.Lock()
        self.to_client = 0
        self.to_target = 0
        self.connections = []
        self.port = None
        self._stopping = threading.Event()
        self._threads = []
        self._listener = None

    def start(self):
        """Starts listening and forwarding; returns the listening port."""
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind(self.address)
        self._listener.listen(16)
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        thread = threading.Thread(target=self._accept_loop, daemon=True)
        thread.start()
        self._threads.append(thread)
        return self.port

    def stop(self):
        """Stops listening and closes the connections still open."""
        self._stopping.set()
        for thread in list(self._threads):
            thread.join(5)
        if self._listener is not None:
            self._listener.close()
            self._listener = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def _accept_loop(self):
        number = 0
        while not self._stopping.is_set():
            try:
                client, peer = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                return
            number += 1
            record = {"conn": number, "to_client": 0, "to_target": 0, "cut": False, "end": None}
            with self.lock:
                self.connections.append(record)
            self.log({"event": "accepted", "conn": number, "peer": "%s:%d" % peer})
            budget = self.cut_after if self.cut_after is not None and (self.every or number == 1) else None
            thread = threading.Thread(target=self._forward, args=(client, record, budget), daemon=True)
            thread.start()
            self._threads.append(thread)

    def _passed(self, record, direction, count):
        with self.lock:
            record[direction] += count
            setattr(self, direction, getattr(self, direction) + count)

    def _forward(self, client, record, budget):
        """Carries one connection both ways; budget: bytes left before the cut, or None."""
        try:
            target = socket.create_connection(self.target, timeout=5)
        except OSError:
            self._end(record, "target-unreachable")
            client.close()
            return
        client.setblocking(False)
        target.setblocking(False)
        up, down = bytearray(), bytearray()  # read, not yet written: client to target, target to client
        client_reading = target_reading = True
        up_ended = down_ended = False
        end = "stopped"
        try:
            while not self._stopping.is_set():
                if budget == 0 and not down:
                    self._cut(client, target, record)
                    return
                if not client_reading and not up and not up_ended:
                    self._shutdown(target, "target-reset")
                    up_ended = True
                if not target_reading and not down and not down_ended:
                    self._shutdown(client, "client-reset")
                    down_ended = True
                if up_ended and down_ended:
                    end = "closed"
                    break
                readers = [s for s, wanted in ((client, client_reading and not up),
                                               (target, target_reading and not down and budget != 0)) if wanted]
                writers = [s for s, pending in ((target, up), (client, down)) if pending]
                readable, writable, _ = select.select(readers, writers, [], 0.2)
                if client in readable:
                    data = self._recv(client, self.CHUNK, "client-reset")
                    if data:
                        up += data
                    elif data is not None:
                        client_reading = False
                if target in readable:
                    data = self._recv(target, self.CHUNK if budget is None else min(self.CHUNK, budget), "target-reset")
                    if data:
                        down += data
                        if budget is not None:
                            budget -= len(data)
                    elif data is not None:
                        target_reading = False
                if target in writable:
                    sent = self._send(target, up, "target-reset")
                    del up[:sent]
                    self._passed(record, "to_target", sent)
                if client in writable:
                    sent = self._send(client, down, "client-reset")
                    del down[:sent]
                    self._passed(record, "to_client", sent)
        except _Reset as reset:
            # A reset on one side is passed on to the other.
            self._end(record, reset.side)
            abort(client)
            abort(target)
            return
        self._end(record, end)
        client.close()
        target.close()

    @staticmethod
    def _recv(sock, size, side):
        try:
            return sock.recv(size)
        except (BlockingIOError, InterruptedError):
            return None  # nothing after all
        except OSError:
            raise _Reset(side)

    @staticmethod
    def _shutdown(sock, side):
        # The end of one direction is passed on as the end of the same direction.
        try:
            sock.shutdown(socket.SHUT_WR)
        except OSError:
            raise _Reset(side)

    @staticmethod
    def _send(sock, data, side):
        try:
            return sock.send(data)
        except (BlockingIOError, InterruptedError):
            return 0
        except OSError:
            raise _Reset(side)

    def _cut(self, client, target, record):
        # The client takes in the last bytes before the reset, which would drop them.
        end = time.monotonic() + self.DRAIN_SECONDS
        while time.monotonic() < end and not self._stopping.is_set():
            left = unsent_bytes(client)
            if left == 0:
                break
            if left is None:
                time.sleep(0.2)
                break
            time.sleep(0.005)
        self._end(record, "cut")
        abort(client)
        abort(target)

    def _end(self, record, end):
        # Called before a cut or a reset closes the sockets, so that the record is
        # complete when the client sees the connection drop.
        with self.lock:
            record["end"] = end
            record["cut"] = end == "cut"
            fields = dict(record)
        self.log({"event": "cut" if end == "cut" else "closed", "conn": fields["conn"],
                  "to_client": fields["to_client"], "to_target": fields["to_target"], "end": end})


class _Reset(Exception):
    def __init__(self, side):
        super().__init__(side)
        self.side = side


def main():
    ap = argparse.ArgumentParser(description="TCP forwarder that cuts a connection mid-transfer.")
    ap.add_argument("--target", required=True, help="HOST:PORT to forward to")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0, help="listening port (0 picks a free one)")
    ap.add_argument("--cut-after", type=int, help="cut after this many bytes from the target to the client")
    ap.add_argument("--every", action="store_true", help="cut every connection, not only the first")
    ap.add_argument("--log", help="JSON lines of the connections (default stderr)")
    args = ap.parse_args()
    host, _, port = args.target.rpartition(":")
    if not host or not port.isdigit():
        ap.error("--target: HOST:PORT")
    if args.cut_after is not None and args.cut_after < 0:
        ap.error("--cut-after: a byte count of 0 or more")
    out = open(args.log, "a", encoding="utf-8") if args.log else sys.stderr
    out_lock = threading.Lock()

    def write(record):
        with out_lock:
            out.write(json.dumps(record) + "\n")
            out.flush()

    proxy = CutProxy(host, int(port), args.cut_after, args.every, args.host, args.port, write)
    print("cut-proxy: listening %s:%d" % (args.host, proxy.start()), flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        proxy.stop()


if __name__ == "__main__":
    main()
