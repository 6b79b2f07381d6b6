#!/usr/bin/python3
"""A real FTP server for the upload client's tests and benchmark: Debian's
python3-pyftpdlib on 127.0.0.1, one user whose home is a given folder.

Prints the port it listens on (one line) once it is ready. Ends by itself
after --lifetime seconds, when its parent process dies, or on SIGTERM/SIGINT;
run it with /usr/bin/python3 (the system's Python, which has pyftpdlib).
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


def die_with_parent():
    """Ask the kernel to send SIGTERM when the parent process ends."""
    try:
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        PR_SET_PDEATHSIG = 1
        libc.prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except OSError:
        pass
    if os.getppid() == 1:  # the parent is already gone
        sys.exit(0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True, help="the user's home folder")
    ap.add_argument("--user", default="admin")
    ap.add_argument("--password-env", default="FTP_TEST_PASSWORD",
                    help="environment variable holding the password")
    ap.add_argument("--port", type=int, default=0, help="0: any free port")
    ap.add_argument("--lifetime", type=float, default=300.0,
                    help="seconds after which the server ends by itself")
    args = ap.parse_args()

    die_with_parent()
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    timer = threading.Timer(args.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()

    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    password = os.environ.get(args.password_env, "")
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, password, args.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0.01  # answer a wrong password at once
    Handler.banner = "pyftpdlib test server ready."

    server = FTPServer(("127.0.0.1", args.port), Handler)
    print(server.address[1], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
