#!/usr/bin/env python3
"""A local central server for the client: framing, stream scrambling, the login
stream, every packet kind of the central link, and fault modes.

Each accepted connection runs a scenario: a list of steps, one per line.

  login                      read the login stream (fillers, marker, fillers, kind 16)
                             and check it; a bad stream is logged and the connection closed
  send NAME [key=value ...]  send a server packet (names below); texts in values use _ for space
  half NAME [key=value ...]  send the first half of a packet only
  raw HEX                    send these bytes as they are (the receive scrambling applied)
  delivery normal|bytewise|merged
                             how later sends go out: each at once, one byte per segment,
                             or all together at the next flush, wait, expect or close
  flush                      send what "merged" has gathered
  expect KIND [SECONDS]      read client packets until one of this kind arrives (default 10 s);
                             a time-out is logged and the connection closed
  wait SECONDS               pause, reading and logging what the client sends
  serve                      answer the client's requests until it closes
  servers N [partitions=P]   the server list that serve pages out: N servers spread over
                             P partitions (default: the partitions of the login answer, 1);
                             every request is checked against the paging rules and logged
  silence                    read and log, never answer, until the client closes
  reachability [token=N]     the reachability test: connect to the client's listening port
                             (the login's port), send kind 208 with the token, wait for kind
                             193 and answer kind 130: 0 when the echo carried the token, else 1
  close                      close gracefully
  reset                      close with a reset (no graceful end)

Server packet names and their keys (defaults in brackets):
  login-accepted   id [from the login] balance [1000] upload [0] download [0] partitions [1]
  login-rejected   code [0]
  server-mode-result  result [1]
  search-targets   partition [0] continuation [0] targets [ip:port,...] count [number of targets]
  upload-credited  balance units id item
  server-list-page partition [0] continuation [0] count [0]   (entries: servers=title:owner:category,...)
  peer-address     slot id ip [0.0.0.0] port [0] flags [0]
  duplicate-login  balance value  redirect ip port (port=second: the second listener)  server-mode-off  server-full
  notice           type [3] text

Modes are canned scenarios (--mode); --scenario FILE reads one from a file. Every
packet the client sends is logged as one JSON line (--log, else stderr).
--second SCENARIO opens a second listener on a free port (printed as
"central: second 127.0.0.1:PORT") that runs that scenario (a file or a mode name);
a redirect with port=second points the client at it.

The login step also checks that no filler carries the id or the password that the
login packet then sends (fillers are meaningless bytes).

In serve, kind 192 is answered as --reachability says: refuse (kind 130 with 1, the
default) or test (the reachability step above). A download charge (kind 18) credits
the uploader, when it is logged in here, with kind 132 as --credit says: normal, none,
delay:SECONDS (the credit is sent that much later) or under:PERCENT (only that share
of the units, rounded down, is credited).

--network makes serve keep the running personal servers, shared by all connections:
a logged-in client whose kind 192 passes the reachability test (--reachability test)
is entered with the address the double sees it from, the listening port of its login
and flags 0; its kind 195, or the end of its connection, takes it out. Kind 17 is then
answered with kind 131 pages (200 entries a full page, spread over the partitions of
the login answer, the paging rules checked) listing the entered servers other than
the client's own, taken when the first request (the one with the word) arrives; kind
20 is answered with kind 134 naming the entered server of that id, or address and
port 0 when it has none. --network-static id=ip:port,... enters servers from the
start (and implies --network). The log gets "server-registered" (id ip port flags)
and "server-removed" (id ip port reason=stop|closed) for each change,
"search-targets" (the request's partition, continuation and word; ok/problem; the
page's count, next_continuation, targets as ip:port, ids; last when it ends the
search) and "peer-address" (slot id found ip port flags) for each answer.

The scrambling values and the link marker are read from the client's header
client/engine/central_wire_values.h, as text.
"""

import argparse
import json
import os
import re
import socket
import struct
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
VALUES_HEADER = os.path.join(HERE, "..", "..", "client", "engine", "central_wire_values.h")

MAGIC = 0x2F1F

CLIENT_KINDS = {
    16: "login", 17: "search-targets-request", 18: "download-charge", 19: "server-list-request",
    20: "peer-address-request", 21: "downloads-queued", 192: "server-mode-request",
    193: "reachability-echo", 194: "server-info", 195: "server-mode-stop", 242: "link-marker",
    244: "keepalive",
}
KIND_BY_NAME = {name: kind for kind, name in CLIENT_KINDS.items()}

