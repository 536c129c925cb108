#!/usr/bin/env python3
"""Makes the archives of the updater's count-phase tests with Python's zipfile. Run
it in this folder; the archives are committed together with it.

  names.zip  entries Windows reads as they stand, with known sizes, beside entries
             whose names it would read as something else (sizes of 1000 bytes, so
             that counting them would show in the total)
"""
import os
import zipfile

here = os.path.dirname(os.path.abspath(__file__))
os.chdir(here)
STAMP = (2026, 1, 1, 0, 0, 0)

GOOD = [("Pindo.exe", 100), ("sub/", 0), ("sub/data.txt", 50), ("한글/설명.txt", 30), ("COM10.txt", 7)]
# "..%/x" gets the lone lead byte 0x84 in place of '%' below, "LPT##" a superscript
# three (code page 949), "u##" a byte pair that code page 949 leaves undefined.
BAD = ["..%/evil.txt", "../up.txt", "NUL.txt", "con/x.txt", "dir./x", "name ", "a\tb", "q?x", "/rooted.txt",
       "C:/drive.txt", "lpt1", "COM0.txt", "lpt0", "LPT##.txt", "COM\u00b9", "u##.txt"]

with zipfile.ZipFile("names.zip", "w", zipfile.ZIP_STORED) as z:
    for name, size in GOOD:
        info = zipfile.ZipInfo(name, STAMP)
        z.writestr(info, b"g" * size)
    for name in BAD:
        info = zipfile.ZipInfo("placeholder", STAMP)
        info.filename = name  # kept as it stands
        z.writestr(info, b"b" * 1000)
data = open("names.zip", "rb").read().replace(b"..%/", b"..\x84/").replace(b"LPT##", b"LPT\xa9\xf8")
data = data.replace(b"u##", b"u\xfe\x61")
open("names.zip", "wb").write(data)
