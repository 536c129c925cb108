#!/usr/bin/env python3
"""Checks of the central-server double itself: the sizes of what it sends, that it
refuses a login stream that breaks the rules, its reachability test, its credits and
its network of personal servers."""

import os
import shutil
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
        kind, data = self.read()
        assert kind == 128, kind
        self.partitions = struct.unpack_from("<H", data, 178)[0]
        self.balance = struct.unpack_from("<Q", data, 152)[0]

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
            return [r for r in map(json.loads, f) if r.get("event") == name]

    def wait_for(self, name, seconds=5):
        """The events of that name, once there is one (empty after the wait)."""
        end = time.monotonic() + seconds
        while not self.events(name) and time.monotonic() < end:
            time.sleep(0.05)
        return self.events(name)

    def stop(self):
        self.p.terminate()
        self.p.wait()
        self.p.stdout.close()
        os.unlink(self.log)


def listening_socket():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    listener.settimeout(5)
    return listener


def ask_to_serve(test, client, listener, echo_same_token=True):
    """Kind 192, then the personal server's side of the reachability test: the double's
    kind 208 taken on the listener, its token echoed (or not) in kind 193 on the central
    connection. Returns the token and the kind-130 result."""
    client.send(central.header(6, 192))
    probe, _ = listener.accept()
    probe.settimeout(5)
    data = b""
    while len(data) < 10:
        got = probe.recv(10 - len(data))
        test.assertTrue(got, "the probe ended early")
        data += got
    test.assertEqual(struct.unpack_from("<HHH", data), (0x2F1F, 10, 208))
    token = struct.unpack_from("<I", data, 6)[0]
    client.send(central.header(10, 193) + struct.pack("<I", token if echo_same_token else token ^ 1))
    kind, reply = client.read()
    probe.close()
    test.assertEqual(kind, 130)
    return token, struct.unpack_from("<H", reply, 6)[0]


class Reachability(unittest.TestCase):
    def round_trip(self, echo_same_token):
        listener = listening_socket()
        double = DoubleProcess("--reachability", "test")
        try:
            client = FakeClient(double.port, "me", listener.getsockname()[1])
            token, result = ask_to_serve(self, client, listener, echo_same_token)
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

    def test_balances_name_the_login_balance(self):
        double = DoubleProcess("--balances", "down=50000,rich=123456")
        try:
            got = {}
            for user in ("down", "up", "rich"):
                c = FakeClient(double.port, user)
                got[user] = c.balance
                c.close()
            self.assertEqual(got, {"down": 50000, "up": 1000, "rich": 123456})
        finally:
            double.stop()

    def test_the_announced_balance_is_the_one_kept(self):
        """A login answered with a balance of its own (the paged demo announces
        123456): the credit that follows adds to that balance, not to another one."""
        double = DoubleProcess("--mode", "paged", "--credit", "normal")
        try:
            up = FakeClient(double.port, "up")
            down = FakeClient(double.port, "down")
            self.assertEqual((up.balance, down.balance), (123456, 123456))
            down.send(central.header(28, 18) + central.text_room("up", 14) + struct.pack("<II", 5, 7))
            for _ in range(20):
                kind, data = up.read(timeout=4)
                if kind in (132, None):
                    break
            self.assertEqual(kind, 132)
            self.assertEqual(struct.unpack_from("<QI", data, 6), (123456 + 5, 5))
            up.close()
            down.close()
        finally:
            double.stop()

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

    def test_the_redirect_file_sends_its_user_on_while_serving(self):
        work = tempfile.mkdtemp(prefix="central-redirect-")
        flag = os.path.join(work, "redirect")
        p = subprocess.Popen([sys.executable, os.path.join(HERE, "central.py"), "--port", "0", "--second", "serve",
                              "--redirect-file", flag, "--log", os.devnull], stdout=subprocess.PIPE, text=True)
        try:
            first = int(p.stdout.readline().rsplit(":", 1)[1])
            second = int(p.stdout.readline().rsplit(":", 1)[1])
            other = FakeClient(first, "carl")
            client = FakeClient(first, "dora")
            with open(flag, "w") as f:
                f.write("dora")
            kind, data = client.read()
            self.assertEqual(kind, 144)
            self.assertEqual(data[6:10], bytes([127, 0, 0, 1]))
            self.assertEqual(struct.unpack_from("<H", data, 10)[0], second)
            self.assertFalse(os.path.exists(flag), "the file goes with the redirect")
            self.assertEqual(other.read(timeout=0.5), (None, None), "another user stays")
            again = FakeClient(second, "dora")  # the second listener serves the login
            self.assertEqual(again.partitions, 1)
        finally:
            p.terminate()
            p.wait()
            shutil.rmtree(work, ignore_errors=True)


def search(client, word="music"):
    """A search as the client runs it: the first request with the word, then a
    next-page request after each full page, partition by partition. Returns the
    requests made and the targets received as "ip:port"."""
    client.send(central.header(62, 17) + struct.pack("<HH", 0, 0) + central.text_room(word, 52))
    requests, targets = [(0, 0)], []
    while True:
        kind, data = client.read()
        assert kind == 131, kind
        partition, count, cont = struct.unpack_from("<HHH", data, 6)
        assert len(data) == 12 + 6 * count, (len(data), count)
        for i in range(count):
            ip = ".".join(str(b) for b in data[12 + 6 * i:16 + 6 * i])
            targets.append("%s:%d" % (ip, struct.unpack_from("<H", data, 16 + 6 * i)[0]))
        if count == 200:
            request = (partition, cont)
        elif partition + 1 >= client.partitions:
            return requests, targets
        else:
            request = (partition + 1, 0)
        requests.append(request)
        client.send(central.header(10, 17) + struct.pack("<HH", *request))


