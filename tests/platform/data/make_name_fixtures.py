#!/usr/bin/env python3
"""Makes the ZIP fixtures of the name and folder tests with Python's zipfile. Run it
in this folder; the archives are committed together with it.

  utf8_names.zip      names outside ASCII, which zipfile stores as UTF-8 with the
                      flag (bit 11) set, and one ASCII name
  new_folder_bad.zip  a good entry, then one in folders of its own whose data no
                      longer matches its CRC-32
"""
import os
import struct
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
os.chdir(here)
STAMP = (2026, 1, 1, 0, 0, 0)


def entry(name, method=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name, STAMP)
    info.compress_type = method
    return info


with zipfile.ZipFile("utf8_names.zip", "w") as z:
    z.writestr(entry("한글/설명서.txt"), "읽어 보세요\r\n".encode("utf-8"))
    z.writestr(entry("café.txt"), b"coffee")
    z.writestr(entry("plain.txt"), b"plain")

with zipfile.ZipFile("new_folder_bad.zip", "w") as z:
    z.writestr(entry("good.txt"), b"good")
    z.writestr(entry("fresh/deeper/bad.bin", zipfile.ZIP_STORED), b"0123456789" * 10)
data = bytearray(open("new_folder_bad.zip", "rb").read())
# The second local header's data: flip one byte.
at = data.find(b"PK\x03\x04", 4)
name_len, extra_len = struct.unpack_from("<HH", data, at + 26)
data[at + 30 + name_len + extra_len] ^= 0x20
open("new_folder_bad.zip", "wb").write(bytes(data))
