"""The web page and the FTP server of each simulated unit (unit-sim --serve).

A unit's web page answers 200 on "/" (404 elsewhere) on the unit's address
and its "http_port" (0: a free port, which the unit then reports as its web
port); its FTP server takes the account "admin" with the unit's FTP password
as it stands at the moment of the login (see unitsim.py: a unit with its
system takes its administrator password, one that needs its system keeps its
old one until its system is installed), on the unit's address and the FTP
port (21, the port the wizard uses), and maps "/" to a temporary folder
holding the folder "/mnt/tmp" that the wizard uploads into. The servers stay
on the address the unit had when the simulator started.

Each request, login and finished upload is logged as one JSON line (events
"http", "ftp_login", "ftp_upload"). The web page needs the standard library
only; the FTP server needs pyftpdlib (Debian's python3-pyftpdlib).
"""

import http.server
import logging
import os
import shutil
import tempfile
import threading

import unitsim

FTP_USER = "admin"
UPLOAD_FOLDER = ("mnt", "tmp")


class ServeError(Exception):
    """A unit whose servers cannot be started, with the reason."""


class Servers:
    """The web and FTP servers of every unit, each on its own thread."""

    def __init__(self, units, log, ftp_port=21):
        try:
            from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
            from pyftpdlib.handlers import FTPHandler
            from pyftpdlib.ioloop import IOLoop
            from pyftpdlib.servers import FTPServer
        except ImportError as e:
            raise ServeError("the FTP servers need pyftpdlib (python3-pyftpdlib, which "
                             "scripts/install-deps.sh installs): %s" % e) from None
        # pyftpdlib's own lines (one per command) only from warnings on; the
        # JSON lines say what happened.
        ftp_logger = logging.getLogger("pyftpdlib")
        if not ftp_logger.handlers:
            ftp_logger.addHandler(logging.StreamHandler())
        ftp_logger.setLevel(logging.WARNING)
        ftp_logger.propagate = False
        self.log = log
        self.web = []
        self.ftp = []
        self.endpoints = []
        self.root = tempfile.mkdtemp(prefix="unit-sim-ftp-")
        self.ftp_loop = IOLoop()
        self.threads = []
        try:
            for unit in units:
                mac = unitsim.mac_text(unit.mac)
                web = self._web_server(unit, mac)
                home = os.path.join(self.root, mac)
                os.makedirs(os.path.join(home, *UPLOAD_FOLDER))
                handler = self._ftp_handler(unit, mac, home, DummyAuthorizer, AuthenticationFailed, FTPHandler)
                try:
                    ftp = FTPServer((unit.ip, ftp_port), handler, ioloop=self.ftp_loop)
                except OSError as e:
                    raise ServeError("unit %s: cannot serve FTP on %s:%d: %s" % (mac, unit.ip, ftp_port, e)) from None
                self.ftp.append(ftp)
                self.endpoints.append({"mac": mac, "http": "%s:%d" % web.server_address[:2],
                                       "ftp": "%s:%d" % ftp.address[:2], "ftp_folder": home})
        except BaseException:
            self.close()
            raise
        for web in self.web:
            self._thread(web.serve_forever)
        if self.ftp:
            self._thread(lambda: self.ftp_loop.loop(timeout=0.5, blocking=True))

    def _thread(self, target):
        thread = threading.Thread(target=target, daemon=True)
        thread.start()
        self.threads.append(thread)

    def _web_server(self, unit, mac):
        log = self.log

        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self._answer(True)

            def do_HEAD(self):
                self._answer(False)

            def _answer(self, with_body):
                status = 200 if self.path == "/" else 404
                body = ("<html><body><h1>%s</h1></body></html>\n" % unit.hostname if status == 200
                        else "not found\n").encode()
                self.send_response(status)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if with_body:
                    self.wfile.write(body)
                log({"event": "http", "unit": mac, "method": self.command, "path": self.path, "status": status})

            def log_message(self, *_):
                pass  # the JSON line above says it

        try:
            server = http.server.ThreadingHTTPServer((unit.ip, unit.http_port), Page)
        except OSError as e:
            raise ServeError("unit %s: cannot serve its web page on %s:%d: %s"
                             % (mac, unit.ip, unit.http_port, e)) from None
        server.daemon_threads = True
        self.web.append(server)
        unit.http_port = server.server_address[1]  # the port taken when 0 was asked for
        return server

    def _ftp_handler(self, unit, mac, home, DummyAuthorizer, AuthenticationFailed, FTPHandler):
        log = self.log

        class Account(DummyAuthorizer):
            def validate_authentication(self, username, password, handler):
                if username != FTP_USER or password.encode("utf-8", "surrogateescape") != unit.ftp_password:
                    raise AuthenticationFailed("Authentication failed.")

        authorizer = Account()
        authorizer.add_user(FTP_USER, "", home, perm="elradfmwMT")

        class Unit(FTPHandler):
            def on_login(self, username):
                log({"event": "ftp_login", "unit": mac, "user": username, "ok": True})

            def on_login_failed(self, username, password):
                log({"event": "ftp_login", "unit": mac, "user": username, "ok": False})

            def on_file_received(self, path):
                log({"event": "ftp_upload", "unit": mac,
                     "file": "/" + os.path.relpath(path, home).replace(os.sep, "/"),
                     "size": os.path.getsize(path)})

        Unit.authorizer = authorizer
        Unit.auth_failed_timeout = 1  # a refused login is answered after 1 s (pyftpdlib: 3 s)
        Unit.banner = "%s FTP server ready." % unit.hostname
        return Unit

    def close(self):
        """Stops the web servers and closes every listening socket. The FTP
        servers' thread is a daemon: it ends with the program."""
        serving = bool(self.threads)
        for web in self.web:
            if serving:
                web.shutdown()
            web.server_close()
        if not serving:
            for ftp in self.ftp:
                ftp.close_all()
        shutil.rmtree(self.root, ignore_errors=True)