def peer_address(client, slot, user):
    """Kind 20 for a user; the kind-134 answer as (slot, id, ip, port, flags)."""
    client.send(central.header(22, 20) + struct.pack("<H", slot) + central.text_room(user, 14))
    kind, data = client.read()
    assert kind == 134 and len(data) == 30, (kind, data)
    return (struct.unpack_from("<H", data, 6)[0], central.c_text(data[8:22]),
            ".".join(str(b) for b in data[22:26])) + struct.unpack_from("<HH", data, 26)


class Network(unittest.TestCase):
    """A --network double between a client that runs a personal server and one that
    searches and browses."""

    def test_a_server_is_named_while_it_runs(self):
        for ending in ("stop", "closed"):
            with self.subTest(ending):
                listener = listening_socket()
                port = listener.getsockname()[1]
                double = DoubleProcess("--reachability", "test", "--network")
                try:
                    host = FakeClient(double.port, "host1", port)
                    asker = FakeClient(double.port, "asker", 7830)
                    self.assertEqual(search(asker), ([(0, 0)], []))
                    self.assertEqual(ask_to_serve(self, host, listener)[1], 0)
                    self.assertEqual(search(asker), ([(0, 0)], ["127.0.0.1:%d" % port]))
                    self.assertEqual(search(host), ([(0, 0)], []))  # never its own server
                    self.assertEqual(peer_address(asker, 3, "host1"), (3, "host1", "127.0.0.1", port, 0))
                    self.assertEqual(peer_address(asker, 5, "nobody"), (5, "nobody", "0.0.0.0", 0, 0))
                    if ending == "stop":
                        host.send(central.header(6, 195))
                    else:
                        host.close()
                    removed = double.wait_for("server-removed")
                    self.assertEqual(search(asker), ([(0, 0)], []))
                    self.assertEqual(peer_address(asker, 3, "host1"), (3, "host1", "0.0.0.0", 0, 0))
                    asker.close()
                    host.close()
                    expected = {"id": "host1", "ip": "127.0.0.1", "port": port}
                    registered = double.events("server-registered")
                    self.assertEqual([{k: r[k] for k in expected} for r in registered], [expected])
                    self.assertEqual([{k: r[k] for k in expected} for r in removed], [expected])
                    self.assertEqual(removed[0]["reason"], ending)
                    answered = double.events("search-targets")
                    self.assertEqual([(r["word"], r["targets"], r["last"], r["ok"]) for r in answered],
                                     [("music", [], True, True), ("music", ["127.0.0.1:%d" % port], True, True),
                                      ("music", [], True, True), ("music", [], True, True)])
                    self.assertEqual([(r["id"], r["found"], r["port"]) for r in double.events("peer-address")],
                                     [("host1", True, port), ("nobody", False, 0), ("host1", False, 0)])
                finally:
                    double.stop()
                    listener.close()

    def test_an_unreachable_server_is_not_named(self):
        listener = listening_socket()
        double = DoubleProcess("--reachability", "test", "--network")
        try:
            host = FakeClient(double.port, "host1", listener.getsockname()[1])
            asker = FakeClient(double.port, "asker", 7830)
            self.assertEqual(ask_to_serve(self, host, listener, echo_same_token=False)[1], 1)
            self.assertEqual(search(asker)[1], [])
            self.assertEqual(peer_address(asker, 0, "host1")[2:4], ("0.0.0.0", 0))
            host.close()
            asker.close()
            self.assertEqual(double.events("server-registered"), [])
        finally:
            double.stop()
            listener.close()

    def test_targets_are_paged_over_partitions(self):
        servers = ["s%03d=10.0.%d.%d:%d" % (n, n // 256, n % 256, 7824 + n) for n in range(450)]
        everyone = ["10.0.%d.%d:%d" % (n // 256, n % 256, 7824 + n) for n in range(450)]
        cases = [
            # partitions of the login answer, the requests of a client that follows the pages
            (1, [(0, 0), (0, 1403), (0, 2803)]),
            (2, [(0, 0), (0, 1403), (1, 0), (1, 1403)]),
        ]
        for partitions, requests in cases:
            with self.subTest(partitions=partitions):
                scenario = tempfile.NamedTemporaryFile("w", suffix=".scenario", delete=False)
                scenario.write("login\nsend login-accepted partitions=%d\nserve\n" % partitions)
                scenario.close()
                double = DoubleProcess("--scenario", scenario.name, "--network-static", ",".join(servers))
                try:
                    asker = FakeClient(double.port, "s007", 7830)
                    # A next-page request before any search is answered with an empty last page.
                    asker.send(central.header(10, 17) + struct.pack("<HH", 0, 1403))
                    kind, data = asker.read()
                    self.assertEqual((kind, struct.unpack_from("<HHH", data, 6)), (131, (0, 0, 0)))
                    made, targets = search(asker)
                    asker.close()
                    self.assertEqual(made, requests)
                    self.assertEqual(targets, everyone[:7] + everyone[8:])  # all but its own
                    answered = double.events("search-targets")
                    self.assertEqual([r["ok"] for r in answered], [False] + [True] * len(requests))
                    self.assertEqual([r["word"] for r in answered[1:]], ["music"] + [None] * (len(requests) - 1))
                    self.assertEqual(len(double.events("server-registered")), 450)
                finally:
                    double.stop()
                    os.unlink(scenario.name)


if __name__ == "__main__":
    unittest.main()
