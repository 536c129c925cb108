"""Checks that an archive holds exactly one entry of the given name and bytes."""
import sys
import zipfile

archive, name, expected = sys.argv[1:4]
with zipfile.ZipFile(archive) as z:
    names = z.namelist()
    if names != [name]:
        sys.exit("entries %r, expected [%r]" % (names, name))
    if z.testzip() is not None:
        sys.exit("bad CRC")
    data = z.read(name)
with open(expected, "rb") as f:
    want = f.read()
if data != want:
    sys.exit("entry bytes differ: %d vs %d" % (len(data), len(want)))
