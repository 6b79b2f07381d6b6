"""The few X requests the user-level runs make that no command-line tool of
Debian's makes for them: who owns a selection (the window manager's WM_S0),
the WM_DELETE_WINDOW message that a window manager's close button sends to a
window, and a round trip through the window manager (everything sent to the
display before it has been handled by the window manager once it returns).
Through libX11 (always there beside xdotool) with ctypes.

Every call opens its own connection and closes it again; X errors (a window
that is already gone) are ignored, never fatal to the caller.
"""
import ctypes
import ctypes.util

import select
import time

CLIENT_MESSAGE = 33
PROPERTY_NOTIFY = 28
NO_EVENT_MASK = 0
PROPERTY_CHANGE_MASK = 1 << 22
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
SUBSTRUCTURE_REDIRECT_MASK = 1 << 20
CURRENT_TIME = 0


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _PropertyNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("client", _ClientMessage), ("property", _PropertyNotify),
                ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_lib = None
_ignore_errors = None


def _libx11():
    global _lib, _ignore_errors
    if _lib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XGetSelectionOwner.restype = ctypes.c_ulong
        lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_Event)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XCreateSimpleWindow.restype = ctypes.c_ulong
        lib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                            ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                            ctypes.c_ulong]
        lib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_Event)]
        lib.XConnectionNumber.argtypes = [ctypes.c_void_p]
        _ignore_errors = _ERROR_HANDLER(lambda display, error: 0)
        lib.XSetErrorHandler(_ignore_errors)
        _lib = lib
    return _lib


class _Connection:
    def __init__(self, name):
        self.lib = _libx11()
        self.dpy = self.lib.XOpenDisplay(name.encode())
        if not self.dpy:
            raise OSError("cannot open X display %s" % name)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.lib.XCloseDisplay(self.dpy)

    def atom(self, name):
        return self.lib.XInternAtom(self.dpy, name.encode(), 0)


def selection_owner(display, selection):
    """The window that owns `selection` on `display`, 0 when none does."""
    with _Connection(display) as x:
        return x.lib.XGetSelectionOwner(x.dpy, x.atom(selection))


def ask_to_close(display, window):
    """Sends `window` what a window manager's close button sends it: a
    WM_PROTOCOLS client message carrying WM_DELETE_WINDOW."""
    with _Connection(display) as x:
        event = _Event()
        event.client.type = CLIENT_MESSAGE
        event.client.window = window
        event.client.message_type = x.atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = x.atom("WM_DELETE_WINDOW")
        event.client.data[1] = CURRENT_TIME
        x.lib.XSendEvent(x.dpy, window, 0, NO_EVENT_MASK, ctypes.byref(event))
        x.lib.XSync(x.dpy, 0)


def window_manager_round_trip(display, timeout=10.0):
    """Returns once the window manager has handled everything sent to the
    display before this call (a click, a key): it asks the window manager for
    the frame extents of a window of its own that is never shown
    (_NET_REQUEST_FRAME_EXTENTS, which the window manager answers by setting
    _NET_FRAME_EXTENTS on it, after the events queued before the request).
    False when no answer came within `timeout` seconds."""
    with _Connection(display) as x:
        root = x.lib.XDefaultRootWindow(x.dpy)
        window = x.lib.XCreateSimpleWindow(x.dpy, root, 0, 0, 10, 10, 0, 0, 0)
        try:
            x.lib.XSelectInput(x.dpy, window, PROPERTY_CHANGE_MASK)
            extents = x.atom("_NET_FRAME_EXTENTS")
            event = _Event()
            event.client.type = CLIENT_MESSAGE
            event.client.window = window
            event.client.message_type = x.atom("_NET_REQUEST_FRAME_EXTENTS")
            event.client.format = 32
            x.lib.XSendEvent(x.dpy, root, 0, SUBSTRUCTURE_REDIRECT_MASK | SUBSTRUCTURE_NOTIFY_MASK,
                             ctypes.byref(event))
            x.lib.XSync(x.dpy, 0)
            deadline = time.monotonic() + timeout
            fd = x.lib.XConnectionNumber(x.dpy)
            while True:
                while x.lib.XPending(x.dpy):
                    got = _Event()
                    x.lib.XNextEvent(x.dpy, ctypes.byref(got))
                    if (got.type == PROPERTY_NOTIFY and got.property.window == window
                            and got.property.atom == extents):
                        return True
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                select.select([fd], [], [], min(left, 0.2))
        finally:
            x.lib.XDestroyWindow(x.dpy, window)
            x.lib.XSync(x.dpy, 0)
