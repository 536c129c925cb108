#!/usr/bin/env python3
"""Runs the updater benchmark under Wine: a 30 MB signed package served from a
loopback HTTP double, the updater's time from its start to the client's start
beside a plain WinInet fetch of the same file, in the same run, as a ratio.

  bench/updater_bench.py [--build build/win] [--rounds 3] [--rate 8 [0 ...]]

--rate is the server's pace in MiB/s, as from a fast line (0: as fast as the
loopback goes; then the updater's fixed costs, its start under Wine, the
signature check and the unpacking, outweigh the download). Several paces are
measured one after the other in the same run.
The machine may be shared: both sides are measured in the same run, and the best
round of each is compared; figures still vary from run to run.
"""
import argparse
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
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "win"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--rate", type=float, nargs="+", default=[8.0], help="MiB/s, 0 for no pacing")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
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
        routes = {}
        for index, rate in enumerate(args.rate):
            routes["/%d/package.zip" % index] = {"file": package, "chunk": 65536, "rate": rate * 1048576}
            routes["/%d/package.zip.sig" % index] = {"file": package + ".sig"}
        double = HttpDouble(routes)
        port = double.start()
        env = dict(os.environ,
                   PINDO_TEST_PREFIX=os.environ.get("PINDO_TEST_PREFIX", os.path.join(build, "wineprefix")),
                   PINDO_BENCH_DIR=windows_path(tmp),
                   PINDO_UPDATER_EXE=windows_path(updater),
                   PINDO_FAKE_CLIENT_EXE=windows_path(client))
        for name in ("http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(name, None)
        try:
            status = 0
            for index, rate in enumerate(args.rate):
                print("served %s:" % ("at %g MiB/s" % rate if rate else "unpaced"), flush=True)
                env["PINDO_BENCH_URL"] = "http://127.0.0.1:%d/%d/package.zip" % (port, index)
                status = subprocess.call([os.path.join(SOURCE, "script", "wine-run"), exe, str(args.rounds)],
                                         env=env) or status
            return status
        finally:
            double.stop()
            shutil.rmtree(os.path.join(tmp, "install"), ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
