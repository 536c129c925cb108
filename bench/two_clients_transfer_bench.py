#!/usr/bin/env python3
"""Files of 64 MiB between whole clients, each in a Wine prefix of its own on
loopback, with the central double between them. Per run it prints the throughput
against the protocol's ceiling (62 chunks of 1024 bytes per service pass of the
downloader, which acknowledges once per pass): the ratio to 62 x 1024 bytes x the
passes per second measured on the downloader, and to the nominal 6.05 MiB/s of 100
passes a second; and the CPU seconds of each client (its Wine process, with its
prefix's wineserver beside it). The downloader logs in with a balance that keeps
the normal speed class for the whole run.

  bench/two_clients_transfer_bench.py [BUILD ...] [--runs 3] [--downloads N] [--mib 64]

BUILD: build folders holding tests/PindoDriven.exe and tests/pindo_probe.exe
(default: build/win). Given several, the runs alternate between them in one
invocation, so that a before and an after are measured under the same load.
--downloads N: each run also downloads N files from N uploaders at once and prints
the aggregate and its ratio to N x the single download of the same run.
Medians over the runs close the output.

The probe finds the clients' windows only on their display: with DISPLAY set the
runs use that display; without it the bench starts one virtual display (Xvfb) for
the whole invocation and stops it at the end.
"""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "client"))
import two_clients as tc  # noqa: E402
from client_e2e import start_central as start_central_double  # noqa: E402
from http_double import HttpDouble  # noqa: E402

PASS_BYTES = 62 * 1024
NOMINAL = PASS_BYTES * 100.0  # bytes per second at 100 passes a second
MIB = 1 << 20
DOWNLOADER_BALANCE = 1000000
CLK_TCK = os.sysconf("SC_CLK_TCK")


