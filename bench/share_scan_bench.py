#!/usr/bin/env python3
"""Runs the share-scan benchmark under Wine: the client's share scan (its thread's
own work, packing included) against a plain FindFirstFile walk of the same 32,768
files in 256 folders, alternating in one run; prints both times and the ratio.

  bench/share_scan_bench.py [BUILD ...] [--rounds 11] [--keep]

BUILD: build folders holding bench/share_scan_bench_win.exe (default: build/win).
Given several, they run one after the other in the same prefix, so that a before
and an after are measured side by side.
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs="*", default=[os.path.join(SOURCE, "build", "win")])
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--keep", action="store_true", help="keep the tree of files for the next run with --keep")
    args = parser.parse_args()
    status = 0
    for build in args.builds:
        exe = os.path.join(build, "bench", "share_scan_bench_win.exe")
        env = dict(os.environ, LANG="ko_KR.UTF-8",
                   PINDO_TEST_PREFIX=os.environ.get("PINDO_TEST_PREFIX", os.path.join(build, "wineprefix")))
        print("==", build, flush=True)
        status |= subprocess.call([os.path.join(SOURCE, "script", "wine-run"), exe, str(args.rounds)] + (["keep"] if args.keep else []), env=env)
    return status


if __name__ == "__main__":
    sys.exit(main())
