#!/usr/bin/env python3
"""Runs a Windows test executable under Wine against the peer double, whose control
port it names to the tests in PEER_DOUBLE_CONTROL.

  with_peer_double.py <test.exe> [gtest arguments...]
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("PINDO_SOURCE") or os.path.normpath(os.path.join(HERE, "..", ".."))
DOUBLE = os.path.join(SOURCE, "tests", "doubles", "peer_double.py")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="pindo-peer-") as tmp:
        port_file = os.path.join(tmp, "port")
        double = subprocess.Popen([sys.executable, DOUBLE, "--port-file", port_file], stdout=subprocess.DEVNULL)
        try:
            for _ in range(200):
                if os.path.exists(port_file) and open(port_file).read().strip():
                    break
                time.sleep(0.05)
            else:
                sys.exit("with_peer_double: the double did not start")
            env = dict(os.environ, PEER_DOUBLE_CONTROL=open(port_file).read().strip())
            return subprocess.call([os.path.join(SOURCE, "script", "wine-run")] + sys.argv[1:], env=env)
        finally:
            double.kill()
            double.wait()


if __name__ == "__main__":
    sys.exit(main())
