#!/usr/bin/env python3
"""A scriptable peer for tests: plays either side of the peer protocol.

It opens client connections to a personal server and asks, or listens as a
personal server and answers by rules. A test steers it over a control port with
one command per line; every command gets one reply line, "ok ..." or "err ...".
The packet layouts are written down here on their own, from the protocol's tables.

Start: peer_double.py [--port-file FILE] [--script FILE]
  prints "control <port>" (and writes the port to FILE); --script runs the
  commands of a file instead of listening, printing each reply.

Commands (names are free words; connections a server accepts are <server>.<n>):
  connect NAME PORT [count=N] [first=KIND] [rcvbuf=BYTES] [host=H] [timeout=MS]
                                  open N connections NAME, NAME.1 ...; with first,
                                  a packet of that kind goes out at once
  send NAME KIND [field=value ...] build and send one packet (texts %-escaped)
  sendraw NAME HEX                send raw bytes
  sendfile NAME SEQ COUNT [size=1024]
                                  send COUNT data packets (kind 162) of the pattern
  expect NAME KIND [timeout=MS]   wait for the next packet; reply its fields
  next NAME [timeout=MS]          wait for the next packet of any kind
  state PREFIX [wait=MS]          after waiting, "open=N closed=M" over the
                                  connections whose name starts with PREFIX
  sink NAME [rate=BYTES_PER_S] [chunk=BYTES]
                                  read slowly, checking every data packet against
                                  the pattern
  sinkstat NAME [wait=MS] [want=N] "packets=N bytes=M bad=K"; waits until N packets
  pause NAME                      stop reading the connection (the sender's buffers
                                  fill); a read already waiting still takes its bytes
  resume NAME                     read it again
  close NAME                      close a connection
  serve NAME PORT                 listen (0: any port); reply "port=N"
  rule NAME ONKIND REPLYKIND [field=value ...]
                                  the server answers ONKIND with a packet (for
                                  160: hits=N hits named hit0.bin ...)
  served NAME                     "accepted=N open=M"
  quit
Data pattern: byte i of data packet SEQ is (SEQ * 7 + i) % 251.
"""
import argparse
import socket
import struct
import sys
import threading
import time
import urllib.parse

MAGIC = 0x2F1F
HEADER = struct.Struct("<HHH")

# kind: (name, [(field, type)]), types: H u16, I u32, Q u64, tN text room, bN bytes
LAYOUTS = {
    48: ("search_request", [("startIndex", "H"), ("searchWord", "t128"), ("extFilter", "t6")]),
    49: ("file_request", [("requesterId", "t14"), ("ownerId", "t14"), ("fileName", "t128"), ("itemIndex", "H"),
                          ("speedClass", "H"), ("fileSize", "Q"), ("resumeOffset", "Q")]),
    50: ("data_ack", [("chunkCount", "H"), ("chunkSize", "H"), ("speedClass", "H")]),
    51: ("close_request", []),
    52: ("stats_request", []),
    53: ("file_table_request", [("tableMode", "H")]),
    54: ("folder_table_request", [("tableMode", "H")]),
    160: ("search_hits", None),  # variable: see encode_hits / decode_hits
    161: ("refusal", [("refusalCode", "I")]),
    162: ("file_data", [("byteCount", "H"), ("data", "b1024")]),
    163: ("close_ack", []),
    164: ("stats", [("fileCount", "I"), ("folderCount", "I"), ("fileTableSize", "I"), ("folderTableSize", "I")]),
    165: ("file_table_piece", [("byteCount", "H"), ("offset", "I"), ("data", "b1024")]),
    166: ("folder_table_piece", [("byteCount", "H"), ("offset", "I"), ("data", "b1024")]),
    208: ("reachability_probe", [("token", "I")]),
}
HIT = struct.Struct("<128sQH")


def pattern(seq, size):
    return bytes((seq * 7 + i) % 251 for i in range(size))


def field_size(t):
    return {"H": 2, "I": 4, "Q": 8}.get(t) or int(t[1:])


