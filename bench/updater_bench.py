#!/usr/bin/env python3
"""Runs the updater benchmark under Wine: a 30 MB signed package served from a
loopback HTTP double, the updater's time from its start to the client's start
beside a plain WinInet fetch of the same file, in the same run, as a ratio.

  bench/updater_bench.py [build folder] [rounds]   (default: build/win, 3)

The machine may be shared: both sides are measured in the same run, and the best
round of each is compared; figures still vary from run to run.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "doubles"))
sys.path.insert(0, os.path.join(SOURCE, "tools"))
from http_double import HttpDouble  # noqa: E402
from sign_package import sign  # noqa: E402
from wine_driver import windows_path  # noqa: E402

SIZE = 30 << 20


def make_package(path, client):
    rng = random.Random(17)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("Pindo.exe", client)
        left = SIZE - len(client)
        for index, share in enumerate((0.6, 0.3, 0.1)):
            size = int(left * share) if index < 2 else left - int(left * 0.6) - int(left * 0.3)
            z.writestr("data/part%d.bin" % index, rng.randbytes(size))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "win"))
    rounds = sys.argv[2] if len(sys.argv) > 2 else "3"
    exe = os.path.join(build, "bench", "updater_bench_win.exe")
    updater = os.path.join(build, "tests", "PDUpdate_testkey.exe")
    client = os.path.join(build, "tests", "fake_pindo.exe")
    key = os.path.join(build, "update-test-key", "private.pem")
    with tempfile.TemporaryDirectory(prefix="pindo-updater-bench-") as tmp:
        package = os.path.join(tmp, "package.zip")
        with open(client, "rb") as f:
            make_package(package, f.read())
        sign(package, key, "1015")
        print("package: %d bytes" % os.path.getsize(package), flush=True)
        double = HttpDouble({"/package.zip": {"file": package, "chunk": 65536},
                             "/package.zip.sig": {"file": package + ".sig"}})
        port = double.start()
        env = dict(os.environ,
                   PINDO_TEST_PREFIX=os.environ.get("PINDO_TEST_PREFIX", os.path.join(build, "wineprefix")),
                   PINDO_BENCH_URL="http://127.0.0.1:%d/package.zip" % port,
                   PINDO_BENCH_DIR=windows_path(tmp),
                   PINDO_UPDATER_EXE=windows_path(updater),
                   PINDO_FAKE_CLIENT_EXE=windows_path(client))
        for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(name, None)
        try:
            return subprocess.call([os.path.join(SOURCE, "script", "wine-run"), exe, rounds], env=env)
        finally:
            double.stop()
            shutil.rmtree(os.path.join(tmp, "install"), ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