MODES = {
    # The everyday server: accepts any login and answers requests.
    "serve": "login\nsend login-accepted\nserve\n",
    # Accepts the connection and resets it at once.
    "reset": "reset\n",
    # Answers the login, sends a balance, then closes gracefully.
    "send-close": "login\nsend login-accepted\nsend balance value=77\nclose\n",
    # Reads the login and everything after it, and never answers.
    "silence": "login\nsilence\n",
    # Every byte of the answers in a segment of its own.
    "bytewise": "login\ndelivery bytewise\nsend login-accepted\nsend balance value=5\n"
                "send notice type=3 text=one_byte_at_a_time\nserve\n",
    # Many packets in one segment.
    "merged": "login\ndelivery merged\nsend login-accepted\n" + "send balance value=1\n" * 40 +
              "send notice type=3 text=merged\nflush\nserve\n",
    # A head with the wrong magic after the login answer.
    "bad-magic": "login\nsend login-accepted\nraw 1e2f0e0088000000000000000000\nserve\n",
    # A head whose length is below 6.
    "short-length": "login\nsend login-accepted\nraw 1f2f05008800\nserve\n",
    # A whole packet and half of the next, then a close.
    "half-close": "login\nsend balance value=9\nhalf login-accepted\nclose\n",
    # The answer to a keep-alive: a balance of 120000.
    "keepalive": "login\nsend login-accepted\nexpect keepalive 20\nsend balance value=120000\nserve\n",
    # Refuses the login as from an old version.
    "reject-version": "login\nsend login-rejected code=7\nserve\n",
    # Too many users.
    "full": "login\nsend server-full\nserve\n",
    # Sends the client to the second listener (--second).
    "redirect": "login\nsend redirect ip=127.0.0.1 port=second\nwait 5\nclose\n",
    # A notice, and a redirect right behind it (--second): the client holds the
    # notice's box while the redirect waits in its buffer.
    "notice-redirect": "login\nsend notice type=3 text=hold_open\nsend redirect ip=127.0.0.1 port=second\n"
                       "wait 30\nclose\n",
    # Accepts, with a balance and a paged server list over three partitions.
    "paged": "login\nsend login-accepted balance=123456 partitions=3\nservers 120\nserve\n",
}
for _code in "013567":
    MODES["reject-" + _code] = "login\nsend login-rejected code=%s\nserve\n" % _code


def read_wire_values(path=VALUES_HEADER):
    text = open(path, encoding="utf-8").read()

    def value(name):
        m = re.search(r"\b" + name + r"\s*=\s*(0[xX][0-9a-fA-F]+|\d+)\s*;", text)
        if not m:
            raise SystemExit("central: %s not found in %s" % (name, path))
        return int(m.group(1), 0)

    return value("CENTRAL_SCRAMBLE_START"), value("CENTRAL_RECV_XOR"), value("CENTRAL_LINK_MARKER")


SCRAMBLE_START, RECV_XOR, LINK_MARKER = read_wire_values()


def text_room(value, size):
    data = value.encode("cp949")[:size - 1]
    return data + b"\0" * (size - len(data))


def c_text(data):
    return data.split(b"\0", 1)[0].decode("cp949", "replace")


def ip_bytes(text):
    return bytes(int(p) & 0xFF for p in text.split("."))


def header(length, kind):
    return struct.pack("<HHH", MAGIC, length, kind)


def packet(kind, payload=b""):
    return header(6 + len(payload), kind) + payload


def build_server_packet(name, args, session):
    """The bytes of a server packet, from its name and key=value arguments."""
    def num(key, default=0):
        return int(str(args.get(key, default)), 0)

    def txt(key, default=""):
        return args.get(key, default).replace("_", " ")

    if name == "login-accepted":
        own = txt("id", session.get("id", "tester"))
        session["partitions"] = num("partitions", 1)
        return packet(128, text_room(own, 14) + b"\0" * 132 +
                      struct.pack("<QQQHH", num("balance", session.get("balance", 1000)), num("upload"),
                                  num("download"), 0,
                                  num("partitions", 1)))
    if name == "login-rejected":
        return packet(129, txt("code", "0").encode()[:1])
    if name == "server-mode-result":
        return packet(130, struct.pack("<H", num("result", 1)))
    if name == "search-targets":
        targets = [t for t in args.get("targets", "").split(",") if t]
        entries = b"".join(ip_bytes(t.split(":")[0]) + struct.pack("<H", int(t.split(":")[1])) for t in targets)
        return packet(131, struct.pack("<HHH", num("partition"), num("count", len(targets)),
                                       num("continuation")) + entries)
    if name == "upload-credited":
        return packet(132, struct.pack("<QI", num("balance"), num("units")) + text_room(txt("id"), 14) +
                      struct.pack("<I", num("item")))
    if name == "server-list-page":
        servers = [s for s in args.get("servers", "").split(",") if s]
        entries = b""
        for s in servers:
            title, owner, category = (s.split(":") + ["", "", "6"])[:3]
            entries += (title.replace("_", " ").encode("cp949")[:50].ljust(50, b"\0") +
                        owner.encode("cp949")[:12].ljust(12, b"\0") +
                        struct.pack("<bbBBBBHI", 1, int(category), 1, 1, 0, 0, 1, 1))
        return packet(133, struct.pack("<HHH", num("partition"), num("count", len(servers)),
                                       num("continuation")) + entries)
    if name == "peer-address":
        return packet(134, struct.pack("<H", num("slot")) + text_room(txt("id"), 14) +
                      ip_bytes(args.get("ip", "0.0.0.0")) + struct.pack("<HH", num("port"), num("flags")))
    if name == "duplicate-login":
        return packet(135)
    if name == "balance":
        return packet(136, struct.pack("<Q", num("value")))
    if name == "redirect":
        port = session.get("second_port", 0) if args.get("port") == "second" else num("port", 9900)
        return packet(144, ip_bytes(args.get("ip", "127.0.0.1")) + struct.pack("<H", port))
    if name == "server-mode-off":
        return packet(209)
    if name == "server-full":
        return packet(240)
    if name == "notice":
        return packet(246, struct.pack("<H", num("type", 3)) + b"\0" * 12 + txt("text").encode("cp949") + b"\0")
    raise ValueError("unknown server packet %r" % name)


