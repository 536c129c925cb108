#!/usr/bin/env python3
"""Runs the login area's Windows tests beside an HTTP double that serves version
files under one path prefix per case, with the stub updater's path.

  run_wintests.py <login_wintests.exe>
"""
import os
import sys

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


def main():
    double = HttpDouble(routes)
    port = double.start()
    env = {"PINDO_HTTP_PORT": str(port), "PINDO_STUB_UPDATER": windows_path(os.environ["PINDO_STUB_UPDATER_EXE"])}
    try:
        code = run_under_wine(sys.argv[1], env)
    finally:
        double.stop()
    exit_with(code)


if __name__ == "__main__":
    main()
