#!/usr/bin/env python3
"""Checks of the cut proxy: a loopback stream server behind it, clients that ask
for a number of bytes and see where and how their connection ends."""

import os
import random
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import cut_proxy  # noqa: E402

PATTERN = random.Random(5).randbytes(1 << 20)


class StreamServer:
    """Answers each connection's request (a u32 byte count) with that many bytes of
    PATTERN, then closes."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.loop, daemon=True).start()

    def loop(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.answer, args=(conn,), daemon=True).start()

    @staticmethod
    def answer(conn):
        try:
            request = b""
            while len(request) < 4:
                got = conn.recv(4 - len(request))
                if not got:
                    return
                request += got
            conn.sendall(PATTERN[:struct.unpack("<I", request)[0]])
        except OSError:
            pass
        finally:
            conn.close()

    def close(self):
        self.sock.close()


def fetch(port, size, pause=0.0):
    """Asks for size bytes through the proxy; returns what arrived and how the
    connection ended: "eof" (a graceful end) or "reset". With a pause, a small receive
    buffer is left unread that long, so that the proxy's data backs up."""
    s = socket.socket()
    if pause:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    received = b""
    try:
        s.sendall(struct.pack("<I", size))
        time.sleep(pause)
        while True:
            got = s.recv(65536)
            if not got:
                return received, "eof"
            received += got
    except ConnectionResetError:
        return received, "reset"
    except BrokenPipeError:  # the reset came before the request went out
        return received, "reset"
    finally:
        s.close()


class Cutting(unittest.TestCase):
    def test_where_and_how_connections_end(self):
        cases = [
            # cut_after, every, sizes asked for in turn, (bytes received, end) of each
            (100000, False, [300000, 300000], [(100000, "reset"), (300000, "eof")]),
            (65536, False, [200000, 70000, 5], [(65536, "reset"), (70000, "eof"), (5, "eof")]),
            (0, False, [1000, 1000], [(0, "reset"), (1000, "eof")]),
            (5000, True, [20000, 20000], [(5000, "reset"), (5000, "reset")]),
            (50000, False, [20000, 20000], [(20000, "eof"), (20000, "eof")]),  # the stream ends first
            (None, False, [400000], [(400000, "eof")]),
        ]
        server = StreamServer()
        try:
            for cut_after, every, sizes, expected in cases:
                with self.subTest(cut_after=cut_after, every=every):
                    events = []
                    with cut_proxy.CutProxy("127.0.0.1", server.port, cut_after, every, log=events.append) as proxy:
                        got = [fetch(proxy.port, size) for size in sizes]
                        self.assertEqual([(len(data), end) for data, end in got], expected)
                        for data, _ in got:
                            self.assertEqual(data, PATTERN[:len(data)])
                        self.assertEqual(proxy.to_client, sum(n for n, _ in expected))
                        with proxy.lock:
                            records = [dict(r) for r in proxy.connections]
                    self.assertEqual([r["to_client"] for r in records], [n for n, _ in expected])
                    self.assertEqual([r["cut"] for r in records], [end == "reset" for _, end in expected])
                    # Each whole connection carried its request to the target.
                    self.assertEqual([r["to_target"] for r in records if not r["cut"]],
                                     [4 for _, end in expected if end == "eof"])
                    self.assertEqual([e["event"] for e in events if e["event"] != "accepted"],
                                     ["cut" if end == "reset" else "closed" for _, end in expected])
        finally:
            server.close()

    def test_a_slow_reader_gets_every_byte_before_the_cut(self):
        server = StreamServer()
        try:
            with cut_proxy.CutProxy("127.0.0.1", server.port, 600000) as proxy:
                data, end = fetch(proxy.port, 900000, pause=0.5)
            self.assertEqual((len(data), end), (600000, "reset"))
            self.assertEqual(data, PATTERN[:600000])
        finally:
            server.close()

    def test_command_line(self):
        server = StreamServer()
        p = subprocess.Popen([sys.executable, os.path.join(HERE, "cut_proxy.py"), "--target",
                              "127.0.0.1:%d" % server.port, "--cut-after", "777", "--log", os.devnull],
                             stdout=subprocess.PIPE, text=True)
        try:
            line = p.stdout.readline()
            self.assertRegex(line, r"^cut-proxy: listening 127\.0\.0\.1:\d+$")
            port = int(line.rsplit(":", 1)[1])
            data, end = fetch(port, 5000)
            self.assertEqual((data, end), (PATTERN[:777], "reset"))
            data, end = fetch(port, 5000)
            self.assertEqual((data, end), (PATTERN[:5000], "eof"))
        finally:
            p.terminate()
            p.wait()
            p.stdout.close()
            server.close()


if __name__ == "__main__":
    unittest.main()
