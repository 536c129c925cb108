#!/usr/bin/env python3
"""Pictures of the client's main states, each checked for what the user must see.

Started by script/screens with the build folder and the folder for the pictures. It
starts the doubles, the demo peer and the client as script/run does (both clients
with their control door), drives the client from state to state and saves one PNG
of the screen per state:

  01-login             the login dialog
  02-tour-balloon      after the login, with the search help's balloon
  02a-balloon-over-another-window   the same with another program's window in front
  02b-balloon-after-activation   the same once the main window came back
  02c-balloon-click    after a click of the mouse on the balloon, where it covers
                       the 서버리스트 tab
  03-search            a search's results, with their count
  04-browse            the demo peer's browse tab
  05-downloads         the download list, one download finished and one held
  06-servers           the server list, with the tour's first balloon
  07-settings          the settings page, with the tour's second balloon
  08-tour-2 .. 13-tour-6   each later step of the tour, moved on as the user does
                       (clicks of the mouse, a category chosen in its dropped list)
  10-category-list, 10b-limit-list   the two drop-down lists of the settings page
  14-updater           the updater's download dialog

Each picture is checked (checks.py): no key-colour pixel in the window, the caption
buttons drawn as glyphs, every balloon drawn on top of every window, a click on a
balloon hiding it and reaching the tab under it, the count drawn, drop-down items
apart, the first download row's bar and the cells beside it, the labels of the main
window and of the login dialog within their controls as they draw them, the
updater's banner across its dialog. Mouse clicks are sent as the mouse sends them (XTEST, mouse.py).
Every wait polls for a state.
"""
import argparse
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import threading
import time

here = os.path.dirname(os.path.abspath(__file__))
source = os.path.abspath(os.path.join(here, "..", ".."))
sys.path.insert(0, os.path.join(source, "tests", "doubles"))
sys.path.insert(0, here)
from http_double import HttpDouble  # noqa: E402
import checks  # noqa: E402
import mouse  # noqa: E402

DEMO = ("demo", "pindo123")
PEER = ("peer", "peer1234")
CENTRAL_PORT = 9900  # the version file names the central server's host only


def central_host():
    """A loopback address of its own whose port 9900 is free, so that runs side by side
    do not meet at one central double."""
    for _ in range(50):
        host = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(1, 254), random.randint(1, 254))
        with socket.socket() as s:
            try:
                s.bind((host, CENTRAL_PORT))
                return host
            except OSError:
                continue
    raise SystemExit("screens: no loopback address with port %d free" % CENTRAL_PORT)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, test, seconds):
    end = time.monotonic() + seconds
    while True:
        value = test()
        if value:
            return value
        if time.monotonic() > end:
            raise SystemExit("screens: timed out waiting for %s" % what)
        time.sleep(0.1)


class Stall:
    """A forwarder that passes `limit` bytes from the target and then holds the
    connection open without passing more: a download that stays running."""

    def __init__(self, target_port, limit):
        self.target_port, self.limit = target_port, limit
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        self.held = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            target = socket.create_connection(("127.0.0.1", self.target_port))
            self.held += [client, target]
            threading.Thread(target=self._pipe, args=(client, target, None), daemon=True).start()
            threading.Thread(target=self._pipe, args=(target, client, self.limit), daemon=True).start()

    @staticmethod
    def _pipe(src, dst, limit):
        passed = 0
        while True:
            try:
                data = src.recv(65536)
            except OSError:
                return
            if not data:
                return
            if limit is not None:
                data = data[:max(0, limit - passed)]
                passed += len(data)
            if data:
                try:
                    dst.sendall(data)
                except OSError:
                    return
            if limit is not None and passed >= limit:
                return  # hold: nothing more passes, nothing is closed


