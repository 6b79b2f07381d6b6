#!/usr/bin/python3
"""The unit's FTP server for the user-level runs: Debian's python3-pyftpdlib
on the unit's own address and port 21 (the port the wizard always uses), one
account whose home holds the folder the wizard uploads into.

The password comes from an environment variable, never the command line.
Prints "ready" once it listens. Ends on SIGTERM, when its parent dies, or
after --lifetime seconds.
"""
import argparse
import ctypes
import logging
import os
import signal
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--address", required=True)
    ap.add_argument("--port", type=int, default=21)
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", default="admin")
    ap.add_argument("--password-env", default="UNIT_FTP_PASSWORD")
    ap.add_argument("--lifetime", type=float, default=600.0)
    args = ap.parse_args()

    try:
        ctypes.CDLL("libc.so.6").prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    timer = threading.Timer(args.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()

    logging.basicConfig(level=logging.INFO, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, os.environ.get(args.password_env, ""), args.root, perm="elradfmwMT")
    handler = type("Handler", (FTPHandler,), {})
    handler.authorizer = authorizer
    handler.banner = "unit ftp ready."
    server = FTPServer((args.address, args.port), handler)
    print("ready", flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
