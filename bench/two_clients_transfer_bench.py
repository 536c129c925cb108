#!/usr/bin/env python3
"""One file of 64 MiB from client A to client B, two whole clients in Wine prefixes
of their own on loopback, with the central double between them. Prints the
throughput against the protocol's ceiling (62 chunks of 1024 bytes per 10 ms
service pass of the uploader).

  bench/two_clients_transfer_bench.py [build folder]   (default: build/win)
"""
import os
import pathlib
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "client"))
import two_clients as tc  # noqa: E402
from http_double import HttpDouble  # noqa: E402

SIZE = 64 * 1024 * 1024


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "win")
    exe = os.path.join(build, "tests", "PindoDriven.exe")
    probe = os.path.join(build, "tests", "pindo_probe.exe")
    prefix = os.path.join(build, "wineprefix-bench-two")
    work = pathlib.Path(tempfile.mkdtemp(prefix="pindo-two-bench-"))
    share, down = work / "share", work / "down"
    share.mkdir()
    down.mkdir()
    data = tc.pattern(SIZE, 3)
    (share / "large.bin").write_bytes(data)
    log = work / "central.log"
    host, central = tc.start_central(SOURCE, log)
    web = HttpDouble({"/download/pindo.ini": {"body": "1014\r\n%s\r\nhttp://127.0.0.1/Pindo.zip" % host}})
    portal = "http://127.0.0.1:%d/" % web.start()
    a = tc.Client("a", SOURCE, exe, probe, prefix + "-a", work, portal, ("alice", "apass1"))
    b = tc.Client("b", SOURCE, exe, probe, prefix + "-b", work, portal, ("bob", "bpass2"))
    try:
        a.start()
        tc.wait_for("A logged in", lambda: a.state()["loggedIn"] == 1)
        a.ask("share " + tc.win_path(share))
        a.ask("serve")
        tc.wait_for("A serves", lambda: (lambda s: s["notServing"] == 0 and s["shareFiles"] == 1)(a.state()), 120)
        b.start()
        tc.wait_for("B logged in", lambda: b.state()["loggedIn"] == 1)
        b.ask("downloads " + tc.win_path(down))
        slot = int(b.ask("browse alice").split()[1])
        tc.wait_for("B browsed A", lambda: (lambda s: s and s["browseState"] == tc.BS_ENDED)(
            tc.slot_of(b.state(), slot)), 60)
        start = time.monotonic()
        b.ask("download %d 0" % slot)
        tc.wait_for("the file arrives", lambda: (tc.download_of(b.state(), "large.bin") or {}).get("state") ==
                    tc.DS_COMPLETE, 600, every=0.05)
        seconds = time.monotonic() - start
        same = (down / "large.bin").read_bytes() == data
        ceiling = 62.0 * 1024 * 100
        print("file: %d bytes in %.2f s, byte-identical: %s" % (SIZE, seconds, same))
        print("throughput: %.2f MiB/s, %.2f of the protocol ceiling of %.2f MiB/s "
              "(62 chunks of 1024 bytes per 10 ms pass)" % (SIZE / seconds / (1 << 20), SIZE / seconds / ceiling,
                                                           ceiling / (1 << 20)))
    finally:
        a.stop()
        b.stop()
        web.stop()
        central.terminate()
        central.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 1 if tc.FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
