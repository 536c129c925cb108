#!/usr/bin/env python3
"""Runs the platform layer's Windows tests beside the HTTP double.

  run_wintests.py <platform_wintests.exe>
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "doubles"))
from http_double import HttpDouble  # noqa: E402
from wine_driver import exit_with, run_under_wine  # noqa: E402

BODY = bytes(range(256)) * 40  # 10240 bytes

routes = {
    "/file.bin": {"body": BODY},
    "/download/pindo.ini": {"body": "1015\r\n127.0.0.1\r\nhttp://127.0.0.1/p.zip"},
    "/drop.bin": {"body": BODY, "drop_after": 3000, "chunk": 1000},
    "/nolength.bin": {"body": BODY, "content_length": None},
    "/teapot": {"body": "short and stout", "status": 418},
}


def main():
    double = HttpDouble(routes)
    port = double.start()
    try:
        code = run_under_wine(sys.argv[1], {"PINDO_HTTP_PORT": str(port)})
    finally:
        double.stop()
    exit_with(code)


if __name__ == "__main__":
    main()
