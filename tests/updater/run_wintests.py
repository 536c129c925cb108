#!/usr/bin/env python3
"""Runs the updater's Windows tests: makes signed and damaged packages in the build
folder, serves them from the HTTP double, then runs the test executable under Wine.

  run_wintests.py <updater_wintests.exe> [test program arguments...]
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "doubles"))
sys.path.insert(0, os.path.join(here, "..", "..", "tools"))
from http_double import HttpDouble  # noqa: E402
from sign_package import sign  # noqa: E402
from small_drive import SmallDrive  # noqa: E402
from wine_driver import exit_with, run_under_wine, windows_path  # noqa: E402

VERSION = "1015"


def make_zip(path, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method) as z:
        for name, data in entries:
            if data is None:
                z.writestr(zipfile.ZipInfo(name), b"")
            else:
                info = zipfile.ZipInfo("placeholder")
                info.filename = name  # kept as it stands, even when hostile
                info.compress_type = method
                z.writestr(info, data)


def main():
    exe = sys.argv[1]
    build = os.environ["PINDO_BUILD"]
    key_dir = os.environ["PINDO_UPDATE_TEST_KEY_DIR"]
    private_key = os.path.join(key_dir, "private.pem")
    work = os.path.join(build, "updater-wintests")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "expected", "sub"))
    os.makedirs(os.path.join(work, "packages"))

    with open(os.environ["PINDO_FAKE_CLIENT_EXE"], "rb") as f:
        client = f.read()
    readme = "새 버전의 안내\r\n".encode("cp949")
    data = bytes(random.Random(7).randrange(256) for _ in range(5000))
    big = bytes(random.Random(8).randrange(256) for _ in range(400000))
    large = random.Random(9).randbytes(1500000)
    for name, content in [("Pindo.exe", client), ("readme.txt", readme), ("sub/data.txt", data)]:
        with open(os.path.join(work, "expected", name), "wb") as f:
            f.write(content)

    standard = [("Pindo.exe", client), ("readme.txt", readme), ("sub/", None), ("sub/data.txt", data)]
    p = lambda name: os.path.join(work, "packages", name)  # noqa: E731
    make_zip(p("ok.zip"), standard)
    make_zip(p("slow.zip"), standard + [("sub/big.bin", big)], zipfile.ZIP_STORED)
    make_zip(p("large.zip"), standard + [("sub/large.bin", large)], zipfile.ZIP_STORED)
    make_zip(p("traversal.zip"), [("../outside.txt", b"x"), ("sub/../../outside2.txt", b"x"),
                                  ("/rooted.txt", b"x"), ("readme.txt", readme), ("Pindo.exe", client)])
    make_zip(p("empty.zip"), [])
    # Names as common tools store them outside ASCII: UTF-8, with the flag set.
    make_zip(p("utf8.zip"), standard + [("한글/설명서.txt", readme), ("café.txt", b"coffee")])
    # Names Windows would read as something else ("..%" becomes ".." and the lone
    # lead byte 0x84, "LPT##" LPT and a superscript three, "u##" a byte pair code page
    # 949 leaves undefined), between the entries of a good package.
    make_zip(p("names.zip"), [("Pindo.exe", client), ("..%/evil.txt", b"x"), ("readme.txt", readme),
                              ("NUL.txt", b"x"), ("con/x.txt", b"x"), ("dir./x.txt", b"x"), ("name ", b"x"),
                              ("q?x", b"x"), ("tab\tx", b"x"), ("COM0.txt", b"x"), ("LPT0", b"x"),
                              ("LPT##.txt", b"x"), ("COM\u00b2", b"x"), ("u##.txt", b"x"), ("sub/", None),
                              ("sub/data.txt", data)])
    with open(p("names.zip"), "rb") as f:
        patched = f.read().replace(b"..%/", b"..\x84/").replace(b"LPT##", b"LPT\xa9\xf8")
        patched = patched.replace(b"u##", b"u\xfe\x61")
    with open(p("names.zip"), "wb") as f:
        f.write(patched)
    # A good entry, then one in folders of its own whose data no longer matches its CRC-32.
    make_zip(p("badentry.zip"), [("readme.txt", readme), ("fresh/deeper/bad.bin", data)], zipfile.ZIP_STORED)
    with open(p("badentry.zip"), "r+b") as f:
        image = bytearray(f.read())
        at = image.find(b"PK\x03\x04", 4)
        name_len, extra_len = struct.unpack_from("<HH", image, at + 26)
        image[at + 30 + name_len + extra_len] ^= 0x20
        f.seek(0)
        f.write(image)
    # 600 files of 200 bytes each, every one its own bytes.
    os.makedirs(os.path.join(work, "many"))
    many = []
    for i in range(600):
        name = "f%03d.txt" % i
        content = (("%03d " % i) * 50).encode("ascii")
        many.append((name, content))
        with open(os.path.join(work, "many", name), "wb") as f:
            f.write(content)
    make_zip(p("many.zip"), many)
    for name in ["large.zip", "many.zip", "ok.zip", "slow.zip", "traversal.zip", "empty.zip", "utf8.zip", "names.zip", "badentry.zip"]:
        sign(p(name), private_key, VERSION)
    sign(p("ok.zip"), private_key, "1014", p("ok.zip.1014.sig"))
    sign(p("traversal.zip"), private_key, VERSION, p("other.sig"))

    # A key pair of someone else, for the signature check's own tests.
    other_key = os.path.join(work, "other_private.pem")
    subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", other_key],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sign(p("ok.zip"), other_key, VERSION, p("ok.zip.other.sig"))

    ok, sig = p("ok.zip"), p("ok.zip.sig")
    size = os.path.getsize(ok)
    routes = {
        "/ok/package.zip": {"file": ok}, "/ok/package.zip.sig": {"file": sig},
        "/slow/package.zip": {"file": p("slow.zip"), "chunk": 8192, "delay": 0.05},
        "/slow/package.zip.sig": {"file": p("slow.zip.sig")},
        # The package's first bytes, then nothing until the double stops.
        "/stall/package.zip": {"file": p("slow.zip"), "stall_after": 8192},
        "/stall/package.zip.sig": {"file": p("slow.zip.sig")},
        # The signature arrives a moment late, so the test can hold the client's file
        # between the end of the download and the first try on it.
        "/hold/package.zip": {"file": ok}, "/hold/package.zip.sig": {"file": sig, "delay": 0.6},
        "/traversal/package.zip": {"file": p("traversal.zip")},
        "/traversal/package.zip.sig": {"file": p("traversal.zip.sig")},
        "/badsig/package.zip": {"file": ok}, "/badsig/package.zip.sig": {"file": p("other.sig")},
        "/otherkey/package.zip": {"file": ok}, "/otherkey/package.zip.sig": {"file": p("ok.zip.other.sig")},
        "/replay/package.zip": {"file": ok}, "/replay/package.zip.sig": {"file": p("ok.zip.1014.sig")},
        "/nosig/package.zip": {"file": ok},
        "/drop/package.zip": {"file": ok, "drop_after": size // 2, "chunk": 1024},
        "/drop/package.zip.sig": {"file": sig},
        "/short/package.zip": {"file": ok, "content_length": size + 1000},
        "/short/package.zip.sig": {"file": sig},
        "/utf8/package.zip": {"file": p("utf8.zip")}, "/utf8/package.zip.sig": {"file": p("utf8.zip.sig")},
        "/names/package.zip": {"file": p("names.zip")}, "/names/package.zip.sig": {"file": p("names.zip.sig")},
        "/badentry/package.zip": {"file": p("badentry.zip")},
        "/badentry/package.zip.sig": {"file": p("badentry.zip.sig")},
        "/empty/package.zip": {"file": p("empty.zip")}, "/empty/package.zip.sig": {"file": p("empty.zip.sig")},
        "/status500/package.zip": {"body": "server error", "status": 500},
        "/once/package.zip": {"file": ok}, "/once/package.zip.sig": {"file": sig},
        # Accepts and never answers.
        "/silent/package.zip": {"file": ok, "silent": True},
        # 300,000 bytes of the 1.5 MB package, then nothing.
        "/stallbig/package.zip": {"file": p("large.zip"), "stall_after": 300000},
        "/stallbig/package.zip.sig": {"file": p("large.zip.sig")},
        # The package, then a signature that never comes or stops halfway.
        "/silentsig/package.zip": {"file": ok}, "/silentsig/package.zip.sig": {"file": sig, "silent": True},
        "/stallsig/package.zip": {"file": ok}, "/stallsig/package.zip.sig": {"file": sig, "stall_after": 100},
        # The answer 1.5 s after the request, then about 200 KB/s; the signature a
        # moment late, so that the last figures of the download can be read.
        "/late/package.zip": {"file": p("slow.zip"), "header_delay": 1.5, "rate": 200000, "chunk": 8192},
        "/late/package.zip.sig": {"file": p("slow.zip.sig"), "delay": 0.6},
        "/many/package.zip": {"file": p("many.zip")}, "/many/package.zip.sig": {"file": p("many.zip.sig")},
        "/requests": {"log": True},
    }
    double = HttpDouble(routes)
    port = double.start()
    # A real drive of 4 MiB for an install folder, where one can be mounted.
    with SmallDrive(os.path.join(build, "updater-wintests-drive"), 4 << 20) as drive:
        env = {
            "PINDO_HTTP_PORT": str(port),
            "PINDO_E2E_DIR": windows_path(work),
            "PINDO_UPDATER_EXE": windows_path(os.environ["PINDO_UPDATER_EXE"]),
            "PINDO_FAKE_CLIENT_EXE": windows_path(os.environ["PINDO_FAKE_CLIENT_EXE"]),
            "PINDO_TEST_PUBLIC_KEY": windows_path(os.path.join(key_dir, "public.pem")),
        }
        if drive:
            env["PINDO_SMALL_DRIVE"] = windows_path(drive)
        try:
            code = run_under_wine(exe, env, sys.argv[2:])
        finally:
            double.stop()
    exit_with(code)


if __name__ == "__main__":
    main()
