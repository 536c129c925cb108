#!/usr/bin/env python3
"""Draws the download dialog's banner (banner.bmp): a plain 24-bit gradient."""
import struct
import sys

W, H = 395, 65
rows = []
for y in range(H):
    row = bytearray()
    for x in range(W):
        t = x / (W - 1)
        r, g, b = int(40 + 30 * t), int(90 + 80 * t), int(170 + 70 * t)
        if 20 <= y <= 44 and (x // 6) % 11 == 0:
            r, g, b = 255, 255, 255
        row += bytes((b, g, r))
    row += b"\0" * ((4 - len(row) % 4) % 4)
    rows.append(bytes(row))
pixels = b"".join(reversed(rows))
header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
with open(sys.argv[1] if len(sys.argv) > 1 else "banner.bmp", "wb") as f:
    f.write(header + info + pixels)
