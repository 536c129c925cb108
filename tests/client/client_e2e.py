#!/usr/bin/env python3
"""End-to-end checks of the client's start and its single instance, under Wine.

Runs Pindo.exe from a fresh install folder with the probe tool watching:
the word filter missing, a second instance, the main window's geometry, and the
close box hiding the window.
"""
import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

FAILURES = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        FAILURES.append(what)


class Wine:
    def __init__(self, source, probe):
        self.run = os.path.join(source, "script", "wine-run")
        self.probe = probe

    def start(self, exe, *args, cwd=None):
        return subprocess.Popen([self.run, exe, *args], cwd=cwd, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)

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
    first = wine.start("Pindo.exe", cwd=install)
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
        second = wine.start("Pindo.exe", cwd=install)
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
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print("%d check(s) failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
