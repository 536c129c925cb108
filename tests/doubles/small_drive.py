"""A small real drive for the Windows tests: a tmpfs of a given size mounted on a
folder of the build tree (Wine sees it under drive Z:). Making one needs the right
to mount; where that is missing, the drive is None and the tests that need it say
they were skipped.

    with SmallDrive(folder, 64 * 1024) as drive:   # drive: the folder, or None
        ...
"""
import os
import shutil
import subprocess


class SmallDrive:
    def __init__(self, folder, size):
        self.folder = os.path.abspath(folder)
        self.size = size
        self.mounted = False

    def __enter__(self):
        os.makedirs(self.folder, exist_ok=True)
        if os.path.ismount(self.folder):  # left by a run that was killed
            subprocess.run(["umount", "-l", self.folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        mount = shutil.which("mount")
        if mount:
            result = subprocess.run([mount, "-t", "tmpfs", "-o", "size=%d,mode=0777" % self.size, "tmpfs", self.folder],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.mounted = result.returncode == 0
        return self.folder if self.mounted else None

    def __exit__(self, *exc):
        if self.mounted:
            subprocess.run(["umount", "-l", self.folder], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)
        return False


def fill(folder, leave=0):
    """Fills the drive at folder with "filler.bin" until only `leave` bytes (whole
    pages) are free."""
    path = os.path.join(folder, "filler.bin")
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o666)
    try:
        while os.write(descriptor, b"\0" * 4096) > 0:
            pass
    except OSError:
        pass
    finally:
        os.close(descriptor)
    if leave:
        os.truncate(path, max(0, os.path.getsize(path) - leave))
    return path