def encode(kind, values):
    name, fields = LAYOUTS.get(kind, ("raw", []))
    if fields is None:
        return encode_hits(values)
    body = b""
    for f, t in fields:
        v = values.get(f)
        if t in "HIQ":
            body += struct.pack("<" + t, int(v or 0, 0) if isinstance(v, str) else int(v or 0))
        else:
            room = int(t[1:])
            raw = v if isinstance(v, bytes) else urllib.parse.unquote_to_bytes(v or "")
            if t[0] == "t":
                raw = raw[:room - 1]
            body += raw[:room].ljust(room, b"\0")
    return HEADER.pack(MAGIC, 6 + len(body), kind) + body


def encode_hits(values):
    hits = values.get("hits", [])
    if isinstance(hits, str):  # from a rule: hits=N gives hit0.bin .. hit<N-1>.bin
        hits = [(("hit%d.bin" % k).encode(), 1000 + k, k) for k in range(int(hits))]
    n = len(hits)
    head = struct.pack("<HHH", n, int(values.get("nextIndex", 0xFFFF)), int(values.get("adultFlag", 0)))
    if n == 0:
        return HEADER.pack(MAGIC, 12, 160) + head
    owner = urllib.parse.unquote_to_bytes(values.get("ownerId", ""))[:13].ljust(14, b"\0")
    body = head + owner + b"".join(HIT.pack(h[0][:127], h[1], h[2]) for h in hits)
    return HEADER.pack(MAGIC, 6 + len(body), 160) + body


def decode(packet):
    magic, length, kind = HEADER.unpack_from(packet)
    out = {"kind": kind, "length": length}
    name, fields = LAYOUTS.get(kind, ("raw", []))
    if fields is None:
        n, nxt, adult = struct.unpack_from("<HHH", packet, 6)
        out.update(hitCount=n, nextIndex=nxt, adultFlag=adult)
        if length >= 26:
            out["ownerId"] = packet[12:26].split(b"\0")[0].decode("latin-1")
        return out
    at = 6
    for f, t in fields:
        size = field_size(t)
        if at + size > length:
            out["short"] = 1
            break
        if t in "HIQ":
            out[f] = struct.unpack_from("<" + t, packet, at)[0]
        elif t[0] == "t":
            out[f] = urllib.parse.quote_from_bytes(packet[at:at + size].split(b"\0")[0])
        else:
            out[f + "_sum"] = sum(packet[at:at + size]) & 0xFFFFFFFF
        at += size
    return out


class Conn:
    def __init__(self, name, sock, double, server=None):
        self.name, self.sock, self.double, self.server = name, sock, double, server
        self.packets = []
        self.closed = False
        self.sinking = False
        self.rate = 0
        self.chunk = 4096
        self.sink = {"packets": 0, "bytes": 0, "bad": 0}
        self.last_recv = time.time()
        self.cond = threading.Condition()
        self.lock = threading.Lock()
        self.reading = threading.Event()
        self.reading.set()
        threading.Thread(target=self.reader, daemon=True).start()

    def send(self, data):
        with self.lock:
            self.sock.sendall(data)

    def reader(self):
        buf = b""
        started = time.time()
        taken = 0
        try:
            while True:
                self.reading.wait()
                size = self.chunk if self.sinking else 65536
                data = self.sock.recv(size)
                self.last_recv = time.time()
                if not data:
                    break
                buf += data
                taken += len(data)
                while len(buf) >= 6:
                    magic, length, kind = HEADER.unpack_from(buf)
                    if magic != MAGIC or length < 6:
                        with self.cond:
                            self.sink["bad"] += 1
                            self.packets.append({"kind": -1, "length": length})
                            self.cond.notify_all()
                        buf = b""
                        break
                    if len(buf) < length:
                        break
                    packet, buf = buf[:length], buf[length:]
                    self.take(packet)
                if self.sinking and self.rate:
                    delay = started + taken / self.rate - time.time()
                    if delay > 0:
                        time.sleep(delay)
        except OSError:
            pass
        except Exception as e:  # a fault of the double itself: report it as bad data
            with self.cond:
                self.sink["bad"] += 1
                self.packets.append({"kind": -1, "error": repr(e).replace(" ", "_")})
        with self.cond:
            self.closed = True
            self.cond.notify_all()

    def take(self, packet):
        kind = HEADER.unpack_from(packet)[2]
        with self.cond:
            if self.sinking and kind == 162:
                seq = self.sink["packets"]
                count = struct.unpack_from("<H", packet, 6)[0]
                good = len(packet) == 1032 and count <= 1024 and packet[8:8 + count] == pattern(seq, count)
                self.sink["packets"] += 1
                self.sink["bytes"] += count
                self.sink["bad"] += 0 if good else 1
            else:
                self.packets.append(decode(packet))
            self.cond.notify_all()
        if self.server is not None:
            self.double.answer(self, kind)


