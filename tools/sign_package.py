#!/usr/bin/env python3
"""Signs an update package for PDUpdate with the openssl command-line tool.

The signature (RSA, PKCS #1 v1.5, SHA-256, raw bytes as openssl writes them) covers
the package's bytes, then the version text, then the version text's length as four
little-endian bytes. Serve it beside the package, at the package's URL with ".sig"
added.

  sign_package.py --key private.pem --version 1015 package.zip [--out package.zip.sig]
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile


def signed_message(package_bytes, version):
    text = version.encode("cp949")
    return package_bytes + text + struct.pack("<I", len(text))


def sign(package, key, version, out=None):
    with open(package, "rb") as f:
        message = signed_message(f.read(), version)
    out = out or package + ".sig"
    with tempfile.NamedTemporaryFile(delete=False) as m:
        m.write(message)
    try:
        subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, "-out", out, m.name], check=True)
    finally:
        os.unlink(m.name)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--key", required=True, help="PEM private key")
    parser.add_argument("--version", required=True, help="the version text the package is for")
    parser.add_argument("--out", help="signature file (default: package + .sig)")
    parser.add_argument("package")
    args = parser.parse_args()
    print(sign(args.package, args.key, args.version, args.out))


if __name__ == "__main__":
    sys.exit(main())
