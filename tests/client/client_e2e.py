#!/usr/bin/env python3
"""End-to-end checks of the client's start and its single instance, under Wine.

Runs Pindo.exe from a fresh install folder with the probe tool watching:
the word filter missing, a second instance, the main window's geometry, the
close box hiding the window, and the way from the version file through the login
dialog to an accepted login with the central double.
"""
import argparse
import json
import os
import pathlib
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "doubles"))
from http_double import HttpDouble  # noqa: E402

FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        FAILURES.append(what)


class Wine:
    def __init__(self, source, probe):
        self.run = os.path.join(source, "script", "wine-run")
        self.probe = probe

    def start(self, exe, *args, cwd=None, env=None):
        full = dict(os.environ)
        for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            full.pop(name, None)
        full.update(env or {})
        return subprocess.Popen([self.run, exe, *args], cwd=cwd, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, env=full)

    def call(self, *args, timeout=60):
        p = subprocess.run([self.run, self.probe, *args], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, timeout=timeout)
        return p.returncode, p.stdout.decode("utf-8", "replace")


def win_path(p):
    return "Z:" + str(p).replace("/", "\\")


def read_boxes(log):
    if not log.exists():
        return []
    return [tuple(l.split("\t", 1)) for l in log.read_text(encoding="utf-8").splitlines() if l]


