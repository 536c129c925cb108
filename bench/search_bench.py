#!/usr/bin/env python3
"""Runs the search benchmark under Wine against the peer double.

  bench/search_bench.py [build folder]   (default: build/win)
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "win")
    exe = os.path.join(build, "bench", "search_bench_win.exe")
    with tempfile.TemporaryDirectory(prefix="pindo-search-bench-") as tmp:
        port_file = os.path.join(tmp, "port")
        double = subprocess.Popen([sys.executable, os.path.join(SOURCE, "tests", "doubles", "peer_double.py"),
                                   "--port-file", port_file], stdout=subprocess.DEVNULL)
        try:
            for _ in range(200):
                if os.path.exists(port_file) and open(port_file).read().strip():
                    break
                time.sleep(0.05)
            env = dict(os.environ, PEER_DOUBLE_CONTROL=open(port_file).read().strip(),
                       PINDO_TEST_PREFIX=os.environ.get("PINDO_TEST_PREFIX", os.path.join(build, "wineprefix")))
            return subprocess.call([os.path.join(SOURCE, "script", "wine-run"), exe], env=env)
        finally:
            double.kill()
            double.wait()


if __name__ == "__main__":
    sys.exit(main())
