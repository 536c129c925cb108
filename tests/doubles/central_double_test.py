#!/usr/bin/env python3
"""Checks of the central-server double itself: the sizes of what it sends, that it
refuses a login stream that breaks the rules, its reachability test and its credits."""

import os
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import json

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import central  # noqa: E402


class ServerPacketSizes(unittest.TestCase):
    def test_each_kind_has_its_catalogue_size(self):
        cases = [
            ("login-accepted", {}, 128, 180),
            ("login-rejected", {"code": "7"}, 129, 7),
            ("server-mode-result", {}, 130, 8),
            ("search-targets", {"targets": "10.0.0.1:7824,10.0.0.2:7825"}, 131, 12 + 12),
            ("upload-credited", {"id": "x", "units": "2"}, 132, 36),
            ("server-list-page", {"servers": "t:o:1,u:p:2"}, 133, 12 + 148),
            ("peer-address", {"id": "x"}, 134, 30),
            ("duplicate-login", {}, 135, 6),
            ("balance", {"value": "5"}, 136, 14),
            ("redirect", {"ip": "10.1.2.3", "port": "9901"}, 144, 12),
            ("server-mode-off", {}, 209, 6),
            ("server-full", {}, 240, 6),
            ("notice", {"text": "ab"}, 246, 23),
        ]
        for name, args, kind, size in cases:
            with self.subTest(name):
                data = central.build_server_packet(name, args, {"id": "me"})
                self.assertEqual(struct.unpack_from("<HHH", data), (0x2F1F, size, kind))
                self.assertEqual(len(data), size)


class LoginStream(unittest.TestCase):
    def run_client(self, packets, mode="serve"):
        log = tempfile.NamedTemporaryFile(suffix=".log", delete=False).name
        p = subprocess.Popen([sys.executable, os.path.join(HERE, "central.py"), "--port", "0", "--mode", mode,
                              "--log", log], stdout=subprocess.PIPE, text=True)
        try:
            port = int(p.stdout.readline().rsplit(":", 1)[1])
            s = socket.create_connection(("127.0.0.1", port))
            value = central.SCRAMBLE_START
            for data in packets:
                out = bytearray(data)
                for i in range(len(out)):
                    out[i] ^= value & 0xFF
                    value = (value + 1) & 0xFFFF
                s.sendall(bytes(out))
            s.settimeout(5)
            received = b""
            try:
                while True:
                    d = s.recv(65536)
                    if not d:
                        break
                    received += d
                    if len(received) >= 180:
                        break
            except (socket.timeout, ConnectionResetError):
                pass
            s.close()
        finally:
            p.terminate()
            p.wait()
        records = [json.loads(line) for line in open(log, encoding="utf-8")]
        os.unlink(log)
        return [r for r in records if r.get("event") == "login"], bytes(b ^ central.RECV_XOR for b in received)

    def stream(self, before=2, marker=None, after=3, filler=b""):
        fill = lambda n: central.header(n, 244) + filler.ljust(n - 6, b"\0")[:n - 6]
        login = central.header(38, 16) + central.text_room("me", 14) + central.text_room("pw4567", 14) + \
            struct.pack("<HH", 1014, 7824)
        mark = central.header(10, 242) + struct.pack("<I", central.LINK_MARKER if marker is None else marker)
        return [fill(10)] * before + [mark] + [fill(25)] * after + [login]

    def test_sound_stream_is_answered(self):
        logins, received = self.run_client(self.stream())
        self.assertEqual(len(logins), 1)
        self.assertTrue(logins[0]["ok"])
        self.assertEqual(logins[0]["id"], "me")
        self.assertEqual(struct.unpack_from("<HHH", received)[1:], (180, 128))

    def test_broken_streams_are_refused(self):
        cases = [("wrong marker", self.stream(marker=1)), ("one filler before", self.stream(before=1)),
                 ("seven fillers after", self.stream(after=7)),
                 ("a filler carries the password", self.stream(filler=b"..pw4567.."))]
        for name, packets in cases:
            with self.subTest(name):
                logins, received = self.run_client(packets)
                self.assertEqual(len(logins), 1)
                self.assertFalse(logins[0]["ok"])
                self.assertEqual(received, b"")


