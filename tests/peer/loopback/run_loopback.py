#!/usr/bin/env python3
"""Starts the peer double, runs the Windows test executable under Wine with the
double's control port in PEER_DOUBLE_CONTROL, stops the double, returns the
executable's exit status.  Usage: run_loopback.py WINE_RUN EXE [ARGS...]"""
import os
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
double_py = os.path.join(here, "..", "..", "doubles", "peer_double.py")


def main():
    wine_run, exe, rest = sys.argv[1], sys.argv[2], sys.argv[3:]
    with tempfile.TemporaryDirectory() as tmp:
        port_file = os.path.join(tmp, "port")
        double = subprocess.Popen([sys.executable, double_py, "--port-file", port_file], stdout=subprocess.DEVNULL)
        try:
            for _ in range(100):
                if os.path.exists(port_file) and open(port_file).read().strip():
                    break
                time.sleep(0.05)
            else:
                print("peer double did not start", file=sys.stderr)
                return 1
            env = dict(os.environ, PEER_DOUBLE_CONTROL=open(port_file).read().strip())
            return subprocess.call([wine_run, exe] + rest, env=env)
        finally:
            double.kill()
            double.wait()


if __name__ == "__main__":
    sys.exit(main())
