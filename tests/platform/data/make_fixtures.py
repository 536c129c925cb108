#!/usr/bin/env python3
"""Makes the ZIP fixtures of the platform tests with independent tools: Info-ZIP
`zip` (Debian's zip package) and Python's zipfile. Run it in this folder; the
archives and the source/ files they hold are committed together with it."""
import os
import random
import shutil
import struct
import subprocess
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
os.chdir(here)


def run(*args, **kw):
    subprocess.run(args, check=True, **kw)


# The files the archives hold.
shutil.rmtree("source", ignore_errors=True)
os.makedirs("source/sub")
with open("source/hello.txt", "wb") as f:
    f.write(b"Hello from the update package.\r\n" * 3)
rng = random.Random(1014)
with open("source/sub/data.bin", "wb") as f:
    f.write(b"".join(bytes([rng.randrange(256)]) * rng.randrange(1, 9) for _ in range(20000)))
open("source/empty.txt", "wb").close()

for name in os.listdir("."):
    if name.endswith(".zip"):
        os.remove(name)

# Info-ZIP: deflated, stored, streamed from a pipe (data descriptors), encrypted, ZIP64.
os.chdir("source")
run("zip", "-q", "-X", "-r", "../infozip_deflated.zip", "hello.txt", "sub", "empty.txt")
run("zip", "-q", "-X", "-0", "-r", "../infozip_stored.zip", "hello.txt", "sub", "empty.txt")
with open("sub/data.bin", "rb") as f:
    run("zip", "-q", "-X", "-fd", "../infozip_stream.zip", "-", stdin=f)
run("zip", "-q", "-X", "-P", "secret", "../infozip_encrypted.zip", "hello.txt")
run("zip", "-q", "-X", "-fz", "../infozip_zip64.zip", "hello.txt")
os.chdir(here)

# Python's zipfile: a mix of methods, and an archive with no entry.
with zipfile.ZipFile("python_mixed.zip", "w") as z:
    z.write("source/hello.txt", "hello.txt", compress_type=zipfile.ZIP_STORED)
    z.write("source/sub/data.bin", "sub/data.bin", compress_type=zipfile.ZIP_DEFLATED)
    z.writestr(zipfile.ZipInfo("sub/"), b"")
with zipfile.ZipFile("python_empty.zip", "w"):
    pass

# Hostile archives.
with zipfile.ZipFile("hostile_names.zip", "w") as z:
    for name in ["../evil.txt", "/abs.txt", "a/../../b.txt", "C:/x.txt", "ok.txt", "dir\\..\\..\\w.txt"]:
        info = zipfile.ZipInfo("placeholder")
        info.filename = name  # written as it stands, past zipfile's own clean-up
        z.writestr(info, b"x")


def patch(src, dst, fn):
    data = bytearray(open(src, "rb").read())
    fn(data)
    open(dst, "wb").write(bytes(data))


def first_data_offset(data):
    name_len, extra_len = struct.unpack_from("<HH", data, 26)
    return 30 + name_len + extra_len


# A stored entry with one byte changed: its CRC-32 no longer matches.
patch("python_mixed.zip", "bad_crc.zip", lambda d: d.__setitem__(first_data_offset(d), d[first_data_offset(d)] ^ 0x20))
# A file cut in half: no end record.
data = open("infozip_deflated.zip", "rb").read()
open("truncated_file.zip", "wb").write(data[: len(data) // 2])


# The deflated entry's stored compressed size cut to half: its data ends early.
def cut_deflated(d):
    at = d.rfind(b"PK\x01\x02")
    while at >= 0:
        method, = struct.unpack_from("<H", d, at + 10)
        if method == 8:
            size, = struct.unpack_from("<I", d, at + 20)
            struct.pack_into("<I", d, at + 20, size // 2)
            return
        at = d.rfind(b"PK\x01\x02", 0, at)


patch("python_mixed.zip", "truncated_data.zip", cut_deflated)