def catalogue_entry(n):
    """Server n of a generated server list: title, owner, flag, category, open time,
    file count and size, all derived from n."""
    return {"title": "server %03d" % n, "owner": "host%03d" % n, "flag": n % 2, "category": n % 7,
            "month": n % 12 + 1, "day": n % 28 + 1, "hour": n % 24, "minute": n % 60,
            "files": 10 + n, "gigabytes": 1000 + n}


def entry_bytes(e):
    return (e["title"].encode("cp949")[:50].ljust(50, b"\0") + e["owner"].encode("cp949")[:12].ljust(12, b"\0") +
            struct.pack("<bbBBBBHI", e["flag"], e["category"], e["month"], e["day"], e["hour"], e["minute"],
                        e["files"], e["gigabytes"]))


class PagedList:
    """Items spread over partitions and paged out a page at a time, with the paging
    rules checked: each request must be the one that the last page calls for. A full
    page continues its partition, a shorter one ends it, and the short page of the
    last partition ends the list."""

    def __init__(self, items, partitions, page_size, kind, encode):
        self.partitions = max(1, partitions)
        self.page_size = page_size
        self.kind = kind
        self.encode = encode
        count = len(items)
        per = -(-count // self.partitions) if count else 0
        self.parts = [items[i * per:(i + 1) * per] for i in range(self.partitions)]
        self.expected = (0, 0)
        self.complete = False
        self.last_chunk = []
        self.last_continuation = 0

    @staticmethod
    def token(index):
        # A continuation value that is not simply the index, so that an echo is checked.
        return (index * 7 + 3) & 0xFFFF

    def page(self, partition, continuation):
        """The page for a request and the problem with the request, if any."""
        problem = None
        if self.complete:
            if (partition, continuation) != (0, 0):
                problem = "request %r after the list was complete" % ((partition, continuation),)
            self.complete = False
            self.expected = (0, 0)
        if problem is None and (partition, continuation) != self.expected:
            problem = "request %r, expected %r" % ((partition, continuation), self.expected)
        part = self.parts[partition] if partition < self.partitions else []
        start = 0
        if continuation:
            for i in range(len(part) + 1):
                if self.token(i) == continuation:
                    start = i
                    break
        chunk = part[start:start + self.page_size]
        nxt = start + len(chunk)
        if len(chunk) == self.page_size:
            cont = self.token(nxt)
            self.expected = (partition, cont)
        else:
            cont = 0
            if partition + 1 >= self.partitions:
                self.complete = True
                self.expected = None
            else:
                self.expected = (partition + 1, 0)
        self.last_chunk, self.last_continuation = chunk, cont
        body = struct.pack("<HHH", partition, len(chunk), cont) + b"".join(self.encode(item) for item in chunk)
        return packet(self.kind, body), problem


class ServerCatalogue(PagedList):
    """A generated server list (server n from catalogue_entry), 50 entries a page."""
    PAGE = 50

    def __init__(self, count, partitions):
        super().__init__(list(range(count)), partitions, self.PAGE, 133,
                         lambda n: entry_bytes(catalogue_entry(n)))


class SearchTargets(PagedList):
    """The personal servers of one search, as ip:port entries, 200 a page."""
    PAGE = 200

    def __init__(self, servers, partitions):
        """servers: (id, ip, port) of each server, in the order they are paged out."""
        super().__init__(list(servers), partitions, self.PAGE, 131,
                         lambda s: ip_bytes(s[1]) + struct.pack("<H", s[2]))


def decode_client_packet(kind, data):
    """The fields of a client packet, from the wire layouts (data includes the head)."""
    body = data[6:]
    length = len(data)
    f = {}
    try:
        if kind == 16 and length == 38:
            f = {"id": c_text(body[0:14]), "password_length": len(c_text(body[14:28])),
                 "version": struct.unpack_from("<H", body, 28)[0], "listen_port": struct.unpack_from("<H", body, 30)[0]}
            f["_password"] = c_text(body[14:28])
        elif kind == 17 and length in (62, 10):
            f = {"partition": struct.unpack_from("<H", body, 0)[0], "continuation": struct.unpack_from("<H", body, 2)[0]}
            if length == 62:
                f["word"] = c_text(body[4:56])
        elif kind == 18 and length == 28:
            f = {"uploader": c_text(body[0:14]), "units": struct.unpack_from("<I", body, 14)[0],
                 "item": struct.unpack_from("<I", body, 18)[0]}
        elif kind == 19 and length == 12:
            f = {"partition": struct.unpack_from("<H", body, 0)[0], "continuation": struct.unpack_from("<I", body, 2)[0]}
        elif kind == 20 and length == 22:
            f = {"slot": struct.unpack_from("<H", body, 0)[0], "id": c_text(body[2:16])}
        elif kind == 193 and length == 10:
            f = {"token": struct.unpack_from("<I", body, 0)[0]}
        elif kind == 194 and length == 70:
            f = {"files": struct.unpack_from("<I", body, 0)[0], "gigabytes": struct.unpack_from("<I", body, 4)[0],
                 "adult": struct.unpack_from("<H", body, 8)[0], "title": c_text(body[10:62]),
                 "category": struct.unpack_from("<H", body, 62)[0]}
        elif kind == 242 and length == 10:
            f = {"marker": struct.unpack_from("<I", body, 0)[0]}
        elif kind in (21, 192, 195, 244):
            f = {}
        else:
            f = {"malformed": True}
    except struct.error:
        f = {"malformed": True}
    return f


class Log:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.out = open(path, "a", encoding="utf-8") if path else sys.stderr

    def write(self, **record):
        with self.lock:
            self.out.write(json.dumps(record, ensure_ascii=False) + "\n")
            self.out.flush()


class ConnectionClosed(Exception):
    pass


class Options:
    reachability = "refuse"
    credit = "normal"
    probe_wait = 10.0
    network = False
    balances = {}
    redirect_file = None


# Logged-in connections by user id, and the balances the double keeps.
REGISTRY_LOCK = threading.Lock()
REGISTRY = {}
BALANCES = {}
# --network: the running personal servers by user id, as {"ip", "port", "flags",
# "conn"} (conn: the connection that registered it, 0 for --network-static).
NETWORK = {}


class Connection:
    """One client connection: the scrambled stream both ways and the framing."""

    def __init__(self, sock, number, log, users, listener="first", second_port=0):
        self.sock = sock
        self.listener = listener
        self.number = number
        self.log = log
        self.users = users
        self.send_value = SCRAMBLE_START  # the client's running value, restarted per connection
        self.inbox = b""
        self.pending = []  # packets read but not yet taken by a step
        self.delivery = "normal"
        self.gathered = b""
        self.session = {"second_port": second_port}
        self.catalogue = None
        self.search = None  # the search-target pages of the client's last search (--network)
        try:
            self.peer_ip = sock.getpeername()[0]
        except OSError:
            self.peer_ip = "0.0.0.0"
        self.send_lock = threading.Lock()  # credits are sent from other connections' threads

    # ---- client to server ----
    def _unscramble(self, data):
        out = bytearray(data)
        for i in range(len(out)):
            out[i] ^= self.send_value & 0xFF
            self.send_value = (self.send_value + 1) & 0xFFFF
        return bytes(out)

    def _read_some(self, timeout):
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return False
        except OSError:
            raise ConnectionClosed()
        if not data:
            raise ConnectionClosed()
        self.inbox += self._unscramble(data)
        while len(self.inbox) >= 6:
            magic, length, kind = struct.unpack_from("<HHH", self.inbox)
            if magic != MAGIC or length < 6:
                self.log.write(conn=self.number, event="framing-error", head=self.inbox[:6].hex())
                raise ConnectionClosed()
            if len(self.inbox) < length:
                break
            data, self.inbox = self.inbox[:length], self.inbox[length:]
            fields = decode_client_packet(kind, data)
            shown = {k: v for k, v in fields.items() if not k.startswith("_")}
            self.log.write(conn=self.number, dir="in", kind=kind, name=CLIENT_KINDS.get(kind, "unknown"),
                           length=length, fields=shown)
            self.pending.append((kind, data, fields))
        return True

    def next_packet(self, timeout):
        """The next client packet, or None at the time-out."""
        end = time.monotonic() + timeout
        while not self.pending:
            left = end - time.monotonic()
            if left <= 0:
                return None
            self._read_some(left)
        return self.pending.pop(0)

    # ---- server to client ----
    def send(self, data):
        with self.send_lock:
            self._send(data)

    def _send(self, data):
        scrambled = bytes(b ^ RECV_XOR for b in data)
        if self.delivery == "merged":
            self.gathered += scrambled
            return
        if self.delivery == "bytewise":
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for i in range(len(scrambled)):
                self.sock.sendall(scrambled[i:i + 1])
                time.sleep(0.002)
            return
        self.sock.sendall(scrambled)

    def flush(self):
        with self.send_lock:
            if self.gathered:
                self.sock.sendall(self.gathered)
                self.gathered = b""

    # ---- steps ----
    def read_login(self):
        """The login stream: 2..9 fillers of 10..41 bytes, the marker, 3..6 fillers of
        10..25 bytes, kind 16. Returns the problems found (empty when it is sound)."""
        problems = []
        before = after = 0
        fillers = []
        while True:
            got = self.next_packet(30)
            if got is None:
                return ["no login stream"], {}
            kind, data, fields = got
            if kind == 244:
                if not 10 <= len(data) <= 41:
                    problems.append("filler of %d bytes before the marker" % len(data))
                before += 1
                fillers.append(data[6:])
                continue
            if kind == 242:
                if len(data) != 10 or fields.get("marker") != LINK_MARKER:
                    problems.append("bad marker")
                break
            return ["kind %d before the marker" % kind], {}
        while True:
            got = self.next_packet(30)
            if got is None:
                return problems + ["no login packet"], {}
            kind, data, fields = got
            if kind == 244:
                if not 10 <= len(data) <= 25:
                    problems.append("filler of %d bytes after the marker" % len(data))
                after += 1
                fillers.append(data[6:])
                continue
            if kind == 16 and len(data) == 38:
                break
            return problems + ["kind %d instead of the login" % kind], {}
        if not 2 <= before <= 9:
            problems.append("%d fillers before the marker" % before)
        if not 3 <= after <= 6:
            problems.append("%d fillers after the marker" % after)
        secrets = [t.encode("cp949") for t in (fields.get("id"), fields.get("_password")) if t and len(t) >= 3]
        if any(secret in payload for secret in secrets for payload in fillers):
            problems.append("a filler carries the id or the password")
        return problems, fields

    def run(self, steps):
        try:
            for step in steps:
                if self.do(step) == "end":
                    return
            self.finish_gracefully()
        except ConnectionClosed:
            self.log.write(conn=self.number, event="client-closed")
        except OSError as e:
            self.log.write(conn=self.number, event="socket-error", error=str(e))
        except (ValueError, KeyError, IndexError) as e:
            self.log.write(conn=self.number, event="scenario-error", error=str(e))
        finally:
            if Options.network:
                self.unregister_server("closed")
            try:
                self.sock.close()
            except OSError:
                pass

    def finish_gracefully(self):
        self.flush()
        try:
            self.sock.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        self.log.write(conn=self.number, event="closed")

    def do(self, step):
        verb, rest = step[0], step[1:]
        if verb not in ("send", "half", "raw"):
            self.flush()
        if verb == "login":
            problems, fields = self.read_login()
            password = fields.pop("_password", None)
            if fields.get("id") is not None:
                self.session["id"] = fields["id"]
                self.session["listen_port"] = fields.get("listen_port")
                with REGISTRY_LOCK:
                    REGISTRY[fields["id"]] = self
                    BALANCES.setdefault(fields["id"], Options.balances.get(fields["id"], 1000))
                    # A later login of the same user (a redirect) finds the balance as it now stands.
                    self.session["balance"] = BALANCES[fields["id"]]
            password_ok = None
            if self.users and fields.get("id") is not None:
                password_ok = self.users.get(fields["id"]) == password
            self.log.write(conn=self.number, listener=self.listener, event="login", ok=not problems,
                           problems=problems, password_length=len(password or ""),
                           id=fields.get("id"), version=fields.get("version"),
                           listen_port=fields.get("listen_port"), password_ok=password_ok)
            if problems:
                self.reset()
                return "end"
            if password_ok is False:
                # Not one of --users: refused as bad credentials; the scenario stops here.
                self.send(build_server_packet("login-rejected", {"code": "0"}, self.session))
                self.flush()
                self.serve()
                return "end"
        elif verb in ("send", "half"):
            args = dict(a.split("=", 1) for a in rest[1:])
            data = build_server_packet(rest[0], args, self.session)
            if verb == "half":
                data = data[:len(data) // 2]
            elif rest[0] == "login-accepted":
                self.session["accepted"] = True
                # The balance announced is the one the double keeps for the user: the
                # charges and credits that follow start from it.
                if "balance" in args and self.session.get("id") is not None:
                    with REGISTRY_LOCK:
                        BALANCES[self.session["id"]] = int(args["balance"], 0)
                    self.session["balance"] = int(args["balance"], 0)
            self.send(data)
        elif verb == "raw":
            self.send(bytes.fromhex(rest[0]))
        elif verb == "delivery":
            self.delivery = rest[0]
        elif verb == "flush":
            pass
        elif verb == "expect":
            kind = KIND_BY_NAME.get(rest[0]) or int(rest[0], 0)
            seconds = float(rest[1]) if len(rest) > 1 else 10.0
            end = time.monotonic() + seconds
            while True:
                got = self.next_packet(max(0.0, end - time.monotonic()))
                if got is None:
                    self.log.write(conn=self.number, event="expect-timeout", kind=kind)
                    self.reset()
                    return "end"
                if got[0] == kind:
                    break
        elif verb == "wait":
            end = time.monotonic() + float(rest[0])
            while time.monotonic() < end:
                self.next_packet(end - time.monotonic())
                self.pending.clear()
        elif verb == "servers":
            args = dict(a.split("=", 1) for a in rest[1:])
            partitions = int(args.get("partitions", self.session.get("partitions", 1)))
            self.catalogue = ServerCatalogue(int(rest[0]), partitions)
        elif verb == "serve":
            self.serve()
        elif verb == "reachability":
            args = dict(a.split("=", 1) for a in rest)
            self.reachability_test(int(args["token"], 0) if "token" in args else None)
        elif verb == "silence":
            while True:
                self.next_packet(3600)
                self.pending.clear()
        elif verb == "close":
            self.finish_gracefully()
            return "end"
        elif verb == "reset":
            self.reset()
            return "end"
        else:
            raise ValueError("unknown step %r" % verb)
        return None

    def reset(self):
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.log.write(conn=self.number, event="reset")
        self.sock.close()

    def redirect_when_asked(self):
        """--redirect-file: once the file names this connection's user, the user is
        sent to the second listener on this listener's address (the file goes)."""
        path = Options.redirect_file
        try:
            with open(path, encoding="utf-8") as f:
                wanted = f.read().strip()
        except OSError:
            return
        if wanted != self.session.get("id"):
            return
        try:
            os.remove(path)
        except OSError:
            return
        ip = self.sock.getsockname()[0]
        self.send(build_server_packet("redirect", {"ip": ip, "port": "second"}, self.session))
        self.log.write(conn=self.number, event="redirect-sent", id=wanted, ip=ip,
                       port=self.session.get("second_port", 0))

    def serve(self):
        """Answers requests as a central server with an empty network would."""
        while True:
            packet = self.next_packet(0.2 if Options.redirect_file else 3600)
            if packet is None and Options.redirect_file:
                self.redirect_when_asked()
                self.flush()
                continue
            kind, data, fields = packet or (None, None, None)
            if kind == 19 and self.catalogue:
                data, problem = self.catalogue.page(fields.get("partition", 0), fields.get("continuation", 0))
                self.log.write(conn=self.number, event="server-list-request", ok=problem is None, problem=problem,
                               partition=fields.get("partition"), continuation=fields.get("continuation"))
                self.send(data)
                if self.catalogue.complete:
                    self.log.write(conn=self.number, event="server-list-complete")
            elif kind == 19:
                self.send(build_server_packet("server-list-page", {"partition": str(fields.get("partition", 0))},
                                              self.session))
            elif kind == 17 and Options.network:
                self.answer_search(fields)
            elif kind == 17:
                self.send(build_server_packet("search-targets", {"partition": str(fields.get("partition", 0))},
                                              self.session))
            elif kind == 20 and Options.network:
                self.answer_peer_address(fields)
            elif kind == 20:
                self.send(build_server_packet("peer-address", {"slot": str(fields.get("slot", 0)),
                                                               "id": fields.get("id", "")}, self.session))
            elif kind == 192:
                if Options.reachability == "test":
                    self.reachability_test(None)
                else:
                    # No reachability test: the port counts as unreachable.
                    self.send(build_server_packet("server-mode-result", {"result": "1"}, self.session))
            elif kind == 18:
                self.credit_uploader(fields)
            elif kind == 195 and Options.network:
                self.unregister_server("stop")
            self.flush()

    # ---- the network of personal servers (--network) ----
    def register_server(self):
        """Enters this client's personal server: the address the double sees, the
        listening port of the login."""
        own = self.session.get("id")
        if own is None or not self.session.get("accepted"):
            return
        entry = {"ip": self.peer_ip, "port": self.session.get("listen_port") or 0, "flags": 0, "conn": self.number}
        with REGISTRY_LOCK:
            NETWORK[own] = entry
        self.log.write(conn=self.number, event="server-registered", id=own, ip=entry["ip"], port=entry["port"],
                       flags=0)

    def unregister_server(self, reason):
        """Takes out the personal server that this connection entered, if any."""
        own = self.session.get("id")
        with REGISTRY_LOCK:
            entry = NETWORK.get(own)
            if entry is None or entry["conn"] != self.number:
                return
            del NETWORK[own]
        self.log.write(conn=self.number, event="server-removed", id=own, ip=entry["ip"], port=entry["port"],
                       reason=reason)

    def answer_search(self, fields):
        """Kind 17: the first request (with the word) takes the registered servers
        other than the client's own; it and the next-page requests get their pages."""
        partition, continuation = fields.get("partition", 0), fields.get("continuation", 0)
        word = fields.get("word")
        problem = None
        if word is not None:
            own = self.session.get("id")
            with REGISTRY_LOCK:
                servers = [(i, e["ip"], e["port"]) for i, e in sorted(NETWORK.items()) if i != own]
            self.search = SearchTargets(servers, self.session.get("partitions", 1))
        if self.search is None or (word is None and self.search.complete):
            problem = "next-page request %r without a running search" % ((partition, continuation),)
            data = build_server_packet("search-targets", {"partition": str(partition)}, self.session)
            chunk, cont, last = [], 0, True
        else:
            data, problem = self.search.page(partition, continuation)
            chunk, cont, last = self.search.last_chunk, self.search.last_continuation, self.search.complete
        self.log.write(conn=self.number, event="search-targets", ok=problem is None, problem=problem, word=word,
                       partition=partition, continuation=continuation, count=len(chunk), next_continuation=cont,
                       last=last, targets=["%s:%d" % (ip, port) for _, ip, port in chunk],
                       ids=[i for i, _, _ in chunk])
        self.send(data)

    def answer_peer_address(self, fields):
        """Kind 20: the registered server of that id, or none (address and port 0)."""
        slot, wanted = fields.get("slot", 0), fields.get("id", "")
        with REGISTRY_LOCK:
            entry = NETWORK.get(wanted)
        ip, port, flags = (entry["ip"], entry["port"], entry["flags"]) if entry else ("0.0.0.0", 0, 0)
        self.log.write(conn=self.number, event="peer-address", slot=slot, id=wanted, found=entry is not None,
                       ip=ip, port=port, flags=flags)
        self.send(build_server_packet("peer-address", {"slot": str(slot), "id": wanted, "ip": ip, "port": str(port),
                                                       "flags": str(flags)}, self.session))

    def reachability_test(self, token):
        """Connects to the client's listening port, sends kind 208 and answers kind 130
        by the echo (kind 193) that comes back on this connection."""
        import random
        if token is None:
            token = random.getrandbits(32)
        host = self.sock.getpeername()[0]
        port = self.session.get("listen_port") or 0
        probe = None
        echo = None
        try:
            probe = socket.create_connection((host, port), timeout=5)
            probe.sendall(header(10, 208) + struct.pack("<I", token))
            end = time.monotonic() + Options.probe_wait
            deferred = []
            while echo is None:
                got = self.next_packet(max(0.0, end - time.monotonic()))
                if got is None:
                    break
                if got[0] == 193:
                    echo = got[2].get("token")
                else:
                    deferred.append(got)
            self.pending = deferred + self.pending
        except OSError as e:
            self.log.write(conn=self.number, event="reachability-connect-failed", port=port, error=str(e))
        result = 0 if echo == token else 1
        self.log.write(conn=self.number, event="reachability", port=port, token=token, echo=echo, result=result)
        # Entered before the answer goes out, so that whoever learns of the server from
        # the client finds it entered.
        if result == 0 and Options.network:
            self.register_server()
        self.send(build_server_packet("server-mode-result", {"result": str(result)}, self.session))
        self.flush()
        if probe is not None:
            probe.close()
        return result

    def credit_uploader(self, fields):
        """Books a download charge and credits the uploader as --credit says."""
        uploader, units, item = fields.get("uploader"), fields.get("units", 0), fields.get("item", 0)
        mode, _, value = Options.credit.partition(":")
        credited = units
        if mode == "under":
            credited = units * int(value) // 100
        downloader = self.session.get("id", "")
        with REGISTRY_LOCK:
            BALANCES[downloader] = max(0, BALANCES.get(downloader, 1000) - units)
            BALANCES[uploader] = BALANCES.get(uploader, 1000) + credited
            balance = BALANCES[uploader]
            target = REGISTRY.get(uploader)
        self.log.write(conn=self.number, event="charge", uploader=uploader, units=units, credited=credited,
                       online=target is not None, mode=Options.credit)
        if target is None or mode == "none":
            return
        data = build_server_packet("upload-credited", {"balance": str(balance), "units": str(credited),
                                                       "id": downloader, "item": str(item)}, target.session)

        def deliver():
            try:
                target.send(data)
                target.flush()
            except OSError:
                pass

        if mode == "delay":
            threading.Timer(float(value), deliver).start()
        else:
            deliver()


def parse_scenario(text):
    steps = []
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            steps.append(line.split())
    return steps


def main():
    ap = argparse.ArgumentParser(description="Local central server for the client.")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=9900, help="0 picks a free port")
    ap.add_argument("--mode", default="serve", choices=sorted(MODES) + ["no-listener"])
    ap.add_argument("--scenario", help="a scenario file (overrides --mode)")
    ap.add_argument("--log", help="JSON lines of what the client sent (default stderr)")
    ap.add_argument("--users", default="", help="id:password,... accepted logins (default: any)")
    ap.add_argument("--port-file", help="write the port here once listening")
    ap.add_argument("--reachability", default="refuse", choices=["refuse", "test"],
                    help="how serve answers kind 192")
    ap.add_argument("--credit", default="normal",
                    help="how a download charge credits the uploader: normal, none, delay:SECONDS, under:PERCENT")
    ap.add_argument("--balances", default="",
                    help="id=units,... the balance a user logs in with (default 1000)")
    ap.add_argument("--second", help="scenario file or mode name of a second listener (for redirects)")
    ap.add_argument("--redirect-file",
                    help="serve sends the user this file names a redirect to the second listener once it appears")
    ap.add_argument("--network", action="store_true",
                    help="keep the running personal servers and name them in search targets and peer addresses")
    ap.add_argument("--network-static", default="",
                    help="id=ip:port,... personal servers registered from the start (implies --network)")
    args = ap.parse_args()
    Options.reachability = args.reachability
    Options.network = args.network or bool(args.network_static)
    Options.redirect_file = args.redirect_file
    mode, _, value = args.credit.partition(":")
    if mode not in ("normal", "none", "delay", "under") or (mode in ("delay", "under") and not value):
        ap.error("--credit: normal, none, delay:SECONDS or under:PERCENT")
    Options.credit = args.credit
    try:
        Options.balances = {k: int(v) for k, v in (b.split("=", 1) for b in args.balances.split(",") if b)}
    except ValueError:
        ap.error("--balances: id=units,...")

    log = Log(args.log)
    for item in (i for i in args.network_static.split(",") if i):
        m = re.fullmatch(r"([^=]+)=(\d+\.\d+\.\d+\.\d+):(\d+)", item)
        if not m or int(m.group(3)) > 0xFFFF:
            ap.error("--network-static: id=ip:port,... (not %r)" % item)
        NETWORK[m.group(1)] = {"ip": m.group(2), "port": int(m.group(3)), "flags": 0, "conn": 0}
        log.write(conn=0, event="server-registered", id=m.group(1), ip=m.group(2), port=int(m.group(3)), flags=0,
                  static=True)
    users = dict(u.split(":", 1) for u in args.users.split(",") if u)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.host, args.port))
    port = server.getsockname()[1]
    if args.mode != "no-listener" or args.scenario:
        server.listen(16)
    # A bound socket that does not listen keeps the port taken and refuses connections.
    print("central: %s %s:%d" % ("listening" if args.mode != "no-listener" else "bound", args.host, port),
          flush=True)
    if args.port_file:
        with open(args.port_file, "w") as f:
            f.write("%d\n" % port)
    if args.mode == "no-listener" and not args.scenario:
        try:
            while True:
                time.sleep(3600)
        except KeyboardInterrupt:
            return
    steps = parse_scenario(open(args.scenario).read() if args.scenario else MODES[args.mode])
    counter = {"n": 0}
    counter_lock = threading.Lock()
    second_port = 0

    def accept_loop(listener, name, scenario):
        while True:
            sock, peer = listener.accept()
            with counter_lock:
                counter["n"] += 1
                number = counter["n"]
            log.write(conn=number, listener=name, event="accepted", peer="%s:%d" % peer)
            conn = Connection(sock, number, log, users, name, second_port)
            threading.Thread(target=conn.run, args=(scenario,), daemon=True).start()

    if args.second:
        text = MODES[args.second] if args.second in MODES else open(args.second).read()
        second = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        second.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        second.bind((args.host, 0))
        second.listen(16)
        second_port = second.getsockname()[1]
        print("central: second %s:%d" % (args.host, second_port), flush=True)
        threading.Thread(target=accept_loop, args=(second, "second", parse_scenario(text)), daemon=True).start()
    try:
        accept_loop(server, "first", steps)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