class FakeClient:
    """A client of the double: the login stream, scrambled sends, unscrambled reads."""

    def __init__(self, port, user, listen_port=7824):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.value = central.SCRAMBLE_START
        self.inbox = b""
        fill = lambda n: central.header(n, 244) + b"\0" * (n - 6)
        login = central.header(38, 16) + central.text_room(user, 14) + central.text_room("pw", 14) + \
            struct.pack("<HH", 1014, listen_port)
        mark = central.header(10, 242) + struct.pack("<I", central.LINK_MARKER)
        for data in [fill(10)] * 2 + [mark] + [fill(25)] * 3 + [login]:
            self.send(data)
        kind, _ = self.read()
        assert kind == 128, kind

    def send(self, data):
        out = bytearray(data)
        for i in range(len(out)):
            out[i] ^= self.value & 0xFF
            self.value = (self.value + 1) & 0xFFFF
        self.sock.sendall(bytes(out))

    def read(self, timeout=5):
        """The next server packet as (kind, bytes), or (None, None) at the time-out."""
        self.sock.settimeout(timeout)
        while True:
            if len(self.inbox) >= 6:
                length = struct.unpack_from("<H", self.inbox, 2)[0]
                if len(self.inbox) >= length:
                    data, self.inbox = self.inbox[:length], self.inbox[length:]
                    return struct.unpack_from("<H", data, 4)[0], data
            try:
                d = self.sock.recv(65536)
            except socket.timeout:
                return None, None
            if not d:
                return None, None
            self.inbox += bytes(b ^ central.RECV_XOR for b in d)

    def close(self):
        self.sock.close()


class DoubleProcess:
    def __init__(self, *options):
        self.log = tempfile.NamedTemporaryFile(suffix=".log", delete=False).name
        self.p = subprocess.Popen([sys.executable, os.path.join(HERE, "central.py"), "--port", "0", "--mode", "serve",
                                   "--log", self.log] + list(options), stdout=subprocess.PIPE, text=True)
        self.port = int(self.p.stdout.readline().rsplit(":", 1)[1])

    def events(self, name):
        with open(self.log, encoding="utf-8") as f:
            return [json.loads(line) for line in f if '"%s"' % name in line]

    def stop(self):
        self.p.terminate()
        self.p.wait()
        self.p.stdout.close()
        os.unlink(self.log)


class Reachability(unittest.TestCase):
    def round_trip(self, echo_same_token):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        double = DoubleProcess("--reachability", "test")
        try:
            client = FakeClient(double.port, "me", listener.getsockname()[1])
            client.send(central.header(6, 192))
            listener.settimeout(5)
            probe, _ = listener.accept()
            probe.settimeout(5)
            data = b""
            while len(data) < 10:
                data += probe.recv(10 - len(data))
            self.assertEqual(struct.unpack_from("<HHH", data), (0x2F1F, 10, 208))
            token = struct.unpack_from("<I", data, 6)[0]
            client.send(central.header(10, 193) + struct.pack("<I", token if echo_same_token else token ^ 1))
            kind, reply = client.read()
            self.assertEqual(kind, 130)
            result = struct.unpack_from("<H", reply, 6)[0]
            probe.close()
            client.close()
            self.assertEqual(double.events("reachability")[0]["token"], token)
            return result
        finally:
            double.stop()
            listener.close()

    def test_the_echoed_token_makes_the_port_reachable(self):
        self.assertEqual(self.round_trip(True), 0)

    def test_another_token_makes_it_unreachable(self):
        self.assertEqual(self.round_trip(False), 1)


class Credits(unittest.TestCase):
    def charge(self, credit, units):
        """The downloader "down" charges `units` for item 7 of "up"; what "up" receives."""
        double = DoubleProcess("--credit", credit)
        try:
            up = FakeClient(double.port, "up")
            down = FakeClient(double.port, "down")
            down.send(central.header(28, 18) + central.text_room("up", 14) + struct.pack("<II", units, 7))
            start = time.monotonic()
            kind, data = up.read(timeout=4)
            took = time.monotonic() - start
            up.close()
            down.close()
            if kind is None:
                return None, took
            self.assertEqual(kind, 132)
            balance, got = struct.unpack_from("<QI", data, 6)
            self.assertEqual(central.c_text(data[18:32]), "down")
            self.assertEqual(struct.unpack_from("<I", data, 32)[0], 7)
            self.assertEqual(balance, 1000 + got)
            return got, took
        finally:
            double.stop()

    def test_credit_modes(self):
        cases = [("normal", 5, 5), ("under:25", 8, 2), ("under:0", 8, 0), ("none", 5, None)]
        for credit, units, expected in cases:
            with self.subTest(credit):
                got, _ = self.charge(credit, units)
                self.assertEqual(got, expected)

    def test_a_delayed_credit_comes_late(self):
        got, took = self.charge("delay:1.5", 3)
        self.assertEqual(got, 3)
        self.assertGreaterEqual(took, 1.4)

