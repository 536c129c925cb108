#!/usr/bin/env python3
"""Runs a Windows test executable under Wine against the central-server double:
one double per mode on a free port, named to the tests in PINDO_CENTRAL_PORT_<MODE>.

  with_double.py <test.exe> [gtest arguments...]
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.environ.get("PINDO_SOURCE") or os.path.normpath(os.path.join(HERE, "..", ".."))
DOUBLE = os.path.join(SOURCE, "tests", "doubles", "central.py")
# The serve double takes only the tests' own login, so the password must arrive whole.
EXTRA = {"serve": ["--users", "tester01:secret"]}
MODES = ["serve", "bytewise", "merged", "bad-magic", "short-length", "send-close", "half-close", "reset",
         "no-listener", "keepalive", "silence"]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    logs = tempfile.mkdtemp(prefix="pindo-central-")
    env = dict(os.environ)
    doubles = []
    try:
        for mode in MODES:
            log = os.path.join(logs, mode + ".log")
            p = subprocess.Popen([sys.executable, DOUBLE, "--port", "0", "--mode", mode, "--log", log] + EXTRA.get(mode, []),
                                 stdout=subprocess.PIPE, text=True)
            doubles.append((mode, p, log))
            line = p.stdout.readline()
            if not line.startswith("central: "):
                sys.exit("with_double: the %s double did not start" % mode)
            env["PINDO_CENTRAL_PORT_" + mode.upper().replace("-", "_")] = line.strip().rsplit(":", 1)[1]
        wine_run = os.path.join(SOURCE, "script", "wine-run")
        code = subprocess.call([wine_run] + sys.argv[1:], env=env)
    finally:
        for _, p, _ in doubles:
            p.terminate()
        for _, p, _ in doubles:
            p.wait()
    if code != 0:
        for mode, _, log in doubles:
            if os.path.exists(log):
                print("---- %s double ----" % mode)
                print(open(log, encoding="utf-8").read(), end="")
    return code


if __name__ == "__main__":
    sys.exit(main())
