#!/usr/bin/env python3
"""Runs the login area's Windows tests beside an HTTP double that serves version
files under one path prefix per case, the stub updater's path, and one central
double per login scenario (its port, log and second listener named to the tests).

  run_wintests.py <login_wintests.exe>
"""
import os
import random
import socket
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "doubles"))
from http_double import HttpDouble  # noqa: E402
from wine_driver import exit_with, run_under_wine, windows_path  # noqa: E402

INI = "/download/pindo.ini"
SAME = "1014\r\n127.0.0.1\r\nhttp://127.0.0.1/p.zip"
routes = {
    "/same" + INI: {"body": SAME},
    "/other" + INI: {"body": "1015\r\n10.0.0.1\r\nhttp://h.example/P.zip\r\n"},
    "/maintenance" + INI: {"body": "018\r\n10.0.0.1\r\n"},
    "/garbage" + INI: {"body": "<html><body>oops</body></html>"},
    "/error" + INI: {"body": SAME, "status": 500},
    "/longhost" + INI: {"body": "1014\r\n127.000.000.0001\r\nx"},
    "/longversion" + INI: {"body": "1" * 40 + "\r\n127.0.0.1\r\n"},
    "/slow" + INI: {"body": SAME, "chunk": 3, "delay": 0.03},
    "/padded" + INI: {"body": SAME + "\r\n" + "#" * 3000},
    "/nolength" + INI: {"body": SAME, "content_length": None},
}


CENTRAL = os.path.join(here, "..", "doubles", "central.py")
# scenario: extra arguments of its double
SCENARIOS = {
    "paged": [],
    "redirect": ["--second", "paged"],
    "reject-6": [],
    "reject-7": [],
    "full": [],
    "notice-redirect": ["--second", "paged"],
    # A refused password, then the login dialog again: the dialog's login goes to the
    # central server's address at the default port, so this one listens there.
    "relogin": ["--mode", "paged"],
}


def loopback_at_default_port():
    """A loopback address of its own whose port 9900 is free, so parallel runs do not meet."""
    for _ in range(50):
        host = "127.%d.%d.%d" % (random.randint(1, 254), random.randint(1, 254), random.randint(1, 254))
        probe = socket.socket()
        try:
            probe.bind((host, 9900))
            return host
        except OSError:
            continue
        finally:
            probe.close()
    raise SystemExit("run_wintests: no loopback address with port 9900 free")


def start_central(name, extra, logs, env):
    log = os.path.join(logs, name + ".log")
    where = ["--port", "0"]
    key = name.upper().replace("-", "_")
    if name == "relogin":
        host = loopback_at_default_port()
        where = ["--host", host, "--port", "9900"]
        env["PINDO_CENTRAL_HOST_" + key] = host
    mode = [] if "--mode" in extra else ["--mode", name]
    p = subprocess.Popen([sys.executable, CENTRAL] + where + mode + ["--log", log, "--users", "tester01:secret"] +
                         extra, stdout=subprocess.PIPE, text=True)
    env["PINDO_CENTRAL_PORT_" + key] = p.stdout.readline().strip().rsplit(":", 1)[1]
    if "--second" in extra:
        env["PINDO_CENTRAL_SECOND_" + key] = p.stdout.readline().strip().rsplit(":", 1)[1]
    env["PINDO_CENTRAL_LOG_" + key] = windows_path(log)
    return p, log


def main():
    double = HttpDouble(routes)
    port = double.start()
    env = {"PINDO_HTTP_PORT": str(port), "PINDO_STUB_UPDATER": windows_path(os.environ["PINDO_STUB_UPDATER_EXE"])}
    logs = tempfile.mkdtemp(prefix="pindo-login-")
    centrals = []
    code = 1
    try:
        for name, extra in SCENARIOS.items():
            centrals.append(start_central(name, extra, logs, env))
        code = run_under_wine(sys.argv[1], env)
    finally:
        double.stop()
        for p, _ in centrals:
            p.terminate()
            p.wait()
    if code != 0:
        for p, log in centrals:
            if os.path.exists(log):
                print("---- %s ----" % os.path.basename(log))
                print(open(log, encoding="utf-8").read(), end="")
    exit_with(code)


if __name__ == "__main__":
    main()
