#!/usr/bin/env python3
"""Two clients against each other, each in a Wine prefix and install folder of its
own, with the central double in between: A logs in, shares a fixture folder and
starts its personal server; B logs in, searches, browses A's folders and downloads
A's files, once through a proxy that cuts the connection in the middle, then
resumed. The files must arrive byte-identical and renamed, the charges that the
central double receives must follow the charge rule, and A's upload records must
hold every byte sent and every unit credited.

The clients are the client with its control door (tests/client/driver_win.cpp),
driven through PINDO_DRIVER_PORT; the login dialog is filled by the probe tool.
"""
import argparse
import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "doubles"))
import client_e2e  # noqa: E402
from client_e2e import read_log, win_path  # noqa: E402
from cut_proxy import CutProxy  # noqa: E402
from http_double import HttpDouble  # noqa: E402

FAILURES = []

UNIT = 104448
SIZES = [1, 1023, 1024, 1025, 63488, 63489, 3 * UNIT + 1]
BIG = 2 * 1024 * 1024 + 77  # the file whose download is cut, in a sub-folder
CUT_AFTER = 700000

DS_STOPPED, DS_COMPLETE = 3, 5
US_COMPLETE = 5
BS_ENDED = 1


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        FAILURES.append(what)
    return cond


def pattern(size, seed):
    block = bytes((i * 13 + seed) % 251 for i in range(251 * 16))
    return (block * (size // len(block) + 1))[:size]


def final_units(size):
    units = size // UNIT + (1 if size % UNIT >= UNIT // 2 else 0)
    return max(units, 1)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_for(what, predicate, seconds=60, every=0.25):
    end = time.monotonic() + seconds
    value = None
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(every)
    check(False, "in time: " + what)
    return value


class Client:
    """One client in its own prefix and install folder, with its control door."""

    def __init__(self, name, source, exe, probe, prefix, work, portal, account):
        self.name = name
        self.source = source
        self.probe = probe
        self.account = account
        self.env = dict(os.environ)
        for var in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            self.env.pop(var, None)
        self.env["PINDO_TEST_PREFIX"] = prefix
        self.env["PINDO_PORTAL_URL"] = portal
        self.port = free_port()
        self.env["PINDO_DRIVER_PORT"] = str(self.port)
        self.install = work / ("install-" + name)
        self.install.mkdir()
        shutil.copy(exe, self.install / "Pindo.exe")
        subprocess.run([sys.executable, os.path.join(source, "tools", "make_word_filter.py"),
                        os.path.join(source, "tests", "data", "words.txt"), str(self.install / "Pindos.dat")],
                       check=True)
        self.boxes_log = work / ("boxes-" + name + ".log")
        self.wine_run = os.path.join(source, "script", "wine-run")
        self.procs = []
        self.sock = None
        self.pending = b""

    def wine(self, *args):
        p = subprocess.Popen([self.wine_run, *args], cwd=self.install, env=self.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def start(self):
        # The prefix is made by the first program; the box watcher waits for it.
        subprocess.run([self.wine_run, "cmd", "/c", "exit"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)
        self.wine(self.probe, "boxes", win_path(self.boxes_log), "500", "ok")
        self.client = self.wine("Pindo.exe")
        user, password = self.account
        code = subprocess.run([self.wine_run, self.probe, "login", user, password, "60"], env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120).returncode
        check(code == 0, "%s: the login dialog opens and is filled" % self.name)
        end = time.monotonic() + 30
        while self.sock is None and time.monotonic() < end:
            try:
                self.sock = socket.create_connection(("127.0.0.1", self.port), timeout=60)
            except OSError:
                time.sleep(0.2)
        if not self.sock:
            raise SystemExit("%s: no control door on port %d" % (self.name, self.port))

    def ask(self, line):
        self.sock.sendall((line + "\n").encode("utf-8"))
        while b"\n" not in self.pending:
            data = self.sock.recv(65536)
            if not data:
                raise SystemExit("%s: the control door closed" % self.name)
            self.pending += data
        answer, self.pending = self.pending.split(b"\n", 1)
        return answer.decode("utf-8")

    def state(self):
        return json.loads(self.ask("state"))

    def boxes(self):
        """The message boxes seen, without the resume question (the control door answers
        it; a window gone before it was read leaves an empty line)."""
        if not self.boxes_log.exists():
            return []
        lines = self.boxes_log.read_text(encoding="utf-8").splitlines()
        return [l for l in lines if l.strip() and not l.startswith("파일 덮어쓰기\t")]

    def stop(self):
        if self.sock:
            self.sock.close()
        for p in reversed(self.procs):
            if p.poll() is None:
                p.kill()
                p.wait()
        subprocess.run(["wineserver", "-k"], env=dict(self.env, WINEPREFIX=self.env["PINDO_TEST_PREFIX"]),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_central(source, log, redirect_file):
    return client_e2e.start_central(source, log, ("--mode", "serve", "--users", "alice:apass1,bob:bpass2",
                                                  "--reachability", "test", "--network", "--second", "serve",
                                                  "--redirect-file", str(redirect_file)))


def slot_of(state, slot):
    for s in state["slots"]:
        if s["slot"] == slot:
            return s
    return None


def download_of(state, name):
    found = [d for d in state["downloads"] if d["name"] == name]
    return found[-1] if found else None


def run(args, work):
    share = work / "share"
    (share / "sub").mkdir(parents=True)
    files = {}
    for size in SIZES:
        files["file%d.bin" % size] = pattern(size, size % 251)
        (share / ("file%d.bin" % size)).write_bytes(files["file%d.bin" % size])
    files["big.bin"] = pattern(BIG, 7)
    (share / "sub" / "big.bin").write_bytes(files["big.bin"])
    down = work / "down"
    down.mkdir()

    log = work / "central.log"
    redirect = work / "redirect"
    host, central = start_central(args.source, log, redirect)
    web = HttpDouble({"/download/pindo.ini": {"body": "1014\r\n%s\r\nhttp://127.0.0.1/Pindo.zip" % host}})
    portal = "http://127.0.0.1:%d/" % web.start()
    a = Client("a", args.source, args.pindo, args.probe, args.prefix + "-a", work, portal, ("alice", "apass1"))
    b = Client("b", args.source, args.pindo, args.probe, args.prefix + "-b", work, portal, ("bob", "bpass2"))
    proxy = None
    try:
        # A: logged in, sharing, serving.
        a.start()
        wait_for("A is logged in", lambda: a.state()["loggedIn"] == 1)
        check(a.ask("share " + win_path(share)) == "ok", "A takes its share folder")
        a.ask("serve")
        st = wait_for("A serves its scanned folder",
                      lambda: (lambda s: s if s["notServing"] == 0 and s["scanRunning"] == 0 and
                               s["shareFiles"] == len(files) else None)(a.state()), 60)
        infos = wait_for("A reports its server (kind 194)",
                         lambda: [r for r in read_log(log) if r.get("kind") == 194 and r.get("dir") == "in"])
        reach = [r for r in read_log(log) if r.get("event") == "reachability"]
        check(len(reach) == 1 and reach[0]["result"] == 0, "the central double reached A's port: %r" % reach)
        if infos:
            check(infos[-1]["fields"].get("files") == len(files), "kind 194 counts A's files: %r" % infos[-1])
        a_port = st["listenPort"] if st else 0

        # B: logged in, searches and finds A's files.
        b.start()
        wait_for("B is logged in", lambda: b.state()["loggedIn"] == 1)
        check(b.ask("downloads " + win_path(down)) == "ok", "B takes its download folder")
        answer = b.ask("search file")
        check(answer.startswith("slot "), "B starts a search: %r" % answer)
        search_slot = int(answer.split()[1]) if answer.startswith("slot ") else 0
        hits = wait_for("B's search collects A's hits",
                        lambda: (lambda s: s if s and len(s["records"]) == len(SIZES) else None)(
                            slot_of(b.state(), search_slot)), 60)
        if hits:
            got = sorted((r["name"], r["size"], r["owner"], r["port"]) for r in hits["records"])
            want = sorted(("file%d.bin" % n, n, "alice", a_port) for n in SIZES)
            check(got == want, "every hit names A's file, size and server: %r" % got)
            check(hits["resultRows"] == len(SIZES), "the search tab's list shows every hit: %r" % hits["resultRows"])
        wait_for("the search ends by itself", lambda: b.state()["searching"] == 0, 60)

        # B browses A's folders.
        answer = b.ask("browse alice")
        check(answer.startswith("slot "), "B opens a browse of alice: %r" % answer)
        browse_slot = int(answer.split()[1]) if answer.startswith("slot ") else 0
        tree = wait_for("B receives A's tables",
                        lambda: (lambda s: s if s and s["browseState"] == BS_ENDED else None)(
                            slot_of(b.state(), browse_slot)), 60)
        names = {}
        if tree:
            got = sorted((r["name"], r["size"]) for r in tree["records"])
            check(got == sorted((n, len(d)) for n, d in files.items()), "the browse lists every shared file: %r" % got)
            folders = [f["name"] for f in tree["folders"]]
            check("sub" in folders, "the folder tree holds the sub-folder: %r" % folders)
            check(tree["treeItems"] >= len(folders), "the browse tab's tree shows the folders: %r" % tree["treeItems"])
            by_index = {i: f for i, f in enumerate(tree["folders"])}
            big = [r for r in tree["records"] if r["name"] == "big.bin"]
            check(bool(big) and by_index.get(big[0]["folder"], {}).get("name") == "sub",
                  "big.bin lies in the sub-folder: %r" % big)
            names = {r["name"]: i for i, r in enumerate(tree["records"])}
            items = {r["name"]: r["item"] for r in tree["records"]}

        # One file from the search tab, the others from the browse tab: one at a
        # time from the same uploader, the rest waiting.
        first = "file1023.bin"
        search_index = [i for i, r in enumerate(hits["records"]) if r["name"] == first][0] if hits else 0
        check(b.ask("download %d %d" % (search_slot, search_index)).startswith("record "),
              "B queues %s from the search tab" % first)
        for size in SIZES:
            name = "file%d.bin" % size
            if name != first and name in names:
                answer = b.ask("download %d %d" % (browse_slot, names[name]))
                check(answer.startswith("record "), "B queues %s from the browse tab: %r" % (name, answer))
        done = wait_for("every file arrives",
                        lambda: (lambda s: s if all((download_of(s, "file%d.bin" % n) or {}).get("state") ==
                                                    DS_COMPLETE for n in SIZES) else None)(b.state()), 120)
        for size in SIZES:
            name = "file%d.bin" % size
            path = down / name
            check(path.exists() and path.read_bytes() == files[name], "%s arrives byte-identical" % name)
            check(not (down / ("[Pindo-Share]-" + name)).exists(), "%s is renamed from its partial name" % name)

        # The cut: the big file through a proxy that drops the connection midway.
        proxy = CutProxy("127.0.0.1", a_port, cut_after=CUT_AFTER, host="0.0.0.0")
        proxy_port = proxy.start()
        if "big.bin" in names:
            answer = b.ask("download %d %d %d" % (browse_slot, names["big.bin"], proxy_port))
            check(answer.startswith("record "), "B queues big.bin through the proxy: %r" % answer)
            stopped = wait_for("the cut stops the download",
                               lambda: (lambda d: d if d and d["state"] == DS_STOPPED else None)(
                                   download_of(b.state(), "big.bin")), 60)
            partial = down / "[Pindo-Share]-big.bin"
            held = partial.stat().st_size if partial.exists() else 0
            check(proxy.connections and proxy.connections[0]["cut"], "the proxy cut the connection")
            check(0 < held < BIG and files["big.bin"][:held] == partial.read_bytes(),
                  "the partial file holds the first %d bytes, unchanged" % held)
            if stopped:
                check(stopped["received"] == held, "the record's received count is the partial file's size")
            # Then the central server sends B to its second listener: B logs in there,
            # and the cut download is still its own record.
            redirect.write_text("bob")
            logins = wait_for("B logs in again at the second server",
                              lambda: [r for r in read_log(log) if r.get("event") == "login" and
                                       r.get("listener") == "second" and r.get("ok")], 60) or [{}]
            # The accepted login's handling asks for the server list on the new connection.
            wait_for("B's accepted login is handled", lambda: [r for r in read_log(log) if r.get("kind") == 19 and
                                                               r.get("conn") == logins[0].get("conn")], 30)
            again = b.state()
            if again:
                kept = download_of(again, "big.bin")
                check(kept is not None and kept["state"] == DS_STOPPED and kept["received"] == held and
                      kept["size"] == BIG, "the re-login keeps big.bin's record as it was: %r" % kept)
                check(not [d for d in again["downloads"] if d["state"] == DS_COMPLETE],
                      "finished downloads are dropped at the login, as at every login")
            answer = b.ask("download %d %d" % (browse_slot, names["big.bin"]))
            check(answer.startswith("record "), "B queues big.bin again: %r" % answer)
            wait_for("big.bin arrives after the resume",
                     lambda: (download_of(b.state(), "big.bin") or {}).get("state") == DS_COMPLETE, 120)
            check((down / "big.bin").exists() and (down / "big.bin").read_bytes() == files["big.bin"],
                  "big.bin arrives byte-identical after the resume")
            check(not partial.exists(), "big.bin is renamed from its partial name")

        # Charges: per file, the units the central double received follow the rule.
        time.sleep(1.0)
        records = read_log(log)
        charges = [r for r in records if r.get("event") == "charge"]
        check(all(c["uploader"] == "alice" for c in charges), "every charge names the uploader alice")
        charged = {}
        for r in records:
            if r.get("kind") == 18 and r.get("dir") == "in":
                f = r["fields"]
                charged[f.get("item")] = charged.get(f.get("item"), 0) + f.get("units", 0)
        for name, data in files.items():
            if name in names:
                check(charged.get(items[name], 0) == final_units(len(data)),
                      "%s is charged %d units in all: %r" % (name, final_units(len(data)), charged.get(items[name])))
        total = sum(final_units(len(d)) for d in files.values())

        # A's side: every upload complete with every byte sent and its credit.
        ua = wait_for("A's uploads are complete and credited",
                      lambda: (lambda s: s if len([u for u in s["uploads"] if u["state"] == US_COMPLETE]) >=
                               len(files) and sum(u["credited"] for u in s["uploads"]) >= total else None)(a.state()),
                      30)
        if ua:
            for name, data in files.items():
                ups = [u for u in ua["uploads"] if u["name"] == name and u["downloader"] == "bob"]
                check(ups and ups[-1]["state"] == US_COMPLETE and ups[-1]["sent"] == len(data),
                      "A's upload record of %s is complete with every byte sent: %r" % (name, ups))
            check(sum(u["credited"] for u in ua["uploads"]) == total,
                  "A is credited %d units in all" % total)
            check(ua["balance"] == 1000 + total, "A's balance grows by the credit: %r" % ua["balance"])
        sb = b.state()
        check(sb["balance"] == 1000 - total, "B's balance falls by the charges: %r" % sb["balance"])
        check(a.client.poll() is None and b.client.poll() is None, "both clients run on")
        check(a.boxes() == [] and b.boxes() == [], "no message box on either side: %r %r" % (a.boxes(), b.boxes()))
    finally:
        if proxy:
            proxy.stop()
        a.stop()
        b.stop()
        web.stop()
        central.terminate()
        central.wait()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pindo", required=True, help="the client with its control door")
    ap.add_argument("--probe", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--prefix", required=True, help="the two prefixes are PREFIX-a and PREFIX-b")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    args = ap.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="pindo-two-"))
    try:
        run(args, work)
    finally:
        if args.keep:
            print("work folder: %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
