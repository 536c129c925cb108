#!/usr/bin/env python3
"""How long the lists take to fill, with the list on screen and with its page
hidden, between whole clients under Wine (each in a prefix of its own, on loopback,
with the central double and the peer double). Each figure runs from the moment the
command is given until the list holds every row and what the command left invalid
is painted:

  browse N   a click on a browsed folder of N files (1,000 and 10,000)
  search     a search across 100 servers of the peer double with 9 hits each (900
             rows), until the search has ended; against its ceiling of one new
             server asked per 100 ms
  queue      255 files of a browsed folder queued in one command (the list menu's
             download), until the download list holds them

For each, the list on screen and its page hidden (the settings page in front;
for queue the browse tab in front, so that the download list fills unseen until the
command shows it), alternating, in one run; printed: the seconds, the client's CPU
seconds (its Wine process, +wineserver) and the ratio on screen / hidden.

  bench/list_fill_bench.py [BUILD ...] [--runs 2] [--cases browse1000,browse10000,search,queue]

BUILD: build folders holding tests/PindoDriven.exe and tests/pindo_probe.exe
(default: build/win). Given several, each keeps its own clients and the runs
alternate between them, so that a before and an after are measured side by side.
Needs a display (DISPLAY), as the lists must be on screen.
"""
import argparse
import os
import pathlib
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "client"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "doubles"))
import two_clients as tc  # noqa: E402
from client_e2e import start_central as start_central_double  # noqa: E402
from http_double import HttpDouble  # noqa: E402
from peer_double import PeerDoubleProcess  # noqa: E402
from two_clients_transfer_bench import Cpu, median, fmt  # noqa: E402

SERVERS = 100
HITS_EACH = 9
QUEUED = 255
SETTINGS_TAB = 2
DOWNLOAD_TAB = 3
PROBE_MS = 100  # one new search server per slow tick


