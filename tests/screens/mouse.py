"""Clicks of the mouse on an X display, sent through the XTEST extension as a real
mouse sends them (the X server moves the pointer and delivers the button events;
nothing is sent to a window as a message)."""
import ctypes
import ctypes.util
import time

_x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
_xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


def click(display, x, y):
    """A left click at the screen point (x, y) of the display (":27")."""
    d = _x11.XOpenDisplay(display.encode())
    if not d:
        raise SystemExit("screens: cannot open the display %s" % display)
    try:
        _xtst.XTestFakeMotionEvent(d, -1, int(x), int(y), 0)
        _x11.XSync(d, 0)
        time.sleep(0.15)
        _xtst.XTestFakeButtonEvent(d, 1, 1, 0)
        _x11.XSync(d, 0)
        time.sleep(0.08)
        _xtst.XTestFakeButtonEvent(d, 1, 0, 0)
        _x11.XSync(d, 0)
        time.sleep(0.15)
    finally:
        _x11.XCloseDisplay(d)