class Run:
    def __init__(self, build, out):
        self.build, self.out = build, out
        self.work = os.path.join(build, "screens")
        self.procs = []
        self.prefixes = []
        self.env = dict(os.environ)
        self.problems = []
        self.started = time.monotonic()

    # ---- processes ----
    def spawn(self, args, log, **kw):
        p = subprocess.Popen(args, stdout=open(os.path.join(self.work, log), "wb"), stderr=subprocess.STDOUT, **kw)
        self.procs.append(p)
        return p

    def wine(self, prefix, args, cwd, extra, log):
        """Starts a program under Wine in its prefix, its output into the log."""
        env = dict(self.env, PINDO_TEST_PREFIX=prefix, **extra)
        return self.spawn([os.path.join(source, "script", "wine-run")] + args, log, cwd=cwd, env=env)

    def probe(self, prefix, *args):
        # Its output through a file: programs that Wine starts on the way may hold a pipe.
        out = os.path.join(self.work, "probe.out")
        with open(out, "wb") as f:
            env = dict(self.env, PINDO_TEST_PREFIX=prefix)
            code = subprocess.call([os.path.join(source, "script", "wine-run"), self.exe("tests/pindo_probe.exe")]
                                   + list(args), stdout=f, stderr=subprocess.DEVNULL, env=env, cwd=self.work,
                                   timeout=150)
        with open(out, "rb") as f:
            return code, f.read().decode("utf-8", "replace")

    def exe(self, name):
        return os.path.join(self.build, "win", name)

    def door(self, port, command, wait=30):
        end = time.monotonic() + wait
        while True:
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=60) as s:
                    s.sendall((command + "\n").encode("utf-8"))
                    answer = b""
                    while not answer.endswith(b"\n"):
                        data = s.recv(65536)
                        if not data:
                            break
                        answer += data
                    return answer.decode("utf-8", "replace").strip()
            except OSError:
                if time.monotonic() > end:
                    raise SystemExit("screens: no door on port %d" % port)
                time.sleep(0.2)

    def state(self, port):
        return json.loads(self.door(port, "state"))

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
        for prefix in self.prefixes:
            subprocess.run(["wineserver", "-k"], env=dict(self.env, WINEPREFIX=prefix), capture_output=True)
        for p in self.procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass

    # ---- pictures ----
    def picture(self, name):
        path = os.path.join(self.out, name + ".png")
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, capture_output=True)
        return checks.Picture(path)

    def check(self, name, problems):
        for p in problems:
            self.problems.append("%s: %s" % (name, p))
        print("screens: %-16s %4.0f s  %s" % (name, time.monotonic() - self.started,
                                              "ok" if not problems else "; ".join(problems)), flush=True)

    def looks(self, port, which=""):
        answer = self.door(port, ("looks " + which).strip())
        if answer.startswith("error"):
            raise SystemExit("screens: " + answer)
        return json.loads(answer)

    def labels(self, port, which=""):
        answer = self.door(port, ("labels " + which).strip())
        return [] if answer == "ok" else [answer]

    def click(self, x, y):
        mouse.click(self.env["DISPLAY"], x, y)

    def tour_picture(self, port, name, step):
        """A picture of the tour at its step, the help balloon on top of everything."""
        end = time.monotonic() + 3
        while time.monotonic() < end and self.state(port)["tourStep"] != step:
            time.sleep(0.1)
        self.settle(port)
        looks = self.looks(port)
        pic = self.picture(name)
        at = self.state(port)["tourStep"]
        self.check(name, ([] if at == step else ["the tour at step %d, not %d" % (at, step)])
                   + pic.balloon_top_problems(looks["balloonInk"]))
        return pic

    def click_beside_balloons(self, prefix, port):
        """A click of the mouse on a bare part of the settings page, beside every balloon."""
        looks = self.looks(port)
        l, t, r, b = looks["page"]
        for x, y in ((l + 60, t + 410), (l + 300, t + 420), (l + 60, t + 300)):
            if not any(bl <= x < br and bt <= y < bb for bl, bt, br, bb in looks["balloons"]):
                self.click(x, y)
                return
        raise SystemExit("screens: no bare place to click beside the balloons")

    # ---- the run ----
    def main(self):
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        os.makedirs(self.out, exist_ok=True)
        self.start_display()
        install, web = os.path.join(self.work, "install"), os.path.join(self.work, "web")
        peer_dir, sample = os.path.join(self.work, "peer"), os.path.join(self.work, "sample")
        downloads = os.path.join(self.work, "downloads")
        for d in (install, web, peer_dir, downloads, os.path.join(sample, "music"), os.path.join(sample, "docs")):
            os.makedirs(d, exist_ok=True)
        words = os.path.join(self.work, "Pindos.dat")
        subprocess.run([sys.executable, os.path.join(source, "tools", "make_word_filter.py"),
                        os.path.join(source, "tests", "data", "words.txt"), words], check=True)
        driven = self.exe("tests/PindoDriven.exe")
        for d in (install, peer_dir):
            shutil.copy(driven, os.path.join(d, "Pindo.exe"))
            shutil.copy(words, d)
        make_sample(sample)

        self.http = HttpDouble({})
        http_port = self.http.start()
        update = bytes(random.Random(7).getrandbits(8) for _ in range(400000))
        host = central_host()
        self.http_routes(http_port, update, host)
        self.spawn([sys.executable, os.path.join(source, "tests", "doubles", "central.py"), "--host", host,
                    "--port", str(CENTRAL_PORT),
                    "--mode", "paged", "--users", "%s:%s,%s:%s" % (DEMO + PEER), "--reachability", "test",
                    "--network", "--log", os.path.join(self.work, "central.jsonl")], "central.log")
        self.env["PINDO_PORTAL_URL"] = "http://127.0.0.1:%d/" % http_port

        client_prefix, peer_prefix = os.path.join(self.work, "wineprefix"), os.path.join(self.work, "wineprefix-peer")
        self.prefixes = [client_prefix, peer_prefix]
        peer_door, client_door = free_port(), free_port()

        # The demo peer: logged in, sharing the sample folder, serving.
        self.wine(peer_prefix, ["Pindo.exe"], peer_dir, {"PINDO_DRIVER_PORT": str(peer_door)}, "peer.log")
        code, _ = self.probe(peer_prefix, "login", PEER[0], PEER[1], "60")
        if code:
            raise SystemExit("screens: the demo peer showed no login dialog")
        wait_for("the demo peer's login", lambda: self.state(peer_door)["loggedIn"] == 1, 60)
        self.door(peer_door, "share Z:" + sample.replace("/", "\\"))
        self.door(peer_door, "serve")
        wait_for("the demo peer's server", lambda: self.state(peer_door)["notServing"] == 0, 60)
        # Off the screen, so that the pictures and the clicks of the mouse meet only the client.
        self.door(peer_door, "away")
        print("screens: the demo peer serves, %.0f s" % (time.monotonic() - self.started), flush=True)

        # The client, from its login dialog on.
        self.wine(client_prefix, ["Pindo.exe"], install, {"PINDO_DRIVER_PORT": str(client_door)}, "client.log")
        code, _ = self.probe(client_prefix, "dialog", "로그인", "60")
        if code:
            raise SystemExit("screens: no login dialog")
        self.settle(client_door)
        pic = self.picture("01-login")
        dialog = self.looks(client_door, "dialog")
        self.check("01-login", pic.caption_problems(dialog["buttons"], ["close"]) + pic.key_colour_problems(dialog["window"])
                   + self.labels(client_door, "dialog"))

        self.probe(client_prefix, "login", DEMO[0], DEMO[1], "30")
        wait_for("the login", lambda: self.state(client_door)["loggedIn"] == 1, 60)
        wait_for("the tour's balloon", lambda: "tooltips_class32" in self.probe(client_prefix, "windows")[1], 20)
        main = self.looks(client_door)
        self.settle(client_door)
        pic = self.picture("02-tour-balloon")
        self.check("02-tour-balloon", pic.caption_problems(main["buttons"], ["close", "min"])
                   + pic.balloon_top_problems(main["balloonInk"])
                   + pic.key_colour_problems(main["window"]) + self.labels(client_door))
        # Another program's window in front and the main window back: the balloon
        # stays on top.
        w = main["window"]
        shown = pic
        cover = self.wine(client_prefix, [self.exe("tests/pindo_probe.exe"), "cover", str(w[0]), str(w[1]),
                                          str(w[2] - w[0]), str(w[3] - w[1]), "3"], self.work, {}, "cover.log")
        wait_for("the covering window", lambda: "\tcover\t" in self.probe(client_prefix, "windows")[1], 20)
        # The balloon comes back on top of the other program's window in front (once
        # that window has taken the front, which it does on its own time).
        for attempt in range(4):
            time.sleep(0.3)
            covered = self.looks(client_door)
            pic = self.picture("02a-balloon-over-another-window")
            problems = pic.balloon_top_problems(covered["balloonInk"])
            if not problems:
                break
        self.check("02a-over-another", problems)
        self.door(client_door, "reactivate")
        cover.wait(timeout=30)
        self.settle(client_door)
        again = self.looks(client_door)
        pic = self.picture("02b-balloon-after-activation")
        self.check("02b-reactivated", pic.same_balloons_problems(again["balloons"], shown))

        # A click of the mouse on the balloon where it covers the 서버리스트 tab: the
        # balloon goes and the tab is chosen.
        point = covered_point(again["tabs"][1], again["balloons"])
        if not point:
            raise SystemExit("screens: the search help covers no part of the 서버리스트 tab")
        self.click(*point)
        end = time.monotonic() + 3
        while time.monotonic() < end and self.state(client_door)["tab"] != 1:
            time.sleep(0.1)
        self.settle(client_door)
        after = self.looks(client_door)
        pic = self.picture("02c-balloon-click")
        tab = self.state(client_door)["tab"]
        self.check("02c-balloon-click", ([] if tab == 1 else ["the click on the balloon left tab %d chosen" % tab])
                   + (["the balloon stayed after a click on it"] if after["balloons"] else []))
        self.door(client_door, "reactivate")
        self.settle(client_door, "tab 0")

        answer = self.door(client_door, "search sample")
        if not answer.startswith("slot "):
            raise SystemExit("screens: search: " + answer)
        slot = int(answer.split()[1])
        wait_for("the search's results", lambda: self.slot(client_door, slot, lambda s: s["resultRows"] > 0
                                                           and not self.state(client_door)["searching"]), 60)
        self.settle(client_door)
        pic = self.picture("03-search")
        looks = self.looks(client_door)
        self.check("03-search", pic.key_colour_problems(main["window"]) + self.labels(client_door)
                   + pic.count_problems(looks.get("count"), looks.get("countText", "")))

        answer = self.door(client_door, "browse " + PEER[0])
        if not answer.startswith("slot "):
            raise SystemExit("screens: browse: " + answer)
        browse = int(answer.split()[1])
        wait_for("the browse", lambda: self.slot(client_door, browse, lambda s: s["browseState"] == 1
                                                 and s["treeItems"] > 0 and s["records"]), 60)
        self.settle(client_door)
        pic = self.picture("04-browse")
        self.check("04-browse", pic.key_colour_problems(main["window"]) + self.labels(client_door))

        # One download that finishes, first in the list, and one held part way.
        records = self.slot(client_door, browse, lambda s: s["records"])["records"]
        big = next(i for i, r in enumerate(records) if r["name"].startswith("sample-track-3"))
        small = next(i for i, r in enumerate(records) if r["name"].startswith("sample-notes"))
        stall = Stall(records[big]["port"], 600000)
        self.door(client_door, "downloads Z:" + downloads.replace("/", "\\"))
        # A later download from the same owner waits for the one before it: the held
        # one goes second.
        for index, port in ((small, 0), (big, stall.port)):
            answer = self.door(client_door, "download %d %d %d" % (browse, index, port))
            if not answer.startswith("record "):
                raise SystemExit("screens: download: " + answer)
        self.door(client_door, "tab 3")

        def both():
            d = self.state(client_door)["downloads"]
            return (any(x["state"] == 5 for x in d) and
                    any(x["state"] == 4 and x["received"] >= 500000 for x in d))
        wait_for("a finished and a running download", both, 60)
        # The held one gets nothing more: past a second its row still agrees with its bar.
        time.sleep(1.5)
        self.settle(client_door, "tab 3")
        main = self.looks(client_door)
        pic = self.picture("05-downloads")
        self.check("05-downloads", pic.bar_problems(main.get("bar"), main.get("percent", 0))
                   + row_problems(main.get("rows", []), self.state(client_door)["downloads"])
                   + pic.key_colour_problems(main["window"]) + self.labels(client_door))

        self.settle(client_door, "tab 1")
        pic = self.picture("06-servers")
        self.check("06-servers", pic.key_colour_problems(main["window"]) + self.labels(client_door))
        # The tour, from its first step: the search above moved it on from the search help.
        self.door(client_door, "tour 0")
        self.tour_picture(client_door, "07-tour-0", 0)
        self.settle(client_door, "tab 2")
        pic = self.tour_picture(client_door, "07-settings", 1)
        self.problems += ["07-settings: " + p for p in self.labels(client_door)]
        # Share folder 1 set through its button moves it on.
        self.door(client_door, "tour 2")
        self.tour_picture(client_door, "08-tour-2", 2)
        self.click_beside_balloons(client_prefix, client_door)
        self.tour_picture(client_door, "09-tour-3", 3)
        category = json.loads(self.door(client_door, "drop 1171"))
        pic = self.picture("10-category-list")
        self.check("10-category-list", pic.list_problems(category["items"]))
        # A category chosen in the dropped list with the mouse moves the tour on.
        l, t, r, b = category["list"]
        self.click((l + r) // 2, t + category["itemHeight"] * 2 + category["itemHeight"] // 2)
        self.tour_picture(client_door, "11-tour-4", 4)
        dropped = json.loads(self.door(client_door, "drop 1161"))
        pic = self.picture("10b-limit-list")
        self.check("10b-limit-list", pic.list_problems(dropped["items"]))
        self.door(client_door, "undrop 1161")
        self.click_beside_balloons(client_prefix, client_door)
        self.tour_picture(client_door, "12-tour-5", 5)
        self.click_beside_balloons(client_prefix, client_door)
        self.tour_picture(client_door, "13-tour-6", 6)

        # The updater, started as the client starts it, downloading slowly.
        updater = os.path.join(self.work, "update")
        os.makedirs(updater, exist_ok=True)
        shutil.copy(self.exe("updater/PDUpdate.exe"), updater)
        url = "http://127.0.0.1:%d/update/package.zip" % http_port
        params = "%03d%s%03d%s" % (len(url), url, 4, "1015")
        self.probe(client_prefix, "start", "Z:" + os.path.join(updater, "PDUpdate.exe").replace("/", "\\"), params)
        code, out = self.probe(client_prefix, "dialog", "Pindo 인스톨 마법사", "30")
        if code:
            raise SystemExit("screens: no download dialog of the updater")
        client = [int(v) for v in out.split()[1:5]]
        pic = self.picture("14-updater")
        self.check("14-updater", pic.banner_problems(client))
        return 0 if not self.problems else 1

    def settle(self, port, command=None):
        """Puts a page in front, if asked, and has the whole window painted now."""
        if command:
            self.door(port, command)
        self.door(port, "paint")

    def slot(self, port, slot, test):
        """The slot's entry of the state when it passes the test, else None."""
        for s in self.state(port)["slots"]:
            if s["slot"] == slot and test(s):
                return s
        return None

    def http_routes(self, port, update, host):
        ini = "1014\r\n%s\r\nhttp://127.0.0.1:%d/download/Pindo.zip\r\n" % (host, port)
        self.http.routes["/download/pindo.ini"] = {"body": ini}
        self.http.routes["/update/package.zip"] = {"body": update, "chunk": 2048, "delay": 0.25}

    def start_display(self):
        """A display of this run's own: Xvfb picks a free number itself and names it
        (-displayfd), so that two runs at once never share a display (and its mouse)."""
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(write,))
        os.close(write)
        self.procs.append(xvfb)
        number = b""
        end = time.monotonic() + 10
        while not number.endswith(b"\n") and time.monotonic() < end:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip().isdigit():
            raise SystemExit("screens: no display of its own")
        n = int(number)
        self.env["DISPLAY"] = ":%d" % n
        wait_for("the display", lambda: os.path.exists("/tmp/.X11-unix/X%d" % n), 10)


