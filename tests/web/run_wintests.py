#!/usr/bin/env python3
"""Runs the web views' Windows tests against an https portal on localhost.

The test prefix gets the stand-in document object for text/html (regsvr32) and the
portal's certificate (made once per build folder, for "localhost"), which the tests
add to the prefix's Root store. The tests run twice: with the browser control, and
with ieframe disabled so that the control cannot be created.

  run_wintests.py <web_wintests.exe>
"""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "doubles"))
from https_portal import HttpsPortal  # noqa: E402
from wine_driver import exit_with, run_under_wine, windows_path  # noqa: E402

FALLBACK = "WebFallback*"


def certificate(folder):
    """cert.pem, key.pem and cert.der for localhost in folder, made when missing."""
    os.makedirs(folder, exist_ok=True)
    pem, key, der = (os.path.join(folder, n) for n in ("cert.pem", "key.pem", "cert.der"))
    if not all(os.path.exists(p) for p in (pem, key, der)):
        subprocess.check_call(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", pem,
                               "-days", "3650", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.check_call(["openssl", "x509", "-in", pem, "-outform", "der", "-out", der])
    return pem, key, der


def main():
    build = os.environ.get("PINDO_BUILD") or tempfile.gettempdir()
    pem, key, der = certificate(os.path.join(build, "web-test-cert"))
    work = tempfile.mkdtemp(prefix="pindo-web-")
    log = os.path.join(work, "portal.log")
    silent = os.path.join(work, "silent")
    portal = HttpsPortal(pem, key, log, silent)
    port = portal.start()
    env = {
        "PINDO_PORTAL_URL": "https://localhost:%d/" % port,
        "PINDO_WEB_LOG": windows_path(log),
        "PINDO_WEB_SILENT": windows_path(silent),
        "PINDO_WEB_CERT": windows_path(der),
    }
    code = 1
    try:
        code = run_under_wine("regsvr32", env, ["/s", windows_path(os.environ["PINDO_STAND_IN_DOCUMENT"])])
        if code != 0:
            print("web: the stand-in document could not be registered (%d)" % code)
        else:
            code = run_under_wine(sys.argv[1], env, ["--gtest_filter=-" + FALLBACK])
            fallback = dict(env, PINDO_EXTRA_DLL_OVERRIDES="ieframe=d")
            code = run_under_wine(sys.argv[1], fallback, ["--gtest_filter=" + FALLBACK]) or code
    finally:
        portal.stop()
    if code != 0 and os.path.exists(log):
        print("---- portal.log ----")
        print(open(log, encoding="utf-8").read(), end="")
    exit_with(code)


if __name__ == "__main__":
    main()
