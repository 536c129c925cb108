#!/usr/bin/env python3
"""Runs the personal server's Windows tests under Wine against the peer double (its
control port in PEER_DOUBLE_CONTROL) and a central double that runs the reachability
test and logs what the client sends (PINDO_CENTRAL_PORT, PINDO_CENTRAL_LOG).

  with_doubles.py <test.exe> [gtest arguments...]
"""
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("PINDO_SOURCE") or os.path.normpath(os.path.join(HERE, "..", ".."))
DOUBLES = os.path.join(SOURCE, "tests", "doubles")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    with tempfile.TemporaryDirectory(prefix="pindo-server-") as tmp:
        port_file = os.path.join(tmp, "port")
        log = os.path.join(tmp, "central.log")
        peer = subprocess.Popen([sys.executable, os.path.join(DOUBLES, "peer_double.py"), "--port-file", port_file],
                                stdout=subprocess.DEVNULL)
        central = subprocess.Popen([sys.executable, os.path.join(DOUBLES, "central.py"), "--port", "0", "--mode",
                                    "serve", "--reachability", "test", "--log", log],
                                   stdout=subprocess.PIPE, text=True)
        try:
            line = central.stdout.readline()
            if not line.startswith("central: "):
                sys.exit("with_doubles: the central double did not start")
            for _ in range(200):
                if os.path.exists(port_file) and open(port_file).read().strip():
                    break
                time.sleep(0.05)
            else:
                sys.exit("with_doubles: the peer double did not start")
            env = dict(os.environ, PEER_DOUBLE_CONTROL=open(port_file).read().strip(),
                       PINDO_CENTRAL_PORT=line.strip().rsplit(":", 1)[1], PINDO_CENTRAL_LOG=log)
            code = subprocess.call([os.path.join(SOURCE, "script", "wine-run")] + sys.argv[1:], env=env)
            if code != 0 and os.path.exists(log):
                print("---- central double ----")
                print(open(log, encoding="utf-8").read(), end="")
            return code
        finally:
            for p in (peer, central):
                p.kill()
                p.wait()


if __name__ == "__main__":
    sys.exit(main())