class ServerListPaging(unittest.TestCase):
    """The generated server list and its paging checks, as a client that follows
    the rules (or does not) would meet them."""

    def walk(self, catalogue, requests=None):
        """Follows the pages by the rules; returns the requests made and the owners seen."""
        made, owners, problems = [], [], []
        request = (0, 0)
        for _ in range(100):
            made.append(request)
            data, problem = catalogue.page(*request)
            if problem:
                problems.append(problem)
            partition, count, cont = struct.unpack_from("<HHH", data, 6)
            for i in range(count):
                owners.append(data[12 + 74 * i + 50:12 + 74 * i + 62].rstrip(b"\0").decode())
            if count == 50:
                request = (partition, cont)
            elif partition + 1 >= catalogue.partitions:
                break
            else:
                request = (partition + 1, 0)
        return made, owners, problems

    def test_pages_over_partitions(self):
        cases = [
            # servers, partitions, requests a sound client makes
            (0, 1, [(0, 0)]),
            (120, 3, [(0, 0), (1, 0), (2, 0)]),
            (100, 1, [(0, 0), (0, 353), (0, 703)]),  # full pages then the empty one
            (130, 2, [(0, 0), (0, 353), (1, 0), (1, 353)]),
        ]
        for count, partitions, requests in cases:
            with self.subTest(count=count, partitions=partitions):
                catalogue = central.ServerCatalogue(count, partitions)
                made, owners, problems = self.walk(catalogue)
                self.assertEqual(made, requests)
                self.assertEqual(sorted(owners), sorted("host%03d" % n for n in range(count)))
                self.assertEqual(problems, [])
                self.assertTrue(catalogue.complete)

    def test_wrong_requests_are_reported(self):
        catalogue = central.ServerCatalogue(120, 2)
        _, problem = catalogue.page(0, 0)
        self.assertIsNone(problem)
        _, problem = catalogue.page(0, 0)  # should have continued the partition
        self.assertIn("expected (0, 353)", problem)
        catalogue = central.ServerCatalogue(10, 1)
        catalogue.page(0, 0)
        _, problem = catalogue.page(1, 0)  # the list was complete
        self.assertIn("after the list was complete", problem)
        _, problem = catalogue.page(0, 0)  # a fresh fetch is fine
        self.assertIsNone(problem)


class Redirect(unittest.TestCase):
    def test_redirect_names_the_second_listener(self):
        p = subprocess.Popen([sys.executable, os.path.join(HERE, "central.py"), "--port", "0", "--mode", "redirect",
                              "--second", "serve", "--log", os.devnull], stdout=subprocess.PIPE, text=True)
        try:
            first = int(p.stdout.readline().rsplit(":", 1)[1])
            second = int(p.stdout.readline().rsplit(":", 1)[1])
            self.assertNotEqual(first, second)
            s = socket.create_connection(("127.0.0.1", first))
            value = central.SCRAMBLE_START
            for data in LoginStream().stream():
                out = bytearray(data)
                for i in range(len(out)):
                    out[i] ^= value & 0xFF
                    value = (value + 1) & 0xFFFF
                s.sendall(bytes(out))
            s.settimeout(5)
            got = b""
            while len(got) < 12:
                d = s.recv(64)
                if not d:
                    break
                got += d
            s.close()
            plain = bytes(b ^ central.RECV_XOR for b in got)
            self.assertEqual(struct.unpack_from("<HHH", plain), (0x2F1F, 12, 144))
            self.assertEqual(plain[6:10], bytes([127, 0, 0, 1]))
            self.assertEqual(struct.unpack_from("<H", plain, 10)[0], second)
        finally:
            p.terminate()
            p.wait()


if __name__ == "__main__":
    unittest.main()