class Setup:
    """One build's clients: u1 shares the folders, bob browses, searches and queues."""

    def __init__(self, build, name, work, share, statics, folders):
        exe = os.path.join(build, "tests", "PindoDriven.exe")
        probe = os.path.join(build, "tests", "pindo_probe.exe")
        self.build = build
        self.work = work
        self.host, self.central = start_central_double(
            SOURCE, work / "central.log", ("--mode", "serve", "--users", "u1:pw1,bob:bpass2", "--reachability",
                                           "test", "--network-static", statics, "--balances", "bob=1000000"))
        self.web = HttpDouble({"/download/pindo.ini": {"body": "1014\r\n%s\r\nhttp://127.0.0.1/Pindo.zip" % self.host}})
        portal = "http://127.0.0.1:%d/" % self.web.start()
        prefixes = os.path.abspath(build)
        self.u1 = tc.Client("u1", SOURCE, exe, probe, os.path.join(prefixes, "wineprefix-fill-%s-u1" % name), work,
                            portal, ("u1", "pw1"))
        self.bob = tc.Client("bob", SOURCE, exe, probe, os.path.join(prefixes, "wineprefix-fill-%s-bob" % name), work,
                             portal, ("bob", "bpass2"))
        self.share = share
        self.folders = folders
        self.queue_folders = [f for f in folders if f.startswith("q")]
        self.downs = 0

    def start(self, files):
        u1, bob = self.u1, self.bob
        u1.start()
        tc.wait_for("u1 logged in", lambda: u1.state()["loggedIn"] == 1)
        u1.ask("share " + tc.win_path(self.share))
        u1.ask("serve")
        tc.wait_for("u1 serves", lambda: (lambda s: s["notServing"] == 0 and s["scanRunning"] == 0 and
                                          s["shareFiles"] == files)(u1.state()), 300)
        bob.start()
        tc.wait_for("bob logged in", lambda: bob.state()["loggedIn"] == 1)
        self.slot = int(bob.ask("browse u1").split()[1])
        st = tc.wait_for("bob browsed u1", lambda: (lambda s: s if s and s["browseState"] == tc.BS_ENDED else None)(
            tc.slot_of(bob.state(), self.slot)), 300)
        self.tab = st["tab"]
        self.cpu = Cpu(bob)

    def timed(self, command):
        """Runs the command (a function); seconds and CPU seconds (process, wineserver)."""
        c0 = self.cpu.read()
        t0 = time.monotonic()
        answer = command()
        seconds = time.monotonic() - t0
        c1 = self.cpu.read()
        return seconds, (c1[0] - c0[0], c1[1] - c0[1]), answer

    def browse(self, n, shown):
        bob = self.bob
        bob.ask("tab %d" % self.tab)
        bob.ask("folder %d small" % self.slot)
        bob.ask("tab %d" % (self.tab if shown else SETTINGS_TAB))
        seconds, cpu, answer = self.timed(lambda: bob.ask("folder %d a%d" % (self.slot, n)))
        tc.check(answer == "rows %d" % n, "browse %d: %r" % (n, answer))
        return seconds, cpu

    def search(self, shown):
        bob = self.bob

        def run():
            answer = bob.ask("search hit")
            slot = int(answer.split()[1])
            if not shown:
                bob.ask("tab %d" % SETTINGS_TAB)
            end = time.monotonic() + 120
            rows = ""
            while time.monotonic() < end:
                rows = bob.ask("rows %d" % slot)
                if rows.startswith("searching 0"):
                    break
                time.sleep(0.02)
            bob.ask("update")
            return slot, rows

        seconds, cpu, (slot, rows) = self.timed(run)
        tc.check(rows == "searching 0 rows %d" % (SERVERS * HITS_EACH), "search: %r" % rows)
        bob.ask("close %d" % slot)
        return seconds, cpu

    def queue(self, shown):
        bob = self.bob
        folder = self.queue_folders.pop(0)
        self.downs += 1
        down = self.work / ("down-%d" % self.downs)
        down.mkdir()
        bob.ask("downloads " + tc.win_path(down))
        bob.ask("tab %d" % self.tab)
        bob.ask("folder %d %s" % (self.slot, folder))
        if shown:
            bob.ask("tab %d" % DOWNLOAD_TAB)
        before = len(bob.state()["downloads"])
        seconds, cpu, answer = self.timed(lambda: bob.ask("queue %d %d" % (self.slot, QUEUED)))
        tc.check(answer == "rows %d" % (before + QUEUED), "queue: %r" % answer)
        # The files arrive before the next figure is taken; the finished rows go.
        tc.wait_for("the queued files arrive", lambda: all(d["state"] == tc.DS_COMPLETE
                                                           for d in bob.state()["downloads"]), 300, every=1)
        bob.ask("purge")
        return seconds, cpu

    def stop(self):
        for c in (self.bob, self.u1):
            c.stop()
        self.web.stop()
        self.central.terminate()
        self.central.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("builds", nargs="*", default=[os.path.join(SOURCE, "build", "win")])
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--cases", default="browse1000,browse10000,search,queue")
    args = ap.parse_args()
    cases = args.cases.split(",")
    root = pathlib.Path(tempfile.mkdtemp(prefix="pindo-fill-bench-"))
    share = root / "share"
    folders = {"small": 1, "a1000": 1000, "a10000": 10000}
    for k in range(2 * args.runs):
        folders["q%d" % (k + 1)] = QUEUED
    for folder, n in folders.items():
        (share / folder).mkdir(parents=True)
        for i in range(n):
            (share / folder / ("%s_%05d.bin" % (folder, i))).write_bytes(b"x" * (1 + i % 7))
    files = sum(folders.values())
    peer = PeerDoubleProcess(root)
    statics = []
    for k in range(SERVERS):
        port = int(peer.ask("serve s%d 0" % k).split("=")[1])
        peer.ask("rule s%d 48 160 hits=%d ownerId=s%d" % (k, HITS_EACH, k))
        statics.append("s%d=127.0.0.1:%d" % (k, port))
    setups = []
    try:
        for n, build in enumerate(args.builds):
            work = root / ("build%d" % n)
            work.mkdir()
            s = Setup(build, str(n), work, share, ",".join(statics), list(folders))
            setups.append(s)
            s.start(files)
        print("%d run(s); seconds, CPU seconds of the client (+wineserver); ratio on screen / hidden; "
              "the search's ceiling %.1f s (%d servers, one per %d ms)" %
              (args.runs, (SERVERS + 1) * PROBE_MS / 1000.0, SERVERS + 1, PROBE_MS), flush=True)
        results = {(s.build, c): [] for s in setups for c in cases}
        for run in range(args.runs):
            for s in setups:
                for case in cases:
                    # Alternating: on screen first in odd runs, hidden first in even ones.
                    order = (True, False) if run % 2 == 0 else (False, True)
                    got = {}
                    for shown in order:
                        if case.startswith("browse"):
                            got[shown] = s.browse(int(case[len("browse"):]), shown)
                        elif case == "search":
                            got[shown] = s.search(shown)
                        elif case == "queue":
                            got[shown] = s.queue(shown)
                        else:
                            raise SystemExit("unknown case " + case)
                    (on, on_cpu), (off, off_cpu) = got[True], got[False]
                    results[(s.build, case)].append((on, off, on_cpu[0], off_cpu[0]))
                    extra = ""
                    if case == "search":
                        extra = "; %.2f and %.2f of the ceiling" % (on / ((SERVERS + 1) * PROBE_MS / 1000.0),
                                                                   off / ((SERVERS + 1) * PROBE_MS / 1000.0))
                    print("[%s] run %d %-12s on screen %7.2f s (CPU %.2f +%.2f), hidden %7.2f s (CPU %.2f +%.2f), "
                          "ratio %.2f%s" % (s.build, run + 1, case, on, on_cpu[0], on_cpu[1], off, off_cpu[0],
                                            off_cpu[1], on / off if off else float("nan"), extra), flush=True)
        print("medians of %d run(s):" % args.runs)
        for s in setups:
            for case in cases:
                rs = results[(s.build, case)]
                on, off = median([r[0] for r in rs]), median([r[1] for r in rs])
                print("[%s] %-12s on screen %7.2f s, hidden %7.2f s, ratio %s; CPU on screen %.2f s, hidden %.2f s" %
                      (s.build, case, on, off, fmt(median([r[0] / r[1] for r in rs if r[1]])),
                       median([r[2] for r in rs]), median([r[3] for r in rs])), flush=True)
    finally:
        for s in setups:
            s.stop()
        peer.stop()
        shutil.rmtree(root, ignore_errors=True)
    return 1 if tc.FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