def proc_cpu(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def proc_has(pid, cmd_part, env_entry):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            cmd = f.read()
        if cmd_part not in cmd:
            return False
        with open("/proc/%d/environ" % pid, "rb") as f:
            return env_entry in f.read().split(b"\0")
    except OSError:
        return False


def find_pids(cmd_part, env_entry):
    return [int(p) for p in os.listdir("/proc") if p.isdigit() and proc_has(int(p), cmd_part, env_entry)]


class Cpu:
    """CPU seconds of a client's Wine process and of its prefix's wineserver."""

    def __init__(self, client):
        self.client = client
        self.pids = None

    def find(self):
        env = self.client.env
        client = find_pids(b"Pindo.exe", ("PINDO_DRIVER_PORT=%s" % env["PINDO_DRIVER_PORT"]).encode())
        server = find_pids(b"wineserver", ("WINEPREFIX=%s" % env["PINDO_TEST_PREFIX"]).encode())
        self.pids = (client, server)

    def read(self):
        if self.pids is None:
            self.find()

        def total(pids):
            s = 0.0
            for p in pids:
                try:
                    s += proc_cpu(p)
                except OSError:
                    pass
            return s

        return total(self.pids[0]), total(self.pids[1])


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def fmt(value, form="%.2f"):
    return "n/a" if value is None else form % value


class Setup:
    """The clients of one run of one build: uploaders u1..uN sharing one folder and
    the downloader bob."""

    def __init__(self, build, prefix_root, work, share, count):
        exe = os.path.join(build, "tests", "PindoDriven.exe")
        probe = os.path.join(build, "tests", "pindo_probe.exe")
        users = ["u%d" % (k + 1) for k in range(count)]
        accounts = ",".join("%s:pw%d" % (u, k + 1) for k, u in enumerate(users)) + ",bob:bpass2"
        self.log = work / "central.log"
        self.host, self.central = start_central_double(
            SOURCE, self.log, ("--mode", "serve", "--users", accounts, "--reachability", "test", "--network",
                               "--balances", "bob=%d" % DOWNLOADER_BALANCE))
        self.web = HttpDouble({"/download/pindo.ini": {"body": "1014\r\n%s\r\nhttp://127.0.0.1/Pindo.zip" % self.host}})
        portal = "http://127.0.0.1:%d/" % self.web.start()
        self.uploaders = [tc.Client(u, SOURCE, exe, probe, os.path.join(prefix_root, "wineprefix-bench-" + u), work,
                                    portal, (u, "pw%d" % (k + 1))) for k, u in enumerate(users)]
        self.downloader = tc.Client("bob", SOURCE, exe, probe, os.path.join(prefix_root, "wineprefix-bench-bob"),
                                    work, portal, ("bob", "bpass2"))
        self.share = share
        self.work = work

    def start(self, files):
        errors = []

        def up(c):
            try:
                c.start()
                tc.wait_for(c.name + " logged in", lambda: c.state()["loggedIn"] == 1)
                c.ask("share " + tc.win_path(self.share))
                c.ask("serve")
                tc.wait_for(c.name + " serves", lambda: (lambda s: s["notServing"] == 0 and s["scanRunning"] == 0 and
                                                         s["shareFiles"] == files)(c.state()), 120)
            except BaseException as e:  # noqa: B902 - reported below
                errors.append("%s: %s" % (c.name, e))

        threads = [threading.Thread(target=up, args=(c,)) for c in self.uploaders]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        if errors:
            raise SystemExit("; ".join(errors))
        b = self.downloader
        b.start()
        tc.wait_for("bob logged in", lambda: b.state()["loggedIn"] == 1)
        self.browse = {}
        for c in self.uploaders:
            slot = int(b.ask("browse " + c.name).split()[1])
            st = tc.wait_for("bob browsed " + c.name, lambda: (lambda s: s if s and s["browseState"] == tc.BS_ENDED
                                                               else None)(tc.slot_of(b.state(), slot)), 60)
            self.browse[c.name] = (slot, {r["name"]: i for i, r in enumerate(st["records"])} if st else {})

    def transfer(self, pairs, down, data, size):
        """Downloads each (uploader, file name) at once into `down`; the figures."""
        b = self.downloader
        down.mkdir()
        b.ask("downloads " + tc.win_path(down))
        cpus = {c.name: Cpu(c) for c in self.uploaders + [b]}
        cpu0 = {n: c.read() for n, c in cpus.items()}
        u0 = [u.state() for u, _ in pairs]
        s0 = b.state()
        start = time.monotonic()
        for uploader, name in pairs:
            slot, index = self.browse[uploader.name]
            answer = b.ask("download %d %d" % (slot, index[name]))
            tc.check(answer.startswith("record "), "bob queues %s from %s: %r" % (name, uploader.name, answer))
        names = [name for _, name in pairs]
        tc.wait_for("the files arrive", lambda: all((tc.download_of(b.state(), n) or {}).get("state") ==
                                                    tc.DS_COMPLETE for n in names), 900, every=0.05)
        seconds = time.monotonic() - start
        s1 = b.state()
        u1 = [u.state() for u, _ in pairs]
        cpu1 = {n: c.read() for n, c in cpus.items()}
        for name in names:
            tc.check((down / name).read_bytes() == data, "%s arrives byte-identical" % name)
            (down / name).unlink()
        passes = None
        if "ticks" in s0 and s1["now"] != s0["now"]:
            passes = (s1["ticks"] - s0["ticks"]) * 1000.0 / ((s1["now"] - s0["now"]) & 0xFFFFFFFF)
        rate = len(pairs) * size / seconds
        return {
            "seconds": seconds, "rate": rate, "passes": passes,
            "cpu": {n: (cpu1[n][0] - cpu0[n][0], cpu1[n][1] - cpu0[n][1]) for n in cpus},
            # Upload service passes run on arrival, per second of the transfer, on the uploaders.
            "arrival": sum(z["arrivalPasses"] - a["arrivalPasses"] for a, z in zip(u0, u1)) / seconds
            if "arrivalPasses" in s0 else None,
        }

    def stop(self):
        for c in self.uploaders + [self.downloader]:
            c.stop()
        self.web.stop()
        self.central.terminate()
        self.central.wait()


def one_run(build, prefix_root, root, share, data, size, count):
    work = pathlib.Path(tempfile.mkdtemp(prefix="run-", dir=root))
    setup = Setup(build, prefix_root, work, share, count)
    try:
        setup.start(count)
        single = setup.transfer([(setup.uploaders[0], "f1.bin")], work / "down-one", data, size)
        multi = None
        if count > 1:
            multi = setup.transfer([(c, "f%d.bin" % (k + 1)) for k, c in enumerate(setup.uploaders)],
                                   work / "down-many", data, size)
        return single, multi
    finally:
        setup.stop()
        shutil.rmtree(work, ignore_errors=True)


def describe_cpu(cpu, names):
    return ", ".join("%s %.2f (+%.2f)" % (n, cpu[n][0], cpu[n][1]) for n in names)


def start_display():
    """A virtual display for the whole run, when none is set: without it every Wine
    process would get a display of its own and the probe would see no client."""
    if os.environ.get("DISPLAY"):
        return None
    for n in range(200, 240):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            break
    xvfb = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 10
    while not os.path.exists("/tmp/.X11-unix/X%d" % n):
        if time.monotonic() > end or xvfb.poll() is not None:
            xvfb.kill()
            raise SystemExit("bench: no virtual display :%d" % n)
        time.sleep(0.1)
    os.environ["DISPLAY"] = ":%d" % n
    print("a virtual display of its own: :%d" % n, flush=True)
    return xvfb


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                 epilog="Without DISPLAY one virtual display (Xvfb) is started for the whole run.")
    ap.add_argument("builds", nargs="*", default=[os.path.join(SOURCE, "build", "win")])
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--downloads", type=int, default=1, help="N downloads from N uploaders at once (1 to 7)")
    ap.add_argument("--mib", type=int, default=64, help="file size in MiB")
    args = ap.parse_args()
    if not 1 <= args.downloads <= 7:
        ap.error("--downloads: 1 to 7 (a result tab per uploader)")
    size = args.mib * MIB
    prefix_root = os.path.abspath(args.builds[-1])
    root = pathlib.Path(tempfile.mkdtemp(prefix="pindo-two-bench-"))
    share = root / "share"
    share.mkdir()
    data = tc.pattern(size, 3)
    for k in range(args.downloads):
        (share / ("f%d.bin" % (k + 1))).write_bytes(data)
    users = ["u%d" % (k + 1) for k in range(args.downloads)]
    results = {b: [] for b in args.builds}
    display = start_display()
    print("%d MiB per file, %d run(s), %d download(s) at once; nominal ceiling %.2f MiB/s "
          "(62 chunks of 1024 bytes per 10 ms pass); CPU seconds: Wine process (+wineserver)" %
          (args.mib, args.runs, args.downloads, NOMINAL / MIB), flush=True)
    try:
        for run in range(args.runs):
            for build in args.builds:
                single, multi = one_run(build, prefix_root, root, share, data, size, args.downloads)
                results[build].append((single, multi))
                ceiling = PASS_BYTES * single["passes"] if single["passes"] else None
                print("[%s] run %d: one download %.2f s, %.2f MiB/s, %s of 62x1024 B x %s passes/s, %.2f of "
                      "%.2f MiB/s; uploader passes on arrival %s/s; CPU s: %s" %
                      (build, run + 1, single["seconds"], single["rate"] / MIB,
                       fmt(single["rate"] / ceiling if ceiling else None), fmt(single["passes"], "%.1f"),
                       single["rate"] / NOMINAL, NOMINAL / MIB, fmt(single["arrival"], "%.1f"),
                       describe_cpu(single["cpu"], ["u1", "bob"])), flush=True)
                if multi:
                    print("[%s] run %d: %d downloads at once %.2f s, %.2f MiB/s aggregate, x%.2f of one; CPU s: %s" %
                          (build, run + 1, args.downloads, multi["seconds"], multi["rate"] / MIB,
                           multi["rate"] / single["rate"], describe_cpu(multi["cpu"], users + ["bob"])), flush=True)
        print("medians of %d run(s):" % args.runs)
        for build in args.builds:
            rs = results[build]
            one = median([s["rate"] for s, _ in rs])
            passes = median([s["passes"] for s, _ in rs])
            line = "[%s] one download %.2f MiB/s, %s of the measured ceiling, %.2f of %.2f MiB/s, %s passes/s; " \
                   "uploader CPU %.2f s (+%.2f), downloader CPU %.2f s (+%.2f) per %d MiB" % (
                       build, one / MIB, fmt(median([s["rate"] / (PASS_BYTES * s["passes"]) if s["passes"] else None
                                                    for s, _ in rs])),
                       one / NOMINAL, NOMINAL / MIB, fmt(passes, "%.1f"),
                       median([s["cpu"]["u1"][0] for s, _ in rs]), median([s["cpu"]["u1"][1] for s, _ in rs]),
                       median([s["cpu"]["bob"][0] for s, _ in rs]), median([s["cpu"]["bob"][1] for s, _ in rs]),
                       args.mib)
            if args.downloads > 1:
                line += "; %d at once %.2f MiB/s, x%.2f of one" % (
                    args.downloads, median([m["rate"] for _, m in rs]) / MIB,
                    median([m["rate"] / s["rate"] for s, m in rs]))
            print(line)
    finally:
        shutil.rmtree(root, ignore_errors=True)
        if display:
            display.kill()
            display.wait()
    return 1 if tc.FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
