#!/usr/bin/env python3
"""Sends commands to a client's control door (tests/client/driver_win.cpp) and
prints each answer.

    door.py PORT [--wait SECONDS] COMMAND...     one command per argument
"""
import argparse
import socket
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("port", type=int)
    ap.add_argument("--wait", type=float, default=30, help="how long to wait for the door to open")
    ap.add_argument("commands", nargs="+")
    args = ap.parse_args()
    end = time.monotonic() + args.wait
    sock = None
    while sock is None:
        try:
            sock = socket.create_connection(("127.0.0.1", args.port), timeout=60)
        except OSError:
            if time.monotonic() > end:
                print("door: nothing listens on port %d" % args.port, file=sys.stderr)
                return 1
            time.sleep(0.2)
    pending = b""
    for command in args.commands:
        sock.sendall((command + "\n").encode("utf-8"))
        while b"\n" not in pending:
            data = sock.recv(65536)
            if not data:
                return 1
            pending += data
        answer, pending = pending.split(b"\n", 1)
        print(answer.decode("utf-8"), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