def covered_point(rect, balloons):
    """A point of the rectangle that a balloon covers, nearest its middle."""
    l, t, r, b = rect
    for dy in range(0, (b - t) // 2 + 1):
        for dx in range(0, (r - l) // 2 + 1):
            for x, y in (((l + r) // 2 + dx, (t + b) // 2 + dy), ((l + r) // 2 - dx, (t + b) // 2 - dy)):
                if l <= x < r and t <= y < b and any(bl + 4 <= x < br - 4 and bt + 4 <= y < bb - 4
                                                      for bl, bt, br, bb in balloons):
                    return x, y
    return None


def thousands(n):
    return "{:,}".format(n)


def row_problems(rows, downloads):
    """The cells of each download row agree with its record, as the bar beside them does."""
    records = {d["index"]: d for d in downloads}
    problems = []
    for row in rows:
        d = records.get(row["record"])
        if not d:
            continue
        cells = row["cells"]
        percent = d["received"] * 100 // d["size"] if d["size"] else 0
        if cells[3] != thousands(d["received"]) or cells[5] != "%d%%" % percent:
            problems.append("row of %s shows %s, %s; its record holds %s, %d%%"
                            % (d["name"], cells[3], cells[5], thousands(d["received"]), percent))
    return problems


def make_sample(root):
    files = {"docs/pindo-sample-readme.txt": "Pindo demo peer: sample files for searching and downloading.\r\n" * 40,
             "docs/sample-notes.txt": "notes " * 3000}
    for name, text in files.items():
        with open(os.path.join(root, name), "w") as f:
            f.write(text)
    for n, size in ((1, 180000), (2, 420000), (3, 1500000)):
        with open(os.path.join(root, "music", "sample-track-%d.mp3" % n), "wb") as f:
            f.write(bytes((i * 31 + n) % 256 for i in range(size)))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    run = Run(os.path.abspath(args.build), os.path.abspath(args.out))
    started = time.monotonic()
    try:
        status = run.main()
    finally:
        run.stop()
        if hasattr(run, "http"):
            run.http.stop()
    for p in run.problems:
        print("screens: FAILED " + p, file=sys.stderr)
    print("screens: %d pictures in %s, %.0f s" % (len(os.listdir(run.out)), run.out, time.monotonic() - started))
    return status


if __name__ == "__main__":
    sys.exit(main())
