#!/usr/bin/env python3
"""Write a word-filter file ("Pindos.dat") from a UTF-8 word list.

The list: one forbidden word per line up to the first line that begins with '#';
from there, '#Name' lines open a group and the other lines are its blocked words.
The text is converted to CP949, lines end with CR LF, every byte is XORed with the
key, and the file is padded with empty lines so that its bytes sum to the expected
constant. Both values are read from client/engine/word_filter_key.h.
"""
import argparse
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent.parent
KEY_HEADER = HERE / "client" / "engine" / "word_filter_key.h"
MAX_SIZE = 102400


def read_constants():
    text = KEY_HEADER.read_text()
    key = int(re.search(r"#define WORD_FILTER_KEY (0x[0-9A-Fa-f]+)u", text).group(1), 16)
    total = int(re.search(r"#define WORD_FILTER_SUM (0x[0-9A-Fa-f]+)u", text).group(1), 16)
    return key, total


def encode(lines, size=None, sum_offset=0):
    """Returns the stored bytes; sum_offset != 0 makes a file whose sum is wrong."""
    key, total = read_constants()
    total = (total + sum_offset) & 0xFFFFFFFF
    body = b"".join(line.encode("cp949") + b"\r\n" for line in lines)
    stored = bytearray(b ^ key for b in body)
    cr = 0x0D ^ key
    remaining = total - sum(stored)
    if size is None:
        pairs = max(0, -(-remaining // (cr + 255)))
        single = 0
    else:
        free = size - len(stored)
        if free < 0:
            raise ValueError("words do not fit the size")
        pairs, single = divmod(free, 2)
    remaining -= cr * (pairs + single)
    if remaining < 0 or remaining > 255 * pairs:
        raise ValueError("the sum cannot be reached with %d pad bytes" % (2 * pairs + single))
    for _ in range(pairs):
        y = min(255, remaining)
        remaining -= y
        stored += bytes([cr, y])
    if single:
        stored.append(cr)
    if len(stored) > MAX_SIZE and size is None:
        raise ValueError("file would exceed %d bytes" % MAX_SIZE)
    return bytes(stored)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("words", help="UTF-8 word list")
    ap.add_argument("output", help="file to write, usually Pindos.dat")
    ap.add_argument("--size", type=int, help="exact size of the file in bytes")
    ap.add_argument("--sum-offset", type=int, default=0, help="(tests) make the byte sum wrong by this much")
    args = ap.parse_args()
    lines = [l.rstrip("\r\n") for l in open(args.words, encoding="utf-8")]
    try:
        data = encode(lines, args.size, args.sum_offset)
    except ValueError as e:
        sys.exit("make_word_filter: %s" % e)
    pathlib.Path(args.output).write_bytes(data)


if __name__ == "__main__":
    main()
