#!/usr/bin/env python3
"""The personal server under a storm of connections, under Wine: scripted peers on
loopback against bench/server_storm_bench_win.exe.

Two phases, each with well-behaved peers that connect, ask once (stats, kind 52, or
a search, kind 48) and wait for the answer (164 or 160):
  hold   HOLDERS idle connections (70) that send nothing are held open and renewed
         as soon as the server closes one;
  burst  BURST connects (1000) as fast as they go, each left open and idle.
Prints, per phase and request kind, the share answered and the latency (median,
90th percentile, worst).

  bench/server_storm_bench.py [build folder] [--holders N] [--burst N] [--asks N]
"""
import argparse
import os
import selectors
import socket
import struct
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
MAGIC = 0x2F1F
ANSWER_SECONDS = 5.0


def packet(kind, body=b""):
    return struct.pack("<HHH", MAGIC, 6 + len(body), kind) + body


STATS = packet(52)
SEARCH = packet(48, struct.pack("<H", 0) + b"movie".ljust(128, b"\0") + b"".ljust(6, b"\0"))
ANSWER_KIND = {52: 164, 48: 160}


def ask(port, kind):
    """One well-behaved peer: connect, ask, read the answer's head; seconds or None."""
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=ANSWER_SECONDS) as s:
            s.sendall(STATS if kind == 52 else SEARCH)
            head = b""
            while len(head) < 6:
                if time.monotonic() - start > ANSWER_SECONDS:
                    return None
                more = s.recv(6 - len(head))
                if not more:
                    return None
                head += more
            magic, length, got = struct.unpack("<HHH", head)
            return time.monotonic() - start if magic == MAGIC and got == ANSWER_KIND[kind] else None
    except OSError:
        return None


class Holders:
    """N idle connections, each opened again as soon as it is closed."""

    def __init__(self, port, count):
        self.port, self.count = port, count
        self.stop = threading.Event()
        self.opened = 0
        self.thread = threading.Thread(target=self.run, daemon=True)

    def open_one(self, sel):
        try:
            s = socket.create_connection(("127.0.0.1", self.port), timeout=ANSWER_SECONDS)
        except OSError:
            return
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ)
        self.opened += 1

    def run(self):
        sel = selectors.DefaultSelector()
        for _ in range(self.count):
            self.open_one(sel)
        while not self.stop.is_set():
            for key, _ in sel.select(timeout=0.1):
                s = key.fileobj
                try:
                    data = s.recv(4096)
                except OSError:
                    data = b""
                if not data:
                    sel.unregister(s)
                    s.close()
                    self.open_one(sel)
            while len(sel.get_map()) < self.count and not self.stop.is_set():
                self.open_one(sel)
        for key in list(sel.get_map().values()):
            key.fileobj.close()

    def start(self):
        self.thread.start()

    def finish(self):
        self.stop.set()
        self.thread.join()


def burst(port, count, keep):
    """COUNT connects as fast as they go, left open (idle) in `keep`."""
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        except OSError:
            s.close()
            continue
        keep.append(s)


def asks(port, n, spread):
    """n stats and n search requests, one peer after another, `spread` s apart."""
    got = {52: [], 48: []}
    for i in range(n):
        for kind in (52, 48):
            got[kind].append(ask(port, kind))
        time.sleep(spread)
    return got


def report(phase, got):
    for kind, name in ((52, "stats"), (48, "search")):
        times = sorted(t for t in got[kind] if t is not None)
        total = len(got[kind])
        share = 100.0 * len(times) / total if total else 0.0
        if times:
            pick = lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1000
            lat = "latency ms median %.1f p90 %.1f worst %.1f" % (pick(0.5), pick(0.9), times[-1] * 1000)
        else:
            lat = "no answer"
        print("%-5s %-6s answered %d of %d (%.1f%%), %s" % (phase, name, len(times), total, share, lat), flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build", nargs="?", default=os.path.join(SOURCE, "build", "win"))
    ap.add_argument("--holders", type=int, default=70)
    ap.add_argument("--burst", type=int, default=1000)
    ap.add_argument("--asks", type=int, default=100)
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)
    exe = os.path.join(args.build, "bench", "server_storm_bench_win.exe")
    env = dict(os.environ, PINDO_TEST_PREFIX=os.environ.get("PINDO_TEST_PREFIX",
                                                            os.path.join(args.build, "wineprefix")))
    server = subprocess.Popen([os.path.join(SOURCE, "script", "wine-run"), exe], env=env, stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        line = server.stdout.readline().decode().split()
        if len(line) != 2 or line[0] != "port":
            sys.exit("server_storm_bench: the server did not start")
        port = int(line[1])
        print("personal server on port %d: %d holders, a burst of %d connects, %d asks of each kind per phase"
              % (port, args.holders, args.burst, args.asks), flush=True)

        report("quiet", asks(port, max(args.asks // 10, 5), 0.0))

        holders = Holders(port, args.holders)
        holders.start()
        while holders.opened < args.holders:  # every slot taken, the rest waiting
            time.sleep(0.1)
        got = asks(port, args.asks, 0.15)  # longer than the 10 s in which the idle are renewed
        holders.finish()
        report("hold", got)
        print("hold  idle connections opened: %d (renewed as the server closed them)" % holders.opened, flush=True)
        time.sleep(0.5)

        keep = []
        result = {}
        t = threading.Thread(target=lambda: result.update(asks(port, args.asks, 0.05)))
        t.start()
        start = time.monotonic()
        burst(port, args.burst, keep)
        spent = time.monotonic() - start
        t.join()
        report("burst", result)
        print("burst %d connects made in %.2f s" % (len(keep), spent), flush=True)
        for s in keep:
            s.close()
    finally:
        try:
            server.stdin.close()
            server.wait(timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            server.kill()
            server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