def stop(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def case_missing_filter(wine, pindo, work):
    install = work / "nofilter"
    install.mkdir()
    shutil.copy(pindo, install / "Pindo.exe")
    settings = bytes((i * 7) & 0xFF for i in range(1188))
    (install / "Pindo.dat").write_bytes(settings)
    log = work / "nofilter.log"
    watcher = wine.start(wine.probe, "boxes", win_path(log), "40")
    time.sleep(1.5)
    client = wine.start("Pindo.exe", cwd=install)
    try:
        code = client.wait(timeout=40)
    except subprocess.TimeoutExpired:
        code = None
    stop(client)
    time.sleep(0.5)
    stop(watcher)
    boxes = read_boxes(log)
    check(code == 0, "without Pindos.dat the client ends (exit %r)" % code)
    check(boxes == [("에러", "Pindos.dat파일이 없습니다. 재설치를 하세요")],
          "without Pindos.dat only the word filter's message shows: %r" % boxes)
    check((install / "Pindo.dat").read_bytes() == settings, "Pindo.dat is byte-identical afterwards")


def case_running(wine, pindo, source, work):
    install = work / "running"
    install.mkdir()
    shutil.copy(pindo, install / "Pindo.exe")
    subprocess.run([sys.executable, os.path.join(source, "tools", "make_word_filter.py"),
                    os.path.join(source, "tests", "data", "words.txt"), str(install / "Pindos.dat")], check=True)
    # The version file names this version: the client waits in the login dialog.
    web = HttpDouble({"/download/pindo.ini": {"body": "1014\r\n127.0.0.1\r\nhttp://127.0.0.1/Pindo.zip"}})
    portal = {"PINDO_PORTAL_URL": "http://127.0.0.1:%d/" % web.start()}
    first = wine.start("Pindo.exe", cwd=install, env=portal)
    try:
        code, _ = wine.call("wait-window", "DrovaskShare", "30")
        check(code == 0, "the main window of class DrovaskShare appears")

        for _ in range(50):  # the window exists before it is shown
            code, out = wine.call("geometry", "DrovaskShare")
            if "visible 1" in out:
                break
            time.sleep(0.2)
        values = {l.split()[0]: [int(v) for v in l.split()[1:]] for l in out.splitlines() if l.strip()}
        dx, dy, cap, fx, fy, menu = values["metrics"]
        left, top, width, height = values["window"]
        check([width, height] == [810 + 2 * dx, 600 + cap + 2 * dy],
              "outer size is 810x600 plus caption and dialog frames: %r" % values["window"])
        check([left, top] == [fx // 2 - 405, fy // 2 - 300],
              "an 810x600 rectangle is centred on the full-screen area: %r" % values["window"])
        check(values["visible"] == [1], "the main window is shown")

        log = work / "second.log"
        watcher = wine.start(wine.probe, "boxes", win_path(log), "30")
        time.sleep(1.5)
        second = wine.start("Pindo.exe", cwd=install, env=portal)
        try:
            code = second.wait(timeout=30)
        except subprocess.TimeoutExpired:
            code = None
        stop(second)
        time.sleep(0.5)
        stop(watcher)
        check(code == 0, "a second instance ends with exit code 0 (%r)" % code)
        check(read_boxes(log) == [("경고", "Pindo프로그램이 이미 실행 중입니다")],
              "a second instance shows the warning: %r" % read_boxes(log))
        check(first.poll() is None, "the first instance runs on")

        code, _ = wine.call("close", "DrovaskShare")
        time.sleep(0.5)
        code, out = wine.call("geometry", "DrovaskShare")
        check(code == 0 and "visible 0" in out, "the close box hides the window without ending the client")
        check(first.poll() is None, "the client still runs after the close box")
    finally:
        stop(first)
        web.stop()


DEMO_CENTRAL = ("--mode", "paged", "--users", "demo:pindo123")


def start_central(source, log, options=DEMO_CENTRAL):
    """The central double on a loopback address of its own, at the fixed port 9900
    (the client always connects there), so that parallel runs do not meet."""
    for _ in range(20):
        host = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(1, 254), random.randint(1, 254))
        probe = socket.socket()
        try:
            probe.bind((host, 9900))
        except OSError:
            continue
        finally:
            probe.close()
        p = subprocess.Popen([sys.executable, os.path.join(source, "tests", "doubles", "central.py"), "--host", host,
                              "--port", "9900", *options, "--log", str(log)],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if p.stdout.readline().startswith("central: listening"):
            return host, p
        p.wait()
    raise SystemExit("no loopback address for the central double")


def read_log(log):
    """The double's JSON lines so far; a line still being written is left out."""
    if not log.exists():
        return []
    out = []
    for line in log.read_text(encoding="utf-8").splitlines():
        try:
            out.append(json.loads(line))
        except ValueError:
            pass
    return out


def case_login(wine, pindo, source, work):
    install = work / "login"
    install.mkdir()
    shutil.copy(pindo, install / "Pindo.exe")
    subprocess.run([sys.executable, os.path.join(source, "tools", "make_word_filter.py"),
                    os.path.join(source, "tests", "data", "words.txt"), str(install / "Pindos.dat")], check=True)
    log = work / "central.log"
    host, central = start_central(source, log)
    web = HttpDouble({"/download/pindo.ini": {"body": "1014\r\n%s\r\nhttp://127.0.0.1/Pindo.zip" % host}})
    port = web.start()
    boxes_log = work / "login-boxes.log"
    watcher = wine.start(wine.probe, "boxes", win_path(boxes_log), "45")
    client = wine.start("Pindo.exe", cwd=install, env={"PINDO_PORTAL_URL": "http://127.0.0.1:%d/" % port})
    try:
        code, out = wine.call("login", "demo", "pindo123", "40")
        check(code == 0, "the login dialog opens after the version check")
        check("connecting-visible 0" in out, "the connecting notice is closed when the login dialog shows: %r" % out)
        check(web.requests == ["/download/pindo.ini"], "the version file is fetched once: %r" % web.requests)
        records = []
        for _ in range(200):
            records = read_log(log)
            if any(r.get("event") == "server-list-complete" for r in records):
                break
            time.sleep(0.1)
        logins = [r for r in records if r.get("event") == "login"]
        check(len(logins) == 1 and logins[0]["ok"], "the login stream is sound: %r" % logins)
        if logins:
            check(logins[0]["id"] == "demo" and logins[0]["password_ok"] is True,
                  "id and password arrive whole: %r" % logins[0])
            check(logins[0]["version"] == 1014, "the login carries version 1014")
            check(logins[0]["listen_port"] >= 7824, "the login carries the listening port")
        requests = [r for r in records if r.get("event") == "server-list-request"]
        check(len(requests) == 3 and all(r["ok"] for r in requests),
              "the server list is fetched page by page over three partitions: %r" % requests)
        check(any(r.get("event") == "server-list-complete" for r in records), "the server list is complete")
        check(client.poll() is None, "the client runs on, online")
    finally:
        stop(client)
        time.sleep(0.5)
        stop(watcher)
        web.stop()
        central.terminate()
        central.wait()
    check(read_boxes(boxes_log) == [], "no message box on the way: %r" % read_boxes(boxes_log))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pindo", required=True)
    ap.add_argument("--probe", required=True)
    ap.add_argument("--source", required=True)
    args = ap.parse_args()
    wine = Wine(args.source, args.probe)
    work = pathlib.Path(tempfile.mkdtemp(prefix="pindo-e2e-"))
    try:
        case_missing_filter(wine, args.pindo, work)
        case_running(wine, args.pindo, args.source, work)
        case_login(wine, args.pindo, args.source, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
