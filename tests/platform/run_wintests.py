#!/usr/bin/env python3
"""Runs the platform layer's Windows tests beside the HTTP double.

  run_wintests.py <platform_wintests.exe>
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "doubles"))
from http_double import HttpDouble  # noqa: E402
from small_drive import SmallDrive, fill  # noqa: E402
from wine_driver import exit_with, run_under_wine, windows_path  # noqa: E402

BODY = bytes(range(256)) * 40  # 10240 bytes

routes = {
    "/file.bin": {"body": BODY},
    "/download/pindo.ini": {"body": "1015\r\n127.0.0.1\r\nhttp://127.0.0.1/p.zip"},
    "/drop.bin": {"body": BODY, "drop_after": 3000, "chunk": 1000},
    "/nolength.bin": {"body": BODY, "content_length": None},
    "/teapot": {"body": "short and stout", "status": 418},
    # Accepts, reads the request, answers nothing.
    "/silent": {"body": BODY, "silent": True},
    # 3000 bytes of the body, then nothing more.
    "/stall.bin": {"body": BODY, "stall_after": 3000, "chunk": 1000},
}


def main():
    double = HttpDouble(routes)
    port = double.start()
    build = os.environ.get("PINDO_BUILD", os.getcwd())
    # A drive of 64 KiB, full: the ZIP layer's writes meet a real full disk.
    with SmallDrive(os.path.join(build, "platform-wintests-full"), 64 * 1024) as drive:
        env = {"PINDO_HTTP_PORT": str(port)}
        if drive:
            fill(drive)
            env["PINDO_FULL_DRIVE"] = windows_path(drive)
        try:
            code = run_under_wine(sys.argv[1], env)
        finally:
            double.stop()
    exit_with(code)


if __name__ == "__main__":
    main()
