#!/usr/bin/env python3
"""The lists survive a killed client, under Wine: one client (with its control door)
against the central double and two personal servers of the peer double. One file
arrives whole from the first server; another, whose partial file already holds 500
bytes, is queued from the second, which holds the request. Once the settings file
on disk shows both, the client's process is killed (no exit runs), started again and
logged in: the queued file comes back stopped with its partial file's count and
resumes from it, the finished one neither comes back stopped nor asks again.
"""
import argparse
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "doubles"))
sys.path.insert(0, HERE)
import client_e2e  # noqa: E402
import two_clients  # noqa: E402
from client_e2e import win_path  # noqa: E402
from http_double import HttpDouble  # noqa: E402
from peer_double import PeerDoubleProcess  # noqa: E402
from two_clients import Client, check, wait_for  # noqa: E402

# The stored layout of the settings file, as the file format gives it.
HEAD, FULL, RECORD, RECORDS = 1188, 344508, 328, 1024
DS_CONNECTING, DS_STOPPED, DS_COMPLETE = 1, 3, 5


def stored_downloads(path):
    """{name: (state, received)} of the records in use in the file, or None when the
    file does not hold the lists."""
    try:
        data = path.read_bytes()
    except OSError:
        return None
    if len(data) != FULL:
        return None
    out = {}
    for i in range(RECORDS):
        r = data[HEAD + i * RECORD:HEAD + (i + 1) * RECORD]
        state = struct.unpack_from("<H", r, 0)[0]
        if state:
            name = r[144:272].split(b"\0", 1)[0].decode("cp949", "replace")
            out[name] = (state, struct.unpack_from("<Q", r, 280)[0])
    return out


def run(args, work):
    peers = PeerDoubleProcess(work)
    # X answers every file request with the whole 1000-byte file; Y never answers one.
    x = int(peers.ask("serve x 0").split("=")[1])
    y = int(peers.ask("serve y 0").split("=")[1])
    peers.ask("rule x 48 160 hits=1 ownerId=peerx")
    peers.ask("rule x 49 162 byteCount=1000")
    peers.ask("rule y 48 160 hits=2 ownerId=peery")
    log = work / "central.log"
    host, central = client_e2e.start_central(args.source, log, (
        "--mode", "serve", "--users", "bob:bpass2", "--network-static", "peerx=127.0.0.1:%d,peery=127.0.0.1:%d" % (x, y)))
    web = HttpDouble({"/download/pindo.ini": {"body": "1014\r\n%s\r\nhttp://127.0.0.1/Pindo.zip" % host}})
    portal = "http://127.0.0.1:%d/" % web.start()
    b = Client("b", args.source, args.pindo, args.probe, args.prefix, work, portal, ("bob", "bpass2"))
    down = work / "down"
    down.mkdir()
    stored = b.install / "Pindo.dat"

    def search():
        answer = b.ask("search hit")
        check(answer.startswith("slot "), "a search starts: %r" % answer)
        slot = int(answer.split()[1]) if answer.startswith("slot ") else 0
        hits = wait_for("both servers' hits arrive", lambda: (lambda s: s if s and len(s["records"]) == 3 else None)(
            two_clients.slot_of(b.state(), slot)), 60)
        index = {}
        for i, r in enumerate(hits["records"] if hits else []):
            index[(r["owner"], r["name"])] = i
        return slot, index

    try:
        b.start()
        wait_for("the client is logged in", lambda: b.state()["loggedIn"] == 1)
        check(b.ask("downloads " + win_path(down)) == "ok", "the client takes its download folder")
        slot, index = search()
        check(b.ask("download %d %d" % (slot, index.get(("peerx", "hit0.bin"), 0))).startswith("record "),
              "hit0.bin is queued from the first server")
        wait_for("hit0.bin arrives", lambda: (two_clients.download_of(b.state(), "hit0.bin") or {}).get("state") ==
                 DS_COMPLETE, 60)
        check((down / "hit0.bin").exists() and (down / "hit0.bin").stat().st_size == 1000, "hit0.bin is whole")
        (down / "[Pindo-Share]-hit1.bin").write_bytes(b"p" * 500)
        check(b.ask("download %d %d" % (slot, index.get(("peery", "hit1.bin"), 0))).startswith("record "),
              "hit1.bin is queued from the second server, which holds it")
        queued = two_clients.download_of(b.state(), "hit1.bin") or {}
        check(queued.get("received") == 500, "the queued record counts its partial file: %r" % queued)

        # The file on disk, as a kill finds it: both rows, each as it is.
        want = {"hit0.bin": (DS_COMPLETE, 1000), "hit1.bin": (DS_CONNECTING, 500)}
        seen = wait_for("the settings file holds both rows", lambda: (lambda d: d if d == want else None)(
            stored_downloads(stored)), 15)
        check(seen == want, "the stored rows: %r" % seen)
        subprocess.run(["wineserver", "-k"], env=dict(b.env, WINEPREFIX=b.env["PINDO_TEST_PREFIX"]),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for p in b.procs:
            p.wait()
        check(stored_downloads(stored) == want, "after the kill the file holds both rows whole")

        # Started again: the lists as they were, the queued file resumes from its file.
        b.sock.close()
        b.sock, b.pending, b.procs = None, b"", []
        b.start()
        wait_for("the client is logged in again", lambda: b.state()["loggedIn"] == 1)
        st = b.state()
        rows = {d["name"]: (d["state"], d["received"]) for d in st["downloads"]}
        check(rows.get("hit1.bin") == (DS_STOPPED, 500), "hit1.bin is back stopped at its partial file's 500: %r" % rows)
        check("hit0.bin" not in rows, "the finished hit0.bin does not come back stopped: %r" % rows)
        slot, index = search()
        check(b.ask("download %d %d" % (slot, index.get(("peery", "hit1.bin"), 0))).startswith("record "),
              "hit1.bin is queued again")
        again = two_clients.download_of(b.state(), "hit1.bin") or {}
        check(again.get("received") == 500 and again.get("state") == DS_CONNECTING,
              "it resumes from the 500 bytes of its partial file: %r" % again)
        check(b.boxes() == [], "no message box: %r" % b.boxes())
    finally:
        b.stop()
        web.stop()
        central.terminate()
        central.wait()
        peers.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pindo", required=True, help="the client with its control door")
    ap.add_argument("--probe", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--prefix", required=True)
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    args = ap.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="pindo-crash-"))
    try:
        run(args, work)
    finally:
        if args.keep:
            print("work folder: %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if two_clients.FAILURES:
        print("%d check(s) failed" % len(two_clients.FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