class Double:
    def __init__(self):
        self.conns = {}
        self.servers = {}
        self.lock = threading.Lock()

    def conn(self, name):
        c = self.conns.get(name)
        if not c:
            raise KeyError("no connection " + name)
        return c

    def answer(self, conn, kind):
        for on, reply, values in self.servers[conn.server]["rules"]:
            if on == kind:
                conn.send(encode(reply, values))

    def run(self, line):
        words = line.split()
        if not words:
            return "err empty"
        cmd, args = words[0], words[1:]
        opts = dict(a.split("=", 1) for a in args if "=" in a)
        pos = [a for a in args if "=" not in a]
        try:
            return getattr(self, "cmd_" + cmd)(pos, opts)
        except AttributeError:
            return "err unknown command " + cmd
        except (KeyError, ValueError, OSError, IndexError) as e:
            return "err " + str(e).replace("\n", " ")

    def cmd_connect(self, pos, opts):
        name, port = pos[0], int(pos[1])
        count = int(opts.get("count", 1))
        first = encode(int(opts["first"]), {}) if "first" in opts else None
        opened = 0
        for i in range(count):
            s = socket.socket()
            if "rcvbuf" in opts:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(opts["rcvbuf"]))
            s.settimeout(float(opts.get("timeout", 10000)) / 1000.0)
            try:
                s.connect((opts.get("host", "127.0.0.1"), port))
            except OSError as e:
                s.close()
                return "err opened=%d then %s" % (opened, e)
            s.settimeout(None)
            if first:
                s.sendall(first)
            key = name if i == 0 else "%s.%d" % (name, i)
            with self.lock:
                self.conns[key] = Conn(key, s, self)
            opened += 1
        return "ok opened=%d" % opened

    def cmd_send(self, pos, opts):
        self.conn(pos[0]).send(encode(int(pos[1]), opts))
        return "ok"

    def cmd_sendraw(self, pos, opts):
        self.conn(pos[0]).send(bytes.fromhex(pos[1]))
        return "ok"

    def cmd_sendfile(self, pos, opts):
        c, seq, count = self.conn(pos[0]), int(pos[1]), int(pos[2])
        size = int(opts.get("size", 1024))
        for k in range(seq, seq + count):
            c.send(encode(162, {"byteCount": size, "data": pattern(k, size)}))
        return "ok"

    def wait_packet(self, name, timeout):
        c = self.conn(name)
        end = time.time() + timeout / 1000.0
        with c.cond:
            while not c.packets and not c.closed and time.time() < end:
                c.cond.wait(max(0.0, end - time.time()))
            if c.packets:
                return c.packets.pop(0)
            return None if not c.closed else "closed"

    @staticmethod
    def fields(p):
        return " ".join("%s=%s" % kv for kv in p.items())

    def cmd_expect(self, pos, opts):
        p = self.wait_packet(pos[0], int(opts.get("timeout", 5000)))
        if p is None:
            return "err timeout"
        if p == "closed":
            return "err closed"
        if p["kind"] != int(pos[1]):
            return "err got " + self.fields(p)
        return "ok " + self.fields(p)

    def cmd_next(self, pos, opts):
        p = self.wait_packet(pos[0], int(opts.get("timeout", 5000)))
        if p is None or p == "closed":
            return "err " + ("timeout" if p is None else "closed")
        return "ok " + self.fields(p)

    def cmd_state(self, pos, opts):
        time.sleep(int(opts.get("wait", 0)) / 1000.0)
        with self.lock:
            chosen = [c for n, c in self.conns.items() if n.startswith(pos[0])]
        closed = sum(1 for c in chosen if c.closed)
        return "ok open=%d closed=%d" % (len(chosen) - closed, closed)

    def cmd_sink(self, pos, opts):
        c = self.conn(pos[0])
        c.rate = int(opts.get("rate", 0))
        c.chunk = int(opts.get("chunk", 4096))
        c.sinking = True
        return "ok"

    def cmd_sinkstat(self, pos, opts):
        c = self.conn(pos[0])
        end = time.time() + int(opts.get("wait", 0)) / 1000.0
        want = int(opts.get("want", 0))
        with c.cond:
            while c.sink["packets"] < want and not c.closed and time.time() < end:
                c.cond.wait(max(0.0, end - time.time()))
            reply = "ok packets=%(packets)d bytes=%(bytes)d bad=%(bad)d" % c.sink
            if opts.get("verbose"):
                reply += " idle_ms=%d closed=%d" % ((time.time() - c.last_recv) * 1000, c.closed)
            return reply

    def cmd_pause(self, pos, opts):
        self.conn(pos[0]).reading.clear()
        return "ok"

    def cmd_resume(self, pos, opts):
        self.conn(pos[0]).reading.set()
        return "ok"

    def cmd_close(self, pos, opts):
        c = self.conn(pos[0])
        try:
            c.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        c.sock.close()
        return "ok"

    def cmd_serve(self, pos, opts):
        name, port = pos[0], int(pos[1])
        ls = socket.socket()
        ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        ls.bind(("127.0.0.1", port))
        ls.listen(128)
        self.servers[name] = {"socket": ls, "rules": [], "accepted": 0}
        threading.Thread(target=self.acceptor, args=(name, ls), daemon=True).start()
        return "ok port=%d" % ls.getsockname()[1]

    def acceptor(self, name, ls):
        while True:
            try:
                s, _ = ls.accept()
            except OSError:
                return
            srv = self.servers[name]
            # The connection is listed before it is counted, so that a caller who sees
            # the count also finds the connection.
            with self.lock:
                key = "%s.%d" % (name, srv["accepted"])
                self.conns[key] = Conn(key, s, self, server=name)
                srv["accepted"] += 1

    def cmd_rule(self, pos, opts):
        self.servers[pos[0]]["rules"].append((int(pos[1]), int(pos[2]), opts))
        return "ok"

    def cmd_served(self, pos, opts):
        srv = self.servers[pos[0]]
        with self.lock:
            mine = [c for n, c in self.conns.items() if n.startswith(pos[0] + ".")]
        return "ok accepted=%d open=%d" % (srv["accepted"], sum(1 for c in mine if not c.closed))


