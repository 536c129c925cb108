"""Shared pieces of the Python drivers that run a Windows test executable under
Wine beside a Linux-side double."""
import os
import subprocess
import sys


def windows_path(path):
    """The path as a Windows program under Wine sees it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_under_wine(exe, env_extra, args=()):
    """Runs exe through script/wine-run with extra environment; returns its exit code."""
    source = os.environ.get("PINDO_SOURCE") or os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    env = dict(os.environ)
    # Local servers are reached directly, never through a proxy.
    for name in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(name, None)
    env.update(env_extra)
    # Wine passes the variables it sees on to the program.
    return subprocess.call([os.path.join(source, "script", "wine-run"), exe, *args], env=env)


def exit_with(code):
    sys.stdout.flush()
    sys.exit(code)
