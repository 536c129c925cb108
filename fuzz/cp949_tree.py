#!/usr/bin/env python3
"""Copies the C++ sources of the given folders into a mirror tree, re-encoded from
UTF-8 to code page 949, so that clang (which has no -fexec-charset=CP949) compiles
the same string bytes as the mingw build. A file is rewritten only when its bytes
change, so the build's own dependency checks stay exact.

    cp949_tree.py SOURCE_ROOT MIRROR_ROOT FOLDER...
"""
import os
import sys


def main():
    source, mirror, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
    for folder in folders:
        src_dir = os.path.join(source, folder)
        if not os.path.isdir(src_dir):
            continue
        for name in sorted(os.listdir(src_dir)):
            if not name.endswith((".cpp", ".h")):
                continue
            src = os.path.join(src_dir, name)
            dst = os.path.join(mirror, folder, name)
            with open(src, encoding="utf-8") as f:
                data = f.read().encode("cp949")
            try:
                with open(dst, "rb") as f:
                    if f.read() == data:
                        continue
            except FileNotFoundError:
                os.makedirs(os.path.dirname(dst), exist_ok=True)
            with open(dst, "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