def serve_control(double, port_file):
    ls = socket.socket()
    ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ls.bind(("127.0.0.1", 0))
    ls.listen(4)
    port = ls.getsockname()[1]
    print("control %d" % port, flush=True)
    if port_file:
        with open(port_file, "w") as f:
            f.write("%d\n" % port)
    stop = threading.Event()

    def client(s):
        f = s.makefile("rwb", buffering=0)
        for raw in f:
            line = raw.decode("latin-1").strip()
            if line == "quit":
                f.write(b"ok\n")
                stop.set()
                ls.close()
                return
            f.write((double.run(line) + "\n").encode("latin-1"))

    ls.settimeout(0.5)
    while not stop.is_set():
        try:
            s, _ = ls.accept()
        except socket.timeout:
            continue
        except OSError:
            break
        threading.Thread(target=client, args=(s,), daemon=True).start()


class PeerDoubleProcess:
    """This double in a process of its own, driven over its control port (for scripts)."""

    def __init__(self, work):
        import os
        import pathlib
        import subprocess
        port_file = pathlib.Path(work) / "peer-port"
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--port-file", str(port_file)],
                                     stdout=subprocess.DEVNULL)
        for _ in range(200):
            if port_file.exists() and port_file.read_text().strip():
                break
            time.sleep(0.05)
        self.sock = socket.create_connection(("127.0.0.1", int(port_file.read_text())))
        self.file = self.sock.makefile("rw")

    def ask(self, line):
        self.file.write(line + "\n")
        self.file.flush()
        return self.file.readline().strip()

    def stop(self):
        self.sock.close()
        self.proc.kill()
        self.proc.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port-file")
    ap.add_argument("--script")
    a = ap.parse_args()
    double = Double()
    if a.script:
        with open(a.script) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    print(double.run(line.strip()), flush=True)
        return
    serve_control(double, a.port_file)


if __name__ == "__main__":
    main()
