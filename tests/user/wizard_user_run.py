#!/usr/bin/python3
"""The real wizard driven the way a person drives it.

Starts the built nas-setup-wizard on an X display of its own (Xvfb) under a
real window manager (Debian's openbox) and clicks and types through one
scenario with xdotool:

  configure   discovery of three units, a wrong password ("Authentication
              failed" box: a click on the wizard window, then Return answers
              the box), the right one, a new host name and password, the
              configure dialog's rows, OK to the Complete page, Exit with
              Cancel (Escape after a click on the wizard window; the wizard
              goes on) and with OK (the process ends with status 0)
  initialise  discovery, login to a unit without a system, the initialise
              dialog: web check against an HTTP server, firmware upload to an
              FTP server, install, and the final restart counting
  install_failed
              the initialise run up to the install, the keyboard taken to
              the wizard window by a click on it while the dialog runs; the
              unit's install fails: once the dialog's OK is enabled, the
              dialog has the keyboard and Return (no click) presses OK: the
              Complete page
  no_firmware the initialise run with no firmware file beside the program,
              against a unit whose web port record is empty (the web check
              goes to port 80, where its page is): "ROM file not found" is
              up as the run ends; the box keeps the keyboard, Return answers
              it, then the dialog has the keyboard and Return presses its
              OK: the Complete page
  copies      "Configure system" against a unit whose network reply comes
              twice in one burst and that refuses the new password: the
              network row reads "OK", the password row "Failed" (red); once
              OK is enabled the dialog has the keyboard and Return (no
              click) presses OK: the Complete page
  next_unit   two units in one run: a wrong password for the unit that needs
              its system (its refusal says so), Back, then a unit whose
              login reply says nothing of its state: its login page's
              password field is empty (Return asks for a password), and it
              gets the configure dialog ("Configure system"), not the
              initialise one; it refuses its new password, so "Start
              Browser" is greyed on the Complete page; "Setup Other Device",
              then a unit to which nothing is sent: "Start Browser" usable,
              opening its page on the default port (its web port record is
              empty)
  timeout     discovery, then a unit that does not answer its login:
              "Operation timeout!" after the login wait, dismissed, Back,
              another unit, whose login page's password field is empty,
              then Exit
  keyboard    the keyboard alone, no click from the start: after the first
              scan Down chooses the first row and Tab, Tab, Space opens its
              login page; Tab, Space (Back), Tab, Space (Rescan): after the
              rescan the same again, then the password and Return, Space on
              the network page; on the password page two passwords that
              differ ("Password mismatch!", Return answers it), then the new
              password typed, Tab, typed again, Return: the unit receives it
  unit_left   a unit whose login answer is held back: "Operation timeout!",
              Back, another unit's login; the first unit's answer comes
              now, then the other's own: the other unit's network page
  two_boxes   Exit pressed while a login's answer is held back: the stop
              question is up when "Operation timeout!" opens over it; with
              nobody acting the wizard is idle and the keyboard stays with
              the top box, also after a click on the wizard window or on
              the stop question; Return answers it, Escape the stop question,
              and the login tried again leads to the network page
  login_retry a unit whose login answers are held back: after "Operation
              timeout!" the password is tried again with another, and the
              first try's answer comes during the retry's wait; right then
              wrong reads "Authentication failed", wrong then right leads to
              the network page, and the new password then set goes with the
              accepted try's key
  refused_step
              "Configure system" on a unit that holds its approval of the
              network settings past the step's wait and refuses the new
              password at once: the approval comes after the refusal, and
              the password row reads "Failed"; "Start Browser" is greyed
  pictures    the program copied alone into an empty folder (as installed)
              draws the banner and the side bar with its balls exactly as the
              build's binary does where it was built

Both progress dialogs have no close, minimise or maximise button (the
window manager does not allow those actions, _NET_WM_ALLOWED_ACTIONS, or
its frame has no title bar, _NET_FRAME_EXTENTS: openbox allows close and
minimise on every window); a close request, sent as a window manager's
close button sends it (WM_DELETE_WINDOW), changes nothing; a click on the
wizard window leaves the dialog above it (_NET_CLIENT_LIST_STACKING, and a
screenshot). These checks are made while no wait of the wizard's can run
out meanwhile, however long a busy machine makes them: the initialise
dialog is checked during its run while the unit holds its install (the
wizard waits for that without a limit within the run's own; the close
request comes while OK is still disabled), the configure dialog once its
run is over (every step of its run has a time limit).

Before the wizard starts, a client started as the wizard is (in its network
namespace) must reach this run's own X server; a display that cannot be had
is the run's failure ("could not get a display"), not the wizard's.

As root the wizard runs in a network namespace of its own, joined by a veth
pair to a second one where the unit simulator answers by broadcast (and the
HTTP and FTP servers listen on the unit's address), so 255.255.255.255 never
leaves the pair. Elsewhere it says so in one line and runs on loopback with
unicast replies: the simulator binds a port of the system's choice and says
which, the wizard's own port lies below the range the system hands out for
port 0, so that nothing else is given it before the wizard binds it.

Every page passed is saved as a PNG in --screens (from Xvfb's frame buffer
file: no screenshot tool needed). Every wait has a deadline; every process
started here is ended on every path.

Usage: wizard_user_run.py --wizard BIN --sim UNIT_SIM --screens DIR SCENARIO
(WIZARD_USER_LOOPBACK=1 takes the loopback way even as root.)
Exit status: 0 passed, 1 failed, 77 skipped.
"""
import argparse
import fcntl
import hashlib
import json
import os
import random
import re
import select
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.dont_write_bytecode = True  # keep the source folder clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x11  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, with pyftpdlib
SUITE_LIMIT_S = 240                  # the whole run of one scenario
# A person's pause before a click. The wizard takes the clicks that follow
# each other within the double-click interval (400 ms) as one burst, which
# acts only on the page shown when it began; so a click meant for the page
# that the last one brought up is sent only after that page has been seen
# (every scenario waits for it) and this long after that. A longer pause on
# a slow machine changes nothing.
PRESS_PAUSE_S = 0.6

# Window geometry from the window tables (inner size 597x443; the page
# canvases stand at 250,90 once the wizard window is open).
MAIN_SIZE = (597, 443)
CANVAS = (250, 90)
LIST = (190, 94, 363, 279)                  # ListBox1
NEXT_BTN = (400, 401, 60, 22)
RESCAN_BTN = (309, 401, 60, 22)             # "Rescan" / "Back"
EXIT_BTN = (485, 401, 60, 22)
HOST_FIELD = (111, 10, 118, 22)             # in PH3_Canvas
PASS_FIELD = (CANVAS[0] + 110, CANVAS[1] + 92, 119, 22)  # on the login page
# On the Complete page (PH7_Canvas, at CANVAS).
SETUP_OTHER_BTN = (CANVAS[0] + 62, CANVAS[1] + 52, 124, 22)
BROWSER_BTN = (CANVAS[0] + 60, CANVAS[1] + 107, 124, 22)
SIDE_BALLS = [(32, 57), (32, 118), (32, 180), (32, 242), (32, 304)]  # 18x19 each
# The drawn pictures of the wizard window: the banner and the side bar with
# its balls on the backdrop.
BACKDROP_REGIONS = {"banner": (0, 0, 597, 44), "side bar": (0, 44, 140, 399)}
# Side bar entries of a five-bay unit: discovery, login, network, password, complete.
ENTRY_DISCOVERY, ENTRY_LOGIN, ENTRY_NETWORK, ENTRY_PASSWORD, ENTRY_COMPLETE = range(5)

# The configure dialog ("Progress...", 240x230-ish) and its state labels.
SET_OK_BTN = (90, 200, 60, 22)
# For a five-bay unit the service and RAID rows are hidden and the password
# row moves up to the service row's place.
SET_ROWS = {"network": (149, 38, 80, 20), "password": (149, 70, 80, 20)}
# The initialise dialog's state labels.
FW_ROWS = {"network": (145, 14, 80, 20), "password": (145, 46, 80, 20), "segment": (145, 78, 80, 20),
           "upload": (145, 110, 80, 20), "install": (145, 142, 80, 20), "restart": (145, 174, 80, 20)}

FW_OK_BTN = (90, 246, 60, 22)
# The two dialogs' inner sizes: which of the two paths a run takes.
SET_SIZE = (249, 250)
FW_SIZE = (249, 279)
DIALOG_BACKGROUND = (0xCC, 0xCC, 0xCC)
DIALOG_CORNER = (2, 2, 6, 6)                # background in both dialogs
WIZARD_SPOT = (140, 12, 4, 4)               # the wizard's banner, left of where a dialog stands
# What a progress dialog must not offer under a window manager.
ACTIONS_RULED_OUT = {"_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_MINIMIZE",
                     "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"}

GREEN = (0x00, 0x4F, 0x00)   # "OK", counters
RED = (0xFF, 0x00, 0x00)     # "Failed"
BLUE = (0x00, 0x00, 0x9B)    # "Skipped"

# Where X servers put their socket files; the root window property that
# marks this run's own server.
X11_SOCKETS = "/tmp/.X11-unix"
DISPLAY_MARK = "_WIZARD_USER_RUN"

# Addresses inside the private namespaces.
UNIT_NS_IP = "10.201.0.1"
WIZARD_NS_IP = "10.201.0.2"

MAC_CONFIG = "00-1A-2B-3C-5E-01"
MAC_INIT = "00-1A-2B-3C-5E-02"
MAC_PLAIN = "00-1A-2B-3C-5E-03"


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def log(text):
    print("[%6.1f] %s" % (time.monotonic() - START, text), flush=True)


START = time.monotonic()


def wait_until(what, predicate, timeout):
    """Polls `predicate` until it gives something true; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(0.1)


# ----------------------------------------------------------------- processes

class Processes:
    """Everything started here, ended in reverse order on every path."""

    def __init__(self):
        self.procs = []

    def start(self, name, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        proc = subprocess.Popen(argv, start_new_session=True, **kw)
        self.procs.append((name, proc))
        return proc

    def stop(self, proc, grace=3.0):
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                proc.wait(grace)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait(5)

    def stop_all(self):
        for _, proc in reversed(self.procs):
            try:
                self.stop(proc)
            except Exception as e:  # keep ending the others
                print("cleanup: %s" % e, file=sys.stderr)


def run(argv, timeout=15, check=True, **kw):
    try:
        result = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                timeout=timeout, **kw)
    except subprocess.TimeoutExpired:
        raise Failure("%s did not end within %d s" % (" ".join(argv), timeout))
    if check and result.returncode != 0:
        raise Failure("%s failed (%d): %s" % (" ".join(argv), result.returncode, result.stderr.strip()))
    return result


# ----------------------------------------------------------------- network

class Network:
    """Two private namespaces joined by a veth pair, or plain loopback."""

    def __init__(self, tag):
        self.units_ns = "wzuser-u-%s" % tag
        self.wizard_ns = "wzuser-w-%s" % tag
        self.made = []
        self.private = False
        self.unit_ip = None
        self.unit_port = 11000
        self.wizard_port = 11001

    def setup(self):
        reason = self._make_namespaces()
        if reason is None:
            self.private = True
            self.unit_ip = UNIT_NS_IP
            log("network: private namespaces %s / %s, veth %s <-> %s"
                % (self.units_ns, self.wizard_ns, UNIT_NS_IP, WIZARD_NS_IP))
            return
        print("no network namespace here (%s): running on loopback with unicast replies and free ports" % reason,
              flush=True)
        self.teardown()
        # The unit's web and FTP servers take an address of their own in the
        # loopback range, so they meet nothing else on ports 80 and 21 (not
        # even another run's: the address comes from this process's number).
        pid = os.getpid()
        self.unit_ip = "127.%d.%d.%d" % (100 + (pid >> 15) % 128, (pid >> 7) & 0xFF, 1 + (pid & 0x7F))
        self.wizard_port = port_for_later_bind()
        # Where the probes go while no simulator runs (nothing listens
        # there); a simulator binds a port of its own and says which.
        self.unit_port = port_for_later_bind(avoid=(self.wizard_port,))

    def _make_namespaces(self):
        if os.environ.get("WIZARD_USER_LOOPBACK") == "1":
            return "WIZARD_USER_LOOPBACK=1"
        if os.geteuid() != 0:
            return "not root"
        if shutil.which("ip") is None:
            return "no ip tool"
        for ns in (self.units_ns, self.wizard_ns):
            r = run(["ip", "netns", "add", ns], check=False)
            if r.returncode != 0:
                return "ip netns add: " + r.stderr.strip()
            self.made.append(ns)
        # Both veth ends are made inside the namespaces: neither ever exists
        # in the host's namespace.
        r = run(["ip", "link", "add", "veth-u", "netns", self.units_ns, "type", "veth",
                 "peer", "name", "veth-w", "netns", self.wizard_ns], check=False)
        if r.returncode != 0:
            return "veth: " + r.stderr.strip()
        for ns, dev, ip in ((self.units_ns, "veth-u", UNIT_NS_IP), (self.wizard_ns, "veth-w", WIZARD_NS_IP)):
            run(["ip", "-n", ns, "addr", "add", ip + "/24", "dev", dev])
            run(["ip", "-n", ns, "link", "set", "lo", "up"])
            run(["ip", "-n", ns, "link", "set", dev, "up"])
            # 255.255.255.255 leaves by the default route: the veth end.
            run(["ip", "-n", ns, "route", "add", "default", "dev", dev])
        return None

    def in_units(self, argv):
        return ["ip", "netns", "exec", self.units_ns] + argv if self.private else argv

    def in_wizard(self, argv):
        return ["ip", "netns", "exec", self.wizard_ns] + argv if self.private else argv

    def wizard_args(self):
        if self.private:
            return []  # the product's broadcast address, ports and detected address
        return ["--broadcast", "127.0.0.1", "--unit-port", str(self.unit_port),
                "--wizard-port", str(self.wizard_port), "--wizard-ip", "127.0.0.1"]

    def sim_args(self):
        if self.private:
            return []  # 0.0.0.0:11000, replies by broadcast to 255.255.255.255:11001
        return ["--listen", "127.0.0.1", "--port", "0",
                "--reply-port", str(self.wizard_port), "--unicast"]

    def wizard_took_in_everything(self):
        """True when the wizard's receive socket holds no datagram: everything
        sent to it before has been read (the wizard acts on each datagram as
        it reads it)."""
        out = run(self.in_wizard(["cat", "/proc/net/udp"])).stdout
        port = ":%04X" % self.wizard_port
        queues = [int(f[4].split(":")[1], 16) for f in (line.split() for line in out.splitlines()[1:])
                  if len(f) > 4 and f[1].endswith(port)]
        if not queues:
            raise Failure("no socket of the wizard's on port %d" % self.wizard_port)
        return all(q == 0 for q in queues)

    def teardown(self):
        for ns in self.made:
            run(["ip", "netns", "del", ns], check=False)
        self.made = []


def lowest_ephemeral_port():
    """The lowest port the system hands out for port 0 (32768 when unknown)."""
    try:
        low = int(read("/proc/sys/net/ipv4/ip_local_port_range").split()[0])
    except (IndexError, ValueError):
        return 32768
    return low if low > 1024 else 32768


# The claims of this run's ports (see claim_port), open until the run ends.
_port_claims = []


def claim_port(port):
    """Claims `port` for this process unless another test process holds it:
    a lock on a file named after it, let go of when the process ends (the
    C++ tests claim theirs in the same place). Without a place for the
    claims, the bind probe alone decides."""
    folder = os.path.join(tempfile.gettempdir(), "nas-wizard-test-ports")
    try:
        os.makedirs(folder, exist_ok=True)
        fd = os.open(os.path.join(folder, str(port)), os.O_RDONLY | os.O_CREAT | os.O_CLOEXEC, 0o666)
    except OSError:
        return True
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(fd)
        return False
    _port_claims.append(fd)
    return True


def port_for_later_bind(avoid=()):
    """A UDP port that nothing holds just now, for a socket that another
    process binds later. A port got by binding port 0 lies in the range the
    system hands out for port 0: until the later bind, any socket that binds
    port 0 or sends unbound may be given it. This one lies below that range,
    where only a bind to that very port takes it, and claimed, so that runs
    side by side never get the same one."""
    first = 12000  # clear of the product's own ports
    low = lowest_ephemeral_port()
    rng = random.SystemRandom()
    if low - first >= 1000:
        for _ in range(100):
            port = first + rng.randrange(low - first)
            if port in avoid or not claim_port(port):
                continue
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                try:
                    s.bind(("0.0.0.0", port))
                except OSError:
                    continue
            return port
    for _ in range(20):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("0.0.0.0", 0))
            port = s.getsockname()[1]
        if port not in avoid:
            return port
    raise Failure("no free UDP port")


# ----------------------------------------------------------------- display

class Display:
    """An Xvfb server of this run's own, whose frame buffer is a file (XWD)
    read directly, with a window manager on it.

    The server takes the first display number free among the abstract
    sockets of the host's network namespace (-displayfd), where a number
    cannot be taken twice. The wizard, though, runs in a network namespace
    of its own, where no abstract socket of the host is seen: it reaches the
    server only through the socket file /tmp/.X11-unix/X<n>, and that file is
    anybody's. A server that ends unlinks its file after it has let go of its
    abstract socket, so another one that takes the same number in between
    loses its file to it; another server in a network namespace of its own
    (for its abstract socket) replaces the file of the same number. So, with
    namespaces, the server's socket file lies in a folder of this run's own,
    mounted over /tmp/.X11-unix for the server and for the wizard alone
    (private mount namespaces), and before the wizard starts, a client
    started just as the wizard is reads back a mark that this run left on
    its server's root window."""

    def __init__(self, procs, work, own_sockets):
        self.procs = procs
        self.work = work
        self.fbdir = os.path.join(work, "fb")
        os.makedirs(self.fbdir)
        self.sockets = None
        if own_sockets:
            self.sockets = os.path.join(work, "x11")
            os.mkdir(self.sockets)
            os.chmod(self.sockets, 0o1777)
            os.makedirs(X11_SOCKETS, mode=0o1777, exist_ok=True)  # the mount point
        r, w = os.pipe()
        # No auto-repeat (-r): xdotool presses and releases each key in two
        # requests, and when it gets the processor back late between them (a
        # busy machine), the server would repeat the key meanwhile and type
        # "useeeer" for "user".
        self.proc = procs.start("Xvfb", self.client(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-fbdir", self.fbdir,
             "-nolisten", "tcp", "-noreset", "-r"]),
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.err"), "w"))
        os.close(w)
        number = b""
        deadline = time.monotonic() + 20
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise Failure("could not get a display: Xvfb did not start (%s)"
                                  % read(os.path.join(work, "xvfb.err")).strip()[-300:])
                ready, _, _ = select.select([r], [], [], 0.5)
                if ready:
                    chunk = os.read(r, 16)
                    if not chunk:
                        break
                    number += chunk
        finally:
            os.close(r)
        if not number.strip().isdigit():
            raise Failure("could not get a display: Xvfb gave no display number")
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("XAUTHORITY", None)
        log("display %s%s" % (self.name, ", socket in %s" % self.sockets if self.sockets else ""))

    def client(self, argv, hide=()):
        """`argv` run so that it sees this run's socket folder as
        /tmp/.X11-unix, and the folders in `hide` empty."""
        if not self.sockets:
            return argv
        script = 'mount --bind "$0" %s' % X11_SOCKETS
        for folder in hide:
            script += " && mount -t tmpfs -o size=4k,mode=0555 hidden %s" % shlex.quote(folder)
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script + ' && exec "$@"',
                self.sockets] + argv

    def can_hide(self):
        return self.sockets is not None

    def check_reachable(self, where, what):
        """Fails with "could not get a display" unless a client started by
        `where` (a function that wraps an argv, as the wizard's is wrapped)
        reaches this run's own server."""
        self.alive()
        mark = "%d-%s" % (os.getpid(), os.urandom(6).hex())
        r = run(["xprop", "-root", "-f", DISPLAY_MARK, "8s", "-set", DISPLAY_MARK, mark], env=self.env,
                check=False)
        if r.returncode != 0:
            raise Failure("could not get a display: %s: %s" % (self.name, r.stderr.strip()))
        r = run(where(self.client(["xprop", "-root", DISPLAY_MARK])), env=self.env, check=False)
        if r.returncode != 0 or ('"%s"' % mark) not in r.stdout:
            raise Failure("could not get a display: a client %s does not reach this run's server on %s (%s)"
                          % (what, self.name, (r.stderr.strip() or r.stdout.strip() or "no answer")[:300]))
        log("display %s reached %s" % (self.name, what))

    def alive(self):
        if self.proc.poll() is not None:
            raise Failure("the X server ended (status %s): %s"
                          % (self.proc.returncode, read(os.path.join(self.work, "xvfb.err")).strip()[-300:]))
        return True

    def start_window_manager(self):
        """Debian's openbox on the display, with its own default settings
        (none of the user's), once it owns the window manager selection."""
        home = os.path.join(self.work, "openbox")
        env = dict(self.env, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_DATA_HOME=os.path.join(home, "data"))
        self.wm_err = os.path.join(self.work, "openbox.err")
        self.wm = self.procs.start("openbox", ["openbox", "--sm-disable"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=open(self.wm_err, "w"))

        def owned():
            self.alive()
            if self.wm.poll() is not None:
                raise Failure("openbox ended (status %s): %s" % (self.wm.returncode, read(self.wm_err).strip()[-300:]))
            return x11.selection_owner(self.name, "WM_S0") != 0
        wait_until("openbox to own the window manager selection", owned, 20)
        # It owns the selection a moment before it takes the root window's
        # requests: ready once it has answered one.
        wait_until("openbox to answer a request",
                   lambda: owned() and x11.window_manager_round_trip(self.name, 1.0), 20)
        log("window manager: openbox")

    def wm_round_trip(self):
        """Returns once the window manager has handled everything sent to
        the display before (a click, a close request)."""
        self.alive()
        if not x11.window_manager_round_trip(self.name, 15.0):
            raise Failure("openbox did not answer within 15 s")

    def allowed_actions(self, window):
        """What the window manager lets the user do with a window
        (_NET_WM_ALLOWED_ACTIONS), or None when it has not said."""
        r = run(["xprop", "-id", str(window), "_NET_WM_ALLOWED_ACTIONS"], env=self.env, check=False)
        if r.returncode != 0:
            raise Failure("window %d is gone: %s" % (window, r.stderr.strip().splitlines()[0] if r.stderr else ""))
        out = r.stdout
        found = re.search(r"_NET_WM_ALLOWED_ACTIONS\(ATOM\) = (.*)", out)
        return [a.strip() for a in found.group(1).split(",") if a.strip()] if found else None

    def settled_geometry(self, window, what):
        """A window's geometry once the window manager has framed it and
        moves it no more: the same before and after a round trip through
        the window manager. (A window is seen mapped a moment before its
        frame takes its final shape.)"""
        def settled():
            before = self.geometry(window, check=False)
            if before is None or self.frame_extents(window) is None:
                return None
            self.wm_round_trip()
            return before if self.geometry(window, check=False) == before else None
        return wait_until("%s to settle in its frame" % what, settled, 15)

    def frame_extents(self, window):
        """The window manager's frame around a window: left, right, top,
        bottom (_NET_FRAME_EXTENTS), or None when it has not said."""
        out = run(["xprop", "-id", str(window), "_NET_FRAME_EXTENTS"], env=self.env, check=False).stdout
        found = re.search(r"_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+)", out)
        return tuple(int(v) for v in found.groups()) if found else None

    def stacking(self):
        """The managed windows from the bottom up (_NET_CLIENT_LIST_STACKING)."""
        out = run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=self.env).stdout
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out.split("#", 1)[-1])]

    def xdotool(self, *args, check=True):
        return run(["xdotool"] + [str(a) for a in args], env=self.env, check=check)

    def windows(self, name):
        r = self.xdotool("search", "--onlyvisible", "--name", name, check=False)
        return [int(w) for w in r.stdout.split()]

    def geometry(self, window, check=True):
        """A window's inside (without the window manager's frame) on the
        screen: x, y, width, height. (xdotool's getwindowgeometry counts the
        frame's offset twice under a window manager.) With check false, None
        while the window manager is between two frames of the window."""
        r = run(["xwininfo", "-id", str(window)], env=self.env, check=False)
        values = dict(re.findall(r"^\s*(Absolute upper-left X|Absolute upper-left Y|Width|Height):\s+(-?\d+)",
                                 r.stdout, re.M))
        if r.returncode != 0 or len(values) != 4:
            if not check:
                return None
            raise Failure("xwininfo gave no geometry for window %d: %s" % (window, r.stderr.strip()))
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def click(self, rect, button=1):
        """Clicks the centre of a rectangle given in screen coordinates, and
        returns once the window manager has handled the click. It holds a
        click on a window until it has dealt with it (focus on click), while
        keys go straight to the focused window: keys sent before it lets the
        click go would reach the window before the click, and miss the field
        or list that the click gives the focus to."""
        x, y, w, h = rect
        self.xdotool("mousemove", x + w // 2, y + h // 2)
        self.xdotool("click", button)
        self.wm_round_trip()

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window, check=False)

    def key(self, *keys):
        self.xdotool("key", "--delay", 60, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", 40, text)

    # -- the frame buffer

    def frame(self):
        data = open(os.path.join(self.fbdir, "Xvfb_screen0"), "rb").read()
        hdr = struct.unpack(">25I", data[:100])
        header_size, width, height = hdr[0], hdr[4], hdr[5]
        bpp, bpl, ncolors = hdr[11], hdr[12], hdr[19]
        if bpp != 32 or hdr[7] != 0:
            raise Failure("unexpected frame buffer format (bpp %d, byte order %d)" % (bpp, hdr[7]))
        return Frame(data, header_size + ncolors * 12, width, height, bpl)


class Frame:
    """A copy of the screen: 32-bit pixels, blue, green, red, unused."""

    def __init__(self, data, offset, width, height, bpl):
        self.data, self.offset, self.width, self.height, self.bpl = data, offset, width, height, bpl

    def pixel(self, x, y):
        i = self.offset + y * self.bpl + x * 4
        return self.data[i + 2], self.data[i + 1], self.data[i]

    def has_colour(self, rect, colour, tolerance=24, at_least=4):
        x0, y0, w, h = rect
        count = 0
        for y in range(max(0, y0), min(self.height, y0 + h)):
            for x in range(max(0, x0), min(self.width, x0 + w)):
                p = self.pixel(x, y)
                if all(abs(p[k] - colour[k]) <= tolerance for k in range(3)):
                    count += 1
                    if count >= at_least:
                        return True
        return False

    def region(self, rect):
        x0, y0, w, h = rect
        return b"".join(self.data[self.offset + y * self.bpl + x0 * 4: self.offset + y * self.bpl + (x0 + w) * 4]
                        for y in range(y0, y0 + h))

    def save_png(self, path):
        rows = []
        for y in range(self.height):
            line = self.data[self.offset + y * self.bpl: self.offset + y * self.bpl + self.width * 4]
            rgb = bytearray(self.width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            rows.append(b"\x00" + bytes(rgb))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body
                    + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))


# ----------------------------------------------------------------- the session

class Session:
    """One scenario's world: network, display, simulator, servers, wizard."""

    def __init__(self, args, scenario):
        self.args = args
        self.scenario = scenario
        self.procs = Processes()
        self.work = tempfile.mkdtemp(prefix="wizard-user-")
        self.net = Network("%d" % os.getpid())
        self.display = None
        self.wizard = None
        self.main = None
        self.sim = None
        self.shot_no = 0
        os.makedirs(args.screens, exist_ok=True)
        # This run's pictures replace the last run's of the same scenario.
        for name in os.listdir(args.screens):
            if name.startswith(scenario + "-") and name.endswith(".png"):
                os.remove(os.path.join(args.screens, name))

    def close(self):
        self.procs.stop_all()
        self.net.teardown()
        if self.args.keep:
            log("kept %s" % self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.work, name)

    # -- peers

    def units_file(self, init_password, init_faults=None, init_fails=(), changes=None):
        """The three units; `init_faults` and `init_fails` for the one that
        needs its system; `changes` sets further fields of units by MAC:
        {MAC: {field: value}}."""
        units = [
            # The address is only what the unit reports (requests go to the
            # broadcast address); the network page takes no loopback address.
            {"mac": MAC_CONFIG, "ip": "10.201.0.21",
             "netmask": "255.255.255.0", "gateway": "10.201.0.254", "dns": ["10.201.0.254"],
             "hostname": "user-locked", "model": "NX-2400", "firmware": "2.3.1", "password": "secret",
             "disks": [{"number": 1, "size_kb": 976762584, "model": "Disk-A", "version": "1.0", "status": "OK"}],
             "raid": {"type": "J", "size_kb": 976762584, "status": "Healthy"},
             "has_system": True,
             # Its configuration replies come at once.
             "faults": {"delay_ms": {"discover": 300, "login": 300, "upgrade": 300}}},
            {"mac": MAC_INIT, "ip": self.net.unit_ip, "netmask": "255.255.255.0", "gateway": "10.201.0.254",
             "dhcp": True, "hostname": "user-new", "model": "NX-4400", "firmware": "0.9.0",
             "password": init_password,
             "disks": [{"number": 1, "size_kb": 976762584, "model": "Disk-B", "version": "2.1", "status": "OK"}],
             "raid": {"type": "N", "size_kb": 0, "status": ""}, "has_system": False,
             "timing": {"reboot_ms": 500, "format_ms": 500, "install_ms": 1500},
             "faults": dict(init_faults or {}), "fails": list(init_fails)},
            {"mac": MAC_PLAIN, "ip": "10.201.0.23" if self.net.private else "127.0.0.1",
             "netmask": "255.255.255.0", "gateway": "10.201.0.254", "hostname": "user-plain",
             "password": "admin", "has_system": True},
        ]
        for unit in units:
            unit.update((changes or {}).get(unit["mac"], {}))
        path = self.path("units.json")
        with open(path, "w") as f:
            json.dump({"units": units}, f)
        return path

    def start_sim(self, units):
        self.sim_log = self.path("sim.jsonl")
        out = self.path("sim.out")
        self.sim = self.procs.start("unit-sim", self.net.in_units(
            [SYSTEM_PYTHON, self.args.sim, "--units", units, "--log", self.sim_log, "--log-replies",
             "--max-runtime", str(SUITE_LIMIT_S + 30)] + self.net.sim_args()),
            stdout=open(out, "w"), stderr=open(self.path("sim.err"), "w"))
        ready = wait_until("the simulator to be ready", lambda: ready_line(read(out)), 20)
        self.net.unit_port = ready["port"]

    def stop_sim(self):
        self.procs.stop(self.sim)
        log("simulator stopped")

    def sim_events(self):
        events = []
        for line in read(self.sim_log).splitlines():
            try:
                events.append(json.loads(line))
            except ValueError:
                pass
        return events

    def requests(self, kind, mac=None):
        return [e for e in self.sim_events()
                if e.get("event") == "request" and e.get("kind") == kind and (mac is None or e.get("mac") == mac)]

    def start_web_and_ftp(self, password):
        """The unit's web page and FTP server, on its address, ports 80 and 21."""
        web = self.path("web")
        os.makedirs(web)
        with open(os.path.join(web, "index.html"), "w") as f:
            f.write("<html><body>unit</body></html>\n")
        self.web_log = self.path("http.err")
        self.procs.start("http", self.net.in_units(
            [SYSTEM_PYTHON, "-m", "http.server", "80", "--bind", self.net.unit_ip, "--directory", web]),
            stdout=subprocess.DEVNULL, stderr=open(self.web_log, "w"))
        self.ftp_root = self.path("ftp")
        os.makedirs(os.path.join(self.ftp_root, "mnt", "tmp"))
        out = self.path("ftp.out")
        self.procs.start("ftp", self.net.in_units(
            [SYSTEM_PYTHON, os.path.join(HERE, "ftp_unit.py"), "--address", self.net.unit_ip,
             "--root", self.ftp_root, "--lifetime", str(SUITE_LIMIT_S + 30)]),
            env=dict(os.environ, UNIT_FTP_PASSWORD=password),
            stdout=open(out, "w"), stderr=open(self.path("ftp.err"), "w"))
        wait_until("the FTP server to be ready", lambda: "ready" in read(out), 20)
        # The web server prints nothing when ready: wait until its port answers.
        wait_until("the web server to listen", lambda: self.port_open(80), 20)

    def port_open(self, port):
        probe = ("import socket,sys;s=socket.socket();s.settimeout(1);"
                 "sys.exit(s.connect_ex((%r,%d)))" % (self.net.unit_ip, port))
        return run(self.net.in_wizard([SYSTEM_PYTHON, "-c", probe]), check=False).returncode == 0

    # -- the wizard

    def start_wizard(self, firmware=None, in_place=False, tag="app", hide=(), browser=False):
        """Starts the wizard: a copy of the binary alone in an empty folder
        (with `firmware` as upgrade.rom beside it), as an installed program
        stands, or with `in_place` the build's binary where it was built.
        The folders in `hide` look empty to it (where mounts can be made).
        With `browser`, the desktop's browser launcher (xdg-open) that the
        wizard finds first on its search path only notes the address it is
        given (browser_addresses())."""
        if in_place:
            binary = self.args.wizard
        else:
            app_dir = self.path(tag)
            os.makedirs(app_dir)
            binary = os.path.join(app_dir, os.path.basename(self.args.wizard))
            shutil.copy2(self.args.wizard, binary)
            if firmware is not None:
                with open(os.path.join(app_dir, "upgrade.rom"), "wb") as f:
                    f.write(firmware)
        runtime = self.path("runtime-" + tag)
        os.makedirs(runtime, mode=0o700)
        env = dict(self.display.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
                   QT_LOGGING_RULES="wizard.*=true", LANG="C.UTF-8")
        if browser:
            env["PATH"] = self.fake_browser() + os.pathsep + env.get("PATH", "")
        env.pop("WIZARD_MESSAGES_TO_STDERR", None)
        self.wizard_err = self.path("wizard.err" if tag == "app" else "wizard-%s.err" % tag)
        self.display.check_reachable(
            self.net.in_wizard, "in the wizard's network namespace" if self.net.private else "on this host")
        self.wizard = self.procs.start("wizard", self.net.in_wizard(self.display.client(
            [binary, "--runtime-dir", runtime] + self.net.wizard_args(), hide)),
            env=env, stdout=open(self.wizard_err[:-4] + ".out", "w"), stderr=open(self.wizard_err, "w"))
        self.main = wait_until("the wizard window", lambda: self.alive() and self.display.windows("^Setup Wizard$"), 30)[0]
        first = self.display.settled_geometry(self.main, "the wizard window")
        if first[2:] != MAIN_SIZE:
            raise Failure("wizard window is %dx%d, expected %dx%d" % (first[2:] + MAIN_SIZE))
        log("wizard window at %d,%d (frame %s)" % (first[:2] + (self.display.frame_extents(self.main),)))
        self._last_origin = first

    def fake_browser(self):
        """A folder holding an xdg-open that appends its address to a file."""
        folder = self.path("browser")
        os.makedirs(folder, exist_ok=True)
        self.browser_log = self.path("browser-addresses")
        launcher = os.path.join(folder, "xdg-open")
        with open(launcher, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> %s\n' % shlex.quote(self.browser_log))
        os.chmod(launcher, 0o755)
        return folder

    def browser_addresses(self):
        return read(self.browser_log).splitlines()

    @property
    def origin(self):
        """The wizard window's inside on the screen, read afresh: the window
        manager may still move it a moment after it was first seen framed."""
        where = wait_until("the wizard window's place",
                           lambda: self.alive() and self.display.geometry(self.main, check=False), 10)
        if where != getattr(self, "_last_origin", where):
            log("wizard window now at %d,%d (frame %s)" % (where[:2] + (self.display.frame_extents(self.main),)))
        self._last_origin = where
        return where

    def alive(self):
        if self.wizard.poll() is not None:
            raise Failure("the wizard ended (status %s):\n%s" % (self.wizard.returncode, read(self.wizard_err)))
        return True

    def at(self, rect, base=None):
        """A rectangle of the wizard window (or `base`) in screen coordinates."""
        bx, by = (base or self.origin)[:2]
        return (bx + rect[0], by + rect[1], rect[2], rect[3])

    def click(self, rect):
        self.alive()
        time.sleep(PRESS_PAUSE_S)
        self.display.click(rect)

    def boxes(self):
        """Message boxes of the wizard: its visible top-level windows other
        than the wizard window, the progress dialogs and the welcome window
        (a box has no title of its own and goes by the program's name)."""
        r = self.display.xdotool("search", "--onlyvisible", "--classname", "nas-setup-wizard", check=False)
        found = []
        for w in (int(x) for x in r.stdout.split()):
            if w == self.main:
                continue
            name = self.display.xdotool("getwindowname", w, check=False).stdout.strip()
            if name not in ("Progress...", "Welcome"):
                found.append(w)
        return found

    def wait_box(self, what, timeout=15):
        box = wait_until(what, lambda: self.alive() and self.boxes(), timeout)[0]
        geometry = self.display.geometry(box)
        log("%s: box %dx%d" % ((what,) + geometry[2:]))
        return box, geometry

    def wait_no_box(self, what, timeout=10):
        wait_until(what, lambda: self.alive() and not self.boxes(), timeout)

    def lit_entry(self):
        origin = self.origin
        frame = self.display.frame()
        lit = []
        for k, (x, y) in enumerate(SIDE_BALLS):
            r, g, b = frame.pixel(origin[0] + x + 9, origin[1] + y + 9)
            if b > r + 60:
                lit.append(k)
        return lit[0] if len(lit) == 1 else None

    def wait_page(self, entry, what, timeout=15):
        wait_until("the %s page" % what, lambda: self.alive() and self.lit_entry() == entry, timeout)
        log("page: %s" % what)

    def screenshot(self, name):
        self.shot_no += 1
        time.sleep(0.3)  # let the last repaint reach the frame buffer
        path = os.path.join(self.args.screens, "%s-%02d-%s.png" % (self.scenario, self.shot_no, name))
        self.display.frame().save_png(path)
        log("screenshot %s" % os.path.basename(path))

    def button_enabled(self, rect):
        """Whether a push button's caption is drawn dark (enabled) rather than
        grey (disabled)."""
        frame = self.display.frame()
        x0, y0, w, h = rect
        dark = sum(1 for y in range(y0 + 4, y0 + h - 4) for x in range(x0 + 8, x0 + w - 8)
                   if sum(frame.pixel(x, y)) < 200)
        return dark >= 6

    def dialog_shown(self, dialog):
        return dialog in self.display.windows("^Progress\\.\\.\\.$")

    def wait_dialog(self, name):
        """The progress dialog that the last key brought up, once the window
        manager has framed it and it is drawn: its window and its inside on
        the screen."""
        dialog = wait_until("the %s dialog" % name,
                            lambda: self.alive() and self.display.windows("^Progress\\.\\.\\.$"), 15)[0]
        where = self.display.settled_geometry(dialog, "the %s dialog" % name)
        wait_until("the %s dialog to be drawn" % name,
                   lambda: self.alive() and self.display.frame().has_colour(
                       self.at(DIALOG_CORNER, where), DIALOG_BACKGROUND, tolerance=6, at_least=30), 15)
        return dialog, where

    def check_dialog(self, dialog, where, ok_rect, name, running):
        """The progress dialog under the window manager: no close, minimise
        or maximise button among its allowed actions; a close request sent as
        a window manager's close button sends it (WM_DELETE_WINDOW) leaves it
        there, with OK still disabled while it is `running` (enabled once its
        run is over); a click on the wizard window leaves it above the wizard
        window (and the keyboard with the wizard window)."""
        # No close, minimise or maximise button: the window manager does not
        # allow those actions, or (openbox allows close and minimise on every
        # window, whatever the window asks) the frame has no title bar for
        # buttons to sit in: its top is no thicker than its sides.
        actions = self.display.allowed_actions(dialog)
        if actions is None:
            raise Failure("the window manager gives the %s dialog no allowed actions" % name)
        offered = sorted(a.replace("_NET_WM_ACTION_", "") for a in ACTIONS_RULED_OUT.intersection(actions))
        if offered:
            extents = self.display.frame_extents(dialog)
            if extents is None or extents[2] > max(extents[0], extents[1]):
                raise Failure("the %s dialog has a title bar (frame extents %s) and the window manager allows %s"
                              % (name, extents, ", ".join(offered)))
            log("%s dialog: no title bar (frame extents left, right, top, bottom %s), so no %s button"
                % (name, ", ".join(map(str, extents)), ", ".join(offered).lower()))
        else:
            log("%s dialog: allowed actions %s" % (name, ", ".join(a.replace("_NET_WM_ACTION_", "")
                                                                    for a in actions)))

        ok = self.at(ok_rect, where)
        if self.button_enabled(ok) == running:
            raise Failure("the %s dialog's OK was %s before the close request" % (name, "enabled" if running else "disabled"))
        x11.ask_to_close(self.display.name, dialog)
        self.display.wm_round_trip()
        if self.button_enabled(ok) == running:
            raise Failure("the %s dialog's OK was %s after the close request" % (name, "enabled" if running else "disabled"))
        log("%s dialog: asked to close (WM_DELETE_WINDOW) %s" % (name, "during its run" if running else "after its run"))

        self.click(self.at(WIZARD_SPOT))
        stacking = self.display.stacking()
        self.screenshot("%s-dialog-after-a-click-on-the-wizard" % name)
        if not self.dialog_shown(dialog) or dialog not in stacking:
            raise Failure("the %s dialog is gone after a close request" % name)
        if stacking.index(dialog) < stacking.index(self.main):
            raise Failure("a click on the wizard window brought it above the %s dialog" % name)
        if not self.display.frame().has_colour(self.at(DIALOG_CORNER, where), DIALOG_BACKGROUND,
                                               tolerance=6, at_least=30):
            raise Failure("the %s dialog is not to be seen after a click on the wizard window" % name)
        log("%s dialog: stays above the wizard window after a click on it" % name)

    def keyboard_window(self):
        """The window that has the keyboard focus, or None."""
        out = self.display.xdotool("getwindowfocus", check=False).stdout.strip()
        return int(out) if out.isdigit() else None

    def press_ok_by_key(self, dialog, where, ok_rect, name, key="Return", ok_timeout=30):
        """Once the dialog's OK is enabled, the dialog has the keyboard and
        `key`, with no click first, presses OK: the dialog closes and the
        Complete page shows."""
        wait_until("the %s dialog's OK to be enabled" % name,
                   lambda: self.alive() and self.button_enabled(self.at(ok_rect, where)), ok_timeout)

        def dialog_has_keyboard():
            if not self.dialog_shown(dialog):
                raise Failure("the %s dialog closed by itself" % name)
            return self.keyboard_window() == dialog
        try:
            wait_until("the %s dialog to have the keyboard once its OK is enabled" % name, dialog_has_keyboard, 10)
        except Failure:
            focused = self.keyboard_window()
            raise Failure("the %s dialog's OK is enabled but the keyboard is with %s, not with the dialog"
                          % (name, "the wizard window" if focused == self.main else "window %s" % focused)) from None
        time.sleep(PRESS_PAUSE_S)
        self.display.key(key)
        self.wait_page(ENTRY_COMPLETE, "complete, after %s on the %s dialog" % (key, name))
        wait_until("the %s dialog to close" % name, lambda: not self.dialog_shown(dialog), 10)
        log("%s dialog: %s pressed its OK (no click)" % (name, key))

    def wizard_log(self):
        return read(self.wizard_err)

    # -- steps shared by the scenarios

    def discover_three(self, since=0):
        """The scan lists the three units; returns MAC -> row number. The
        scan is the first one, or the one whose lines the wizard's log holds
        from offset `since` on."""
        def listed():
            text = self.wizard_log()[since:]
            rows = listed_units(text)
            return rows if len(rows) == 3 and "scan ended" in text else None
        try:
            rows = wait_until("three units listed", listed, 20)
        except Failure:
            # The first probe leaves as the window opens; a slow start can
            # miss it, and a person would press Rescan.
            log("rescan")
            self.click(self.at(RESCAN_BTN))
            rows = wait_until("three units listed after a rescan", listed, 20)
        self.wait_page(ENTRY_DISCOVERY, "discovery")
        if not all(r["to"] == ("255.255.255.255" if self.net.private else "127.0.0.1")
                   for r in self.requests("discover")):
            raise Failure("a discovery probe did not come by broadcast")
        self.screenshot("discovery-three-units")
        return rows

    def choose(self, row):
        """Clicks the unit list's row `row` (1-based; the click is what enables
        Next), then Next. The rows' height is measured, not assumed: Home
        selects row 1 and its highlight shows where the rows are."""
        # A click on the list's empty lower part gives it the keyboard focus.
        x0, y0, w, h = self.at(LIST)
        self.display.click((x0 + 60, y0 + h - 40, 1, 1))
        self.display.key("End", "Home")
        top, bottom = wait_until("row 1's highlight", lambda: self.selection_band(), 5)
        height = bottom - top
        self.display.click((x0 + 60, top + (row - 1) * height, 1, height))
        centre = top + (row - 1) * height + height / 2

        def moved():
            band = self.selection_band()
            return band and abs((band[0] + band[1]) / 2 - centre) < height / 3
        wait_until("row %d's highlight" % row, moved, 5)
        self.click(self.at(NEXT_BTN))
        self.wait_page(ENTRY_LOGIN, "login")

    def selection_band(self):
        """The highlighted row's screen rows (top, bottom) in the unit list."""
        frame = self.display.frame()
        x0, y0, w, h = self.at(LIST)
        ys = [y for y in range(y0, y0 + h)
              if (lambda p: p[2] > 150 and p[2] > p[0] + 80)(frame.pixel(x0 + 60, y))]
        if not ys or ys[-1] - ys[0] > 40:
            return None
        return ys[0], ys[-1] + 1

    def login(self, password, mac):
        before = len(self.requests("login", mac))
        self.display.type(password)
        self.display.key("Return")
        wait_until("the login request", lambda: len(self.requests("login", mac)) > before, 10)

    def type_new_password(self, password):
        """On the password page: the new password, Tab, the same again."""
        self.display.type(password)
        self.display.key("Tab")
        self.display.type(password)

    def exit_with_ok(self):
        self.click(self.at(EXIT_BTN))
        self.wait_box("the Exit confirmation")
        # Cancel is the default button: Tab moves to OK, Space presses it.
        self.display.key("Tab", "space")
        try:
            self.wizard.wait(20)
        except subprocess.TimeoutExpired:
            raise Failure("the wizard did not end after Exit and OK")
        if self.wizard.returncode != 0:
            raise Failure("the wizard ended with status %d after Exit and OK" % self.wizard.returncode)
        log("Exit, OK: the wizard ended with status 0")


def listed_units(text):
    """MAC -> row number of the units that the wizard's log lines `text` list."""
    return {mac: int(row) for mac, row in re.findall(r"unit listed: MAC (\S+) address \S+ row (\d+)", text)}


def ready_line(text):
    """The simulator's ready line (a JSON object with "event": "ready") in
    its output, or None."""
    for line in text.splitlines():
        try:
            entry = json.loads(line)
        except ValueError:
            continue
        if isinstance(entry, dict) and entry.get("event") == "ready":
            return entry
    return None


def read(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


# ----------------------------------------------------------------- scenarios

def answer_after_click_on_wizard(s, box, what, key):
    """With a message box up, a click on the wizard window (which the box
    blocks) leaves the keyboard with the box: `key` then answers it."""
    s.click(s.at(WIZARD_SPOT))
    s.display.wm_round_trip()

    def box_has_keyboard():
        if box not in s.boxes():
            raise Failure("the %s closed on a click on the wizard window" % what)
        focused = s.display.xdotool("getwindowfocus", check=False).stdout.strip()
        return focused == str(box)
    try:
        wait_until("the %s to keep the keyboard after a click on the wizard window" % what, box_has_keyboard, 10)
    except Failure:
        focused = s.display.xdotool("getwindowfocus", check=False).stdout.strip()
        raise Failure("after a click on the wizard window the keyboard is with window %s (%s), not with the %s"
                      % (focused, "the wizard window" if focused == str(s.main) else "another window", what))
    s.display.key(key)
    s.wait_no_box("the %s to close on %s" % (what, key))
    log("%s: answered with %s after a click on the wizard window" % (what, key))


def scenario_configure(s):
    s.start_sim(s.units_file("fresh-pw"))
    s.start_wizard()
    rows = s.discover_three()
    s.choose(rows[MAC_CONFIG])
    s.screenshot("login")

    # A wrong password: the unit refuses, the box says so, Return dismisses it.
    # A click on the wizard window while the box is up leaves the keyboard
    # with the box.
    s.login("wrong", MAC_CONFIG)
    box, _ = s.wait_box("the Authentication failed box")
    s.screenshot("authentication-failed")
    answer_after_click_on_wizard(s, box, "Authentication failed box", "Return")
    s.wait_page(ENTRY_LOGIN, "login, again")

    s.login("secret", MAC_CONFIG)
    s.wait_page(ENTRY_NETWORK, "network")
    s.screenshot("network")

    # A new host name: select the field's text and type over it.
    s.click(s.at(HOST_FIELD, (s.origin[0] + CANVAS[0], s.origin[1] + CANVAS[1])))
    s.display.key("ctrl+a")
    s.display.type("user-suite")
    s.screenshot("network-new-host-name")
    s.click(s.at(NEXT_BTN))
    s.wait_page(ENTRY_PASSWORD, "password")

    # New password twice; Return in the field is Next ("End").
    s.type_new_password("n3w-pass")
    s.screenshot("password")
    s.display.key("Return")
    dialog, where = s.wait_dialog("configure")

    # Every step of the run has its time limit, so the dialog is checked once
    # the run is over (OK enabled): nothing the checks take can change a row.
    def rows_done():
        if not s.dialog_shown(dialog):
            raise Failure("the configure dialog closed during its run")
        f = s.display.frame()
        return (f.has_colour(s.at(SET_ROWS["network"], where), GREEN)
                and f.has_colour(s.at(SET_ROWS["password"], where), GREEN)
                and s.button_enabled(s.at(SET_OK_BTN, where)))
    wait_until("the network and password rows OK and the dialog's OK enabled", rows_done, 30)
    s.screenshot("configure-dialog-rows")
    s.check_dialog(dialog, where, SET_OK_BTN, "configure", running=False)
    confs = s.requests("config", MAC_CONFIG)
    ops = [c["attrs"].get("attr_operation") for c in confs]
    if ops != [1, 4]:
        raise Failure("configuration requests were operations %s, expected IP then SECURITY" % ops)
    if confs[0]["attrs"].get("attr_hostname") != "user-suite":
        raise Failure("the IP request carried host name %r" % confs[0]["attrs"].get("attr_hostname"))
    if confs[1]["attrs"].get("attr_new_password") != "n3w-pass":
        raise Failure("the SECURITY request did not carry the new password")

    # OK closes the dialog and shows the Complete page.
    s.click(s.at(SET_OK_BTN, where))
    s.wait_page(ENTRY_COMPLETE, "complete")
    wait_until("the dialog to close", lambda: not s.display.windows("^Progress\\.\\.\\.$"), 10)
    s.screenshot("complete")

    # Exit, then Cancel (Escape, after a click on the wizard window): the
    # wizard goes on.
    s.click(s.at(EXIT_BTN))
    box, _ = s.wait_box("the Exit confirmation")
    s.screenshot("exit-confirmation")
    answer_after_click_on_wizard(s, box, "Exit confirmation", "Escape")
    s.alive()
    if not s.display.windows("^Setup Wizard$"):
        raise Failure("the wizard window closed after Exit and Cancel")
    s.wait_page(ENTRY_COMPLETE, "complete, after Cancel")
    log("Exit, Cancel: the wizard goes on")

    s.exit_with_ok()


def initialise_until_install_held(s, fails):
    """The initialise run up to the install, which the unit holds (its
    "started" report taken in by the wizard; it fails once released when
    `fails`): the dialog, its place, a function that tells whether a row
    shows a colour, and the file that releases the install."""
    if not s.net.private and os.geteuid() != 0:
        raise Skip("the unit's web and FTP servers need ports 80 and 21 (root or a private namespace)")
    password = "fresh-pw"
    firmware = hashlib.sha256(b"firmware").digest() * 8192  # 256 KiB
    release = s.path("install-release")
    s.start_sim(s.units_file(password, init_faults={"hold_install": release},
                             init_fails=["install"] if fails else []))
    s.start_web_and_ftp(password)
    s.start_wizard(firmware)
    rows = s.discover_three()
    s.choose(rows[MAC_INIT])
    s.login(password, MAC_INIT)
    s.wait_page(ENTRY_NETWORK, "network")
    s.screenshot("network-dhcp")
    s.click(s.at(NEXT_BTN))
    s.wait_page(ENTRY_PASSWORD, "password")
    s.screenshot("password")
    s.display.key("Return")  # no new password: "Initialize new system" starts
    dialog, where = s.wait_dialog("initialise")

    def row(name, colour):
        def shown():
            s.alive()
            if not s.dialog_shown(dialog):
                raise Failure("the initialise dialog closed during its run")
            return s.display.frame().has_colour(s.at(FW_ROWS[name], where), colour)
        return shown

    wait_until("the network and password rows Skipped",
               lambda: row("network", BLUE)() and row("password", BLUE)(), 20)
    wait_until("the web check row OK", row("segment", GREEN), 20)
    if "GET / " not in read(s.web_log):
        raise Failure("the web server saw no GET /")
    # The upload and install rows show their progress (percentages, seconds)
    # in the green of "OK": a row's step is over once the next row shows.
    wait_until("the upload row OK", row("upload", GREEN), 60)
    wait_until("the install row to show", row("install", GREEN), 60)
    uploaded = os.path.join(s.ftp_root, "mnt", "tmp", "upgrade.rom")
    if read_bytes(uploaded) != firmware:
        raise Failure("the unit's FTP folder does not hold the firmware file as sent")
    # The unit has sent "started" and holds the install. Once the wizard has
    # read that report its wait for the install's end has no limit short of
    # this run's own: from then on, checks may take as long as a busy machine
    # makes them.
    wait_until("the unit to hold its install",
               lambda: any(e.get("event") == "install_held" for e in s.sim_events()), 30)
    wait_until("the wizard to read the unit's \"started\" report", s.net.wizard_took_in_everything, 30)
    log("install held by the unit; its \"started\" report read by the wizard")
    return dialog, where, row, release


def release_install(s, release):
    with open(release, "w"):
        pass
    wait_until("the unit to go on with its install",
               lambda: any(e.get("event") == "install_released" for e in s.sim_events()), 30)


def scenario_initialise(s):
    dialog, where, row, release = initialise_until_install_held(s, fails=False)
    s.check_dialog(dialog, where, FW_OK_BTN, "initialise", running=True)
    release_install(s, release)
    wait_until("the install row OK", row("install", GREEN), 60)
    wait_until("the final restart row to count", row("restart", GREEN), 20)
    first = s.display.frame().region(s.at(FW_ROWS["restart"], where))
    wait_until("the final restart counter to move on",
               lambda: s.display.frame().region(s.at(FW_ROWS["restart"], where)) != first, 10)
    s.screenshot("initialise-final-restart-counting")
    if s.args.full_restart:
        # The keyboard went to the wizard window with the click on it above.
        s.press_ok_by_key(dialog, where, FW_OK_BTN, "initialise", ok_timeout=150)
        s.screenshot("complete")
        s.exit_with_ok()
    else:
        log("final restart counts; the run stops here (the product waits 120 s)")


def scenario_install_failed(s):
    """A failing install ends the initialise run without its two-minute
    restart; the dialog's OK then has the keyboard as at the end of a whole
    run."""
    dialog, where, row, release = initialise_until_install_held(s, fails=True)
    # A person clicks on the wizard window while the dialog runs: the
    # keyboard goes there.
    s.click(s.at(WIZARD_SPOT))
    s.display.wm_round_trip()
    try:
        wait_until("the keyboard with the wizard window after a click on it",
                   lambda: s.keyboard_window() == s.main, 10)
    except Failure:
        raise Failure("after a click on the wizard window the keyboard is with window %s, not with the wizard window"
                      % s.keyboard_window()) from None
    release_install(s, release)
    wait_until("the install row Failed", row("install", RED), 30)
    s.screenshot("install-failed")
    s.press_ok_by_key(dialog, where, FW_OK_BTN, "initialise")
    s.screenshot("complete")
    s.exit_with_ok()


def scenario_no_firmware(s):
    """The initialise run without a firmware file beside the program: "ROM
    file not found" is up as the run ends. The box keeps the keyboard; once
    Return has answered it, the dialog has the keyboard and Return presses
    its OK. The unit's web port record is empty: the web check goes to port
    80, where its page is."""
    if not s.net.private and os.geteuid() != 0:
        raise Skip("the unit's web and FTP servers need ports 80 and 21 (root or a private namespace)")
    s.start_sim(s.units_file("fresh-pw", changes={MAC_INIT: {"login_records": {"http_port": ""}}}))
    s.start_web_and_ftp("fresh-pw")
    s.start_wizard()  # no upgrade.rom beside it
    rows = s.discover_three()
    s.choose(rows[MAC_INIT])
    s.login("fresh-pw", MAC_INIT)
    s.wait_page(ENTRY_NETWORK, "network")
    s.click(s.at(NEXT_BTN))
    s.wait_page(ENTRY_PASSWORD, "password")
    s.display.key("Return")  # no new password: "Initialize new system" starts
    dialog, where = s.wait_dialog("initialise")
    if tuple(where[2:]) != FW_SIZE:
        raise Failure("the dialog is %dx%d, not the initialise dialog's %dx%d" % (tuple(where[2:]) + FW_SIZE))
    box, _ = s.wait_box("the ROM file not found box", timeout=30)
    if "GET / " not in read(s.web_log):
        raise Failure("the web server on port 80 saw no GET /: the web check went elsewhere")
    # The run ends as the box comes: OK enabled below it, the keyboard with
    # the box.
    wait_until("the initialise dialog's OK to be enabled",
               lambda: s.alive() and s.button_enabled(s.at(FW_OK_BTN, where)), 30)
    s.screenshot("rom-file-not-found-run-over")
    try:
        wait_until("the box to have the keyboard", lambda: s.keyboard_window() == box, 10)
    except Failure:
        raise Failure("with the box up, the keyboard is with %s, not with the box"
                      % ("the dialog" if s.keyboard_window() == dialog else "window %s" % s.keyboard_window())) from None
    time.sleep(PRESS_PAUSE_S)
    s.display.key("Return")
    s.wait_no_box("the box to close on Return")
    log("ROM file not found: answered with Return")
    s.press_ok_by_key(dialog, where, FW_OK_BTN, "initialise")
    s.screenshot("complete")
    if s.requests("upgrade", MAC_INIT):
        raise Failure("the unit was asked for an upgrade step without a firmware upload")
    s.exit_with_ok()


# The unit takes its network settings at once, and its reply comes twice in
# one burst (as on a computer that reaches the units by two links); it
# refuses the new password. The copy reaches the wizard before the wizard
# may write its next request (a second after the reply), however slow the
# machine: were it taken for an answer, the password row would read "OK".
COPIES_FAULTS = {"copy_ms": {"IP": 0}, "reject_config": "SECURITY"}


def scenario_copies(s):
    s.start_sim(copies_units_file(s))
    s.start_wizard()
    rows = s.discover_three()
    dialog, where = configure_locked_unit(s, rows, "user-copies")
    found = copies_rows(s, dialog, where)
    s.screenshot("copies-configure-dialog-rows")
    copies_check_unit_side(s)
    expect_rows(found, ("OK", "Failed"), ("the unit took the network settings",
                                          "the unit refused the new password (a copy of the network reply was "
                                          "taken as the password step's answer)"))
    s.press_ok_by_key(dialog, where, SET_OK_BTN, "configure")
    s.exit_with_ok()


def copies_units_file(s):
    """The suite's units, the one that "Configure system" runs on with the
    faults above."""
    return s.units_file("fresh-pw", changes={MAC_CONFIG: {"faults": COPIES_FAULTS}})


def configure_locked_unit(s, rows, host_name):
    """"Configure system" on the unit with the password "secret": a new
    host name and a new password; returns the configure dialog once it is
    up (its window and its inside on the screen)."""
    s.choose(rows[MAC_CONFIG])
    s.login("secret", MAC_CONFIG)
    s.wait_page(ENTRY_NETWORK, "network")
    copies_new_host_name(s, host_name)
    s.click(s.at(NEXT_BTN))
    s.wait_page(ENTRY_PASSWORD, "password")
    s.type_new_password("refused-pw")
    s.display.key("Return")
    return s.wait_dialog("configure")


def copies_new_host_name(s, name):
    s.click(s.at(HOST_FIELD, (s.origin[0] + CANVAS[0], s.origin[1] + CANVAS[1])))
    s.display.key("ctrl+a")
    s.display.type(name)


def copies_rows(s, dialog, where):
    """The network and password rows once both are written and the run is
    over (OK enabled): each as "OK" (green), "Failed" (red) or "Skipped"
    (blue)."""
    def state(frame, name):
        for text, colour in (("OK", GREEN), ("Failed", RED), ("Skipped", BLUE)):
            if frame.has_colour(s.at(SET_ROWS[name], where), colour):
                return text
        return None

    def done():
        if not s.dialog_shown(dialog):
            raise Failure("the configure dialog closed during its run")
        frame = s.display.frame()
        found = (state(frame, "network"), state(frame, "password"))
        return found if None not in found and s.button_enabled(s.at(SET_OK_BTN, where)) else None
    return wait_until("the network and password rows and the dialog's OK", done, 30)


def expect_rows(found, expected, why):
    """The network and password rows read as `expected`; `why` says for each
    row why it must."""
    for name, got, want, reason in zip(("network", "password"), found, expected, why):
        if got != want:
            raise Failure("the %s row reads %s; %s" % (name, got, reason))
    log("rows: network %s, password %s" % tuple(found))


def copies_check_unit_side(s):
    """The run met the unit it claims: an IP request answered twice (the
    copy right after the reply), then a SECURITY request answered once."""
    confs = s.requests("config", MAC_CONFIG)
    if [c.get("selector") for c in confs] != ["IP", "SECURITY"]:
        raise Failure("configuration requests were %s, expected IP then SECURITY" % [c.get("selector") for c in confs])

    def replies():
        return sorted((e.get("selector"), bool(e.get("copy"))) for e in s.sim_events()
                      if e.get("event") == "reply" and e.get("kind") == "config" and e.get("mac") == MAC_CONFIG)
    expected = [("IP", False), ("IP", True), ("SECURITY", False)]
    try:
        wait_until("the unit's configuration replies in its log", lambda: replies() == expected, 5)
    except Failure:
        raise Failure("the unit's configuration replies were %s, expected %s" % (replies(), expected)) from None


def back_to_the_list_after(s, box, after):
    """The box `box` is up on the login page: Return answers it, the login
    page stays (`after`: what brought the box), and Back leads to the list."""
    s.wait_box("the %s box" % box)
    s.display.key("Return")
    s.wait_no_box("the box to close")
    s.wait_page(ENTRY_LOGIN, "login, after %s" % after)
    s.click(s.at(RESCAN_BTN))
    s.wait_page(ENTRY_DISCOVERY, "discovery, after Back")


def expect_empty_password(s, mac):
    """On the login page just shown, Return asks for a password (a box) and
    sends the unit nothing: the field is empty. Return answers the box."""
    before = len(s.requests("login", mac))
    time.sleep(PRESS_PAUSE_S)
    s.display.key("Return")
    s.wait_box("the Please input your password box")
    s.screenshot("login-page-empty-password")
    s.display.key("Return")
    s.wait_no_box("the box to close")
    if len(s.requests("login", mac)) != before:
        raise Failure("Return on the login page sent unit %s a login: the password field was not empty" % mac)
    log("login page of %s: the password field is empty" % mac)


def next_unit_units_file(s):
    """The suite's units, set up for two units in one run: the one that needs
    its system says so also when it refuses a login; the locked one says
    nothing of its state and refuses a new password; the plain one's web
    port record is empty (its web page is on the default port)."""
    return s.units_file("fresh-pw", changes={
        MAC_INIT: {"state_when_refused": True},
        MAC_CONFIG: {"login_records": {"initialized": None}, "faults": {"reject_config": "SECURITY"}},
        MAC_PLAIN: {"login_records": {"http_port": ""}},
    })


def configure_dialog_run(s, expected, what):
    """The progress dialog the last key brought up is the configure dialog
    (its size: the initialise dialog is taller); its network and password
    rows read `expected` once its OK is enabled, and Return presses OK."""
    dialog, where = s.wait_dialog("configure")
    if tuple(where[2:]) != SET_SIZE:
        raise Failure("%s: the dialog is %dx%d, not the configure dialog's %dx%d (%s)"
                      % ((what,) + tuple(where[2:]) + SET_SIZE
                         + ("the initialise dialog" if tuple(where[2:]) == FW_SIZE else "another window",)))
    rows = copies_rows(s, dialog, where)
    s.screenshot("%s-configure-dialog" % what)
    if rows != expected:
        raise Failure("%s: the rows read %s, expected %s" % (what, rows, expected))
    log("%s: \"Configure system\", rows %s" % (what, ", ".join(rows)))
    s.press_ok_by_key(dialog, where, SET_OK_BTN, "configure")


def scenario_next_unit(s):
    """Two units in one run: what the wizard set for one does not carry
    over to the next."""
    s.start_sim(next_unit_units_file(s))
    s.start_wizard(browser=True)
    rows = s.discover_three()

    # A wrong password for the unit that needs its system: refused, and its
    # reply says it needs its system. Then Back to the list.
    s.choose(rows[MAC_INIT])
    s.login("wrong-pw", MAC_INIT)
    back_to_the_list_after(s, "Authentication failed", "the refusal")

    # The next unit says nothing of its state: it is configured, not
    # initialised. Its new password is refused.
    s.choose(rows[MAC_CONFIG])
    expect_empty_password(s, MAC_CONFIG)
    s.login("secret", MAC_CONFIG)
    s.wait_page(ENTRY_NETWORK, "network")
    s.click(s.at(NEXT_BTN))
    s.wait_page(ENTRY_PASSWORD, "password")
    s.type_new_password("refused-pw")
    s.display.key("Return")
    configure_dialog_run(s, ("Skipped", "Failed"), "unit without a word on its state")
    asked = [r["kind"] + ("" if r["kind"] != "config" else " " + str(r.get("selector")))
             for r in s.sim_events() if r.get("event") == "request" and r.get("mac") == MAC_CONFIG
             and r.get("kind") != "discover"]
    if asked != ["login", "config SECURITY"]:
        raise Failure("the unit without a word on its state was asked %s, expected a login and its new password"
                      % asked)
    s.screenshot("complete-after-a-refused-password")
    if s.button_enabled(s.at(BROWSER_BTN)):
        raise Failure("Start Browser is usable after the unit refused its new password")
    log("Start Browser greyed after the refused password step")

    # "Setup Other Device", then a unit to which nothing is sent: its run
    # refused nothing, so Start Browser is usable and opens its page on the
    # default port (its web port record is empty).
    since = len(s.wizard_log())
    s.click(s.at(SETUP_OTHER_BTN))
    rows = s.discover_three(since)
    s.choose(rows[MAC_PLAIN])
    s.login("admin", MAC_PLAIN)
    s.wait_page(ENTRY_NETWORK, "network")
    s.click(s.at(NEXT_BTN))
    s.wait_page(ENTRY_PASSWORD, "password")
    s.display.key("Return")
    configure_dialog_run(s, ("Skipped", "Skipped"), "unit left as it was")
    s.screenshot("complete-nothing-refused")
    if not s.button_enabled(s.at(BROWSER_BTN)):
        raise Failure("Start Browser is greyed for a unit that refused nothing (the last unit's refusal)")
    s.click(s.at(BROWSER_BTN))
    plain_ip = "10.201.0.23" if s.net.private else "127.0.0.1"
    opened = wait_until("the browser launcher to be started", s.browser_addresses, 10)
    if opened != ["http://%s" % plain_ip]:
        raise Failure("Start Browser opened %s, expected http://%s (an empty web port record is port 80)"
                      % (opened, plain_ip))
    log("Start Browser opened %s" % opened[0])
    s.exit_with_ok()


def scenario_timeout(s):
    s.start_sim(s.units_file("fresh-pw", changes={MAC_PLAIN: {"faults": {"silent": "login"}}}))
    s.start_wizard()
    rows = s.discover_three()
    s.choose(rows[MAC_PLAIN])
    s.login("admin", MAC_PLAIN)
    s.wait_box("the Operation timeout! box")
    s.screenshot("operation-timeout")
    s.display.key("Return")
    s.wait_no_box("the box to close")
    s.wait_page(ENTRY_LOGIN, "login, after the time-out")
    s.screenshot("login-after-timeout")
    # Back to the list, and another unit: the password typed for the one
    # that did not answer is gone.
    s.click(s.at(RESCAN_BTN))
    s.wait_page(ENTRY_DISCOVERY, "discovery, after Back")
    s.choose(rows[MAC_CONFIG])
    expect_empty_password(s, MAC_CONFIG)
    s.exit_with_ok()


def scenario_unit_left(s):
    """A unit whose login answer comes late, after the wizard has given up on
    it and while the next unit's login waits; the next unit answers in time,
    and its login leads to the network page."""
    held = {MAC_PLAIN: s.path("release-plain"), MAC_CONFIG: s.path("release-config")}
    s.start_sim(s.units_file("fresh-pw", changes={
        mac: {"faults": {"hold_reply": {"login": path}}} for mac, path in held.items()}))
    s.start_wizard()
    rows = s.discover_three()

    def events(name, mac):
        return [e for e in s.sim_events() if e.get("event") == name and mac in (e.get("unit"), e.get("mac"))]

    # The first unit holds its answer: "Operation timeout!", Return, Back.
    s.choose(rows[MAC_PLAIN])
    s.login("admin", MAC_PLAIN)
    wait_until("the first unit to hold its answer", lambda: events("reply_held", MAC_PLAIN), 10)
    back_to_the_list_after(s, "Operation timeout!", "the time-out")

    # The next unit's login waits. The first unit's answer goes now, then
    # the next unit's own (the simulator sends held replies in the order
    # they were held, so the first unit's comes first), well within the
    # login's three seconds.
    s.choose(rows[MAC_CONFIG])
    s.login("secret", MAC_CONFIG)
    wait_until("the next unit to hold its answer", lambda: events("reply_held", MAC_CONFIG), 10)
    for mac in (MAC_PLAIN, MAC_CONFIG):
        open(held[mac], "w").close()
    def sent():
        return [e["mac"] for e in s.sim_events() if e.get("event") == "reply" and e.get("kind") == "login"]
    wait_until("both answers to be sent", lambda: len(sent()) == 2, 10)
    sent = sent()
    if sent != [MAC_PLAIN, MAC_CONFIG]:
        raise Failure("the login answers went out in the order %s" % sent)

    if wait_until("the next unit's network page", lambda: login_outcome(s), 15) == "box":
        s.screenshot("next-unit-login-box")
        raise Failure("the next unit answered its login in time, but a box came instead of its network page "
                      "(the first unit's late answer was taken for the next unit's)")
    s.screenshot("next-unit-network")
    logins = {mac: [r["key"] for r in s.requests("login", mac)] for mac in held}
    if [len(k) for k in logins.values()] != [1, 1] or logins[MAC_PLAIN] == logins[MAC_CONFIG]:
        raise Failure("the units' login requests were %s, expected one each with keys of their own" % logins)
    log("the first unit's late answer changed nothing; the next unit's login led to its network page")
    s.exit_with_ok()


def cpu_seconds(pid):
    """The processor time a process has used so far, in seconds."""
    fields = read("/proc/%d/stat" % pid).rsplit(")", 1)[-1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def scenario_two_boxes(s):
    """Exit pressed while a login's answer is awaited: the stop question is up
    when "Operation timeout!" opens over it. The wizard stays idle, the
    keyboard with the top box; Return answers it, the stop question then
    has the keyboard and Escape answers it: the login page goes on."""
    release = s.path("release-login")
    s.start_sim(s.units_file("fresh-pw", changes={MAC_PLAIN: {"faults": {"hold_reply": {"login": release}}}}))
    s.start_wizard()
    rows = s.discover_three()
    s.choose(rows[MAC_PLAIN])
    exit_btn = s.at(EXIT_BTN)
    time.sleep(PRESS_PAUSE_S)
    s.display.type("admin")
    # Return, and Exit at once: the unit holds its answer, so the login's
    # three seconds run while the stop question is up.
    s.display.key("Return")
    s.display.click(exit_btn)
    stop, stop_where = s.wait_box("the stop question")
    if len(s.requests("login", MAC_PLAIN)) != 1:
        raise Failure("the stop question came before the login request went out")

    def two_boxes():
        up = s.boxes()
        return len(up) == 2 and [b for b in up if b != stop]
    top = wait_until("Operation timeout! over the stop question", lambda: s.alive() and two_boxes(), 15)[0]
    stacking = s.display.stacking()
    if stop not in stacking or top not in stacking or stacking.index(top) < stacking.index(stop):
        raise Failure("the time-out's box is not above the stop question (stacking %s)" % stacking)
    s.screenshot("stop-question-and-timeout")

    # Nobody acts: the keyboard stays with the top box and the wizard uses
    # next to no processor time.
    wait_until("the top box to have the keyboard", lambda: s.alive() and s.keyboard_window() == top, 10)
    pid = int(s.display.xdotool("getwindowpid", s.main, check=False).stdout.strip() or s.wizard.pid)
    used = cpu_seconds(pid)
    focus = set()
    for _ in range(10):
        time.sleep(0.2)
        focus.add(s.keyboard_window())
    used = cpu_seconds(pid) - used
    if focus != {top}:
        raise Failure("with nobody acting the keyboard went to %s (top box %d, stop question %d)"
                      % (sorted(w or 0 for w in focus), top, stop))
    if used > 0.5:
        raise Failure("with two boxes up and nobody acting, the wizard used %.2f s of processor time in 2 s" % used)
    log("two boxes up: the keyboard stays with the top one; the wizard used %.2f s of processor time in 2 s" % used)

    # A click on the wizard window, or on the stop question's edge beneath:
    # the window manager gives it the focus (by way of the wizard, which
    # takes it a moment later), and the top box takes the keyboard back.
    x, y, w, h = stop_where
    for spot, what in ((s.at(WIZARD_SPOT), "the wizard window"), ((x + 4, y + h // 2, 1, 1), "the stop question")):
        s.click(spot)
        s.display.wm_round_trip()
        time.sleep(PRESS_PAUSE_S)
        wait_until("the top box to have the keyboard after a click on %s" % what,
                   lambda: s.alive() and s.keyboard_window() == top and len(s.boxes()) == 2, 10)
    log("a click on the wizard window or on the stop question leaves the keyboard with the top box")

    # Return answers the top box; the stop question has the keyboard.
    s.display.key("Return")
    wait_until("the top box to close", lambda: s.alive() and top not in s.boxes(), 10)
    if s.boxes() != [stop]:
        raise Failure("after Return on the top box the boxes up are %s, expected the stop question" % s.boxes())
    wait_until("the stop question to have the keyboard", lambda: s.alive() and s.keyboard_window() == stop, 10)
    s.screenshot("stop-question-after-return")
    s.display.key("Escape")
    s.wait_no_box("the stop question to close on Escape")
    s.wait_page(ENTRY_LOGIN, "login, after both boxes")
    wait_until("the wizard window to have the keyboard", lambda: s.alive() and s.keyboard_window() == s.main, 10)
    log("Return answered the time-out, Escape the stop question; the wizard window has the keyboard")

    # The login page goes on: the password again, Return. The unit's held
    # answers go now: the first try's and this one's ask the same.
    s.click(s.at(PASS_FIELD))
    s.display.key("ctrl+a")
    s.login("admin", MAC_PLAIN)
    open(release, "w").close()
    s.wait_page(ENTRY_NETWORK, "network, after the login tried again")
    s.screenshot("network-after-two-boxes")
    s.exit_with_ok()


def retry_after_timeout(s, mac, first, second, release):
    """On the login page of `mac`, whose login answers are held back until
    the file `release` exists: `first` times out ("Operation timeout!",
    Return), then `second` is typed over it and Return pressed. Once the
    unit holds the second answer too, both go, the first try's first.
    Returns where the wizard's log stood before the first try."""
    def held():
        return [e for e in s.sim_events() if e.get("event") == "reply_held" and e.get("unit") == mac]
    since = len(s.wizard_log())
    s.login(first, mac)
    wait_until("the first try's answer to be held", lambda: len(held()) == 1, 10)
    s.wait_box("the Operation timeout! box")
    s.display.key("Return")
    s.wait_no_box("the box to close")
    s.wait_page(ENTRY_LOGIN, "login, after the time-out")
    time.sleep(PRESS_PAUSE_S)
    s.display.key("ctrl+a")
    s.login(second, mac)
    wait_until("the retry's answer to be held", lambda: len(held()) == 2, 10)
    open(release, "w").close()
    wait_until("both answers to be sent", lambda: len([e for e in s.sim_events() if e.get("event") == "reply"
                                                       and e.get("kind") == "login" and e.get("mac") == mac]) == 2, 10)
    return since


def retry_key(s, mac):
    """The key the retry went with: one of its own, not the first try's."""
    keys = [r["key"] for r in s.requests("login", mac)]
    if len(keys) != 2 or keys[0] == keys[1]:
        raise Failure("the two tries of %s went with the keys %s, expected a key of its own for the retry"
                      % (mac, keys))
    return keys[1]


def login_outcome(s):
    """What a login has led to: "box" (a message box), "network" (the
    network page), or None yet."""
    s.alive()
    if s.boxes():
        return "box"
    return s.lit_entry() == ENTRY_NETWORK and "network"


def expect_retry_outcome(s, mac, since, expected, what, otherwise):
    """After retry_after_timeout on `mac` (which gave `since`): the retry
    leads to `expected` ("box" or "network"; `otherwise` says what else
    means), the wizard's log tells that it dropped the first try's answer
    as such, and the retry went with a key of its own, which is returned."""
    got = wait_until("%s: the retry's outcome" % what, lambda: login_outcome(s), 15)
    s.screenshot("%s-%s" % (what.replace(" ", "-"), got))
    if got != expected:
        raise Failure("%s: %s" % (what, otherwise))
    dropped = "dropped: it answers a login tried before with another password"
    wait_until("%s: the first try's answer to be dropped" % what,
               lambda: s.alive() and dropped in s.wizard_log()[since:], 10)
    return retry_key(s, mac)


def scenario_login_retry(s):
    """A unit whose login answers come late: the password tried again with
    another after the time-out, and the first try's answer comes during the
    retry's wait. It never decides: right then wrong reads "Authentication
    failed", wrong then right leads to the network page, and what follows
    that login goes with the key of the try it accepted."""
    held = {MAC_PLAIN: s.path("release-plain"), MAC_CONFIG: s.path("release-config")}
    s.start_sim(s.units_file("fresh-pw", changes={
        mac: {"faults": {"hold_reply": {"login": path}}} for mac, path in held.items()}))
    s.start_wizard()
    rows = s.discover_three()

    # Right, then wrong: the late acceptance of the first try is not the
    # retry's; the retry's own refusal decides.
    s.choose(rows[MAC_PLAIN])
    since = retry_after_timeout(s, MAC_PLAIN, "admin", "wrong-pw", held[MAC_PLAIN])
    expect_retry_outcome(s, MAC_PLAIN, since, "box", "right then wrong",
                         "the wizard went on to the network page with the wrong password "
                         "(the first try's late acceptance was taken for the retry's)")
    back_to_the_list_after(s, "Authentication failed", "the retry's refusal")
    log("right then wrong: the retry's own refusal decided")

    # Wrong, then right: the late refusal of the first try is not the
    # retry's; the retry's own acceptance leads on.
    s.choose(rows[MAC_CONFIG])
    since = retry_after_timeout(s, MAC_CONFIG, "wrong-pw", "secret", held[MAC_CONFIG])
    key = expect_retry_outcome(s, MAC_CONFIG, since, "network", "wrong then right",
                               "a box came instead of the network page "
                               "(the first try's late refusal was taken for the retry's)")
    log("wrong then right: the retry's own acceptance led to the network page")

    # A new password for the unit: its request goes with the accepted try's key.
    s.click(s.at(NEXT_BTN))
    s.wait_page(ENTRY_PASSWORD, "password")
    s.type_new_password("n3w-pw")
    s.display.key("Return")
    configure_dialog_run(s, ("Skipped", "OK"), "after the retried login")
    confs = [(c.get("selector"), c["key"]) for c in s.requests("config", MAC_CONFIG)]
    if confs != [("SECURITY", key)]:
        raise Failure("the configuration requests were %s, expected SECURITY with the accepted login's key %s"
                      % (confs, key))
    log("the new password went with the accepted login's key")
    s.exit_with_ok()


def scenario_refused_step(s):
    """"Configure system" on a unit that answers out of order: it holds its
    approval of the network settings past the step's wait and refuses the
    new password at once; the approval comes after the refusal, during the
    password step's wait. The password row reads "Failed" (the approval
    may be the network step's), and "Start Browser" is greyed."""
    release = s.path("release-ip")
    s.start_sim(s.units_file("fresh-pw", changes={
        MAC_CONFIG: {"faults": {"hold_reply": {"IP": release}, "reject_config": "SECURITY"}}}))
    s.start_wizard()
    rows = s.discover_three()
    dialog, where = configure_locked_unit(s, rows, "user-refused")

    def config_replies():
        return [e.get("selector") for e in s.sim_events()
                if e.get("event") == "reply" and e.get("kind") == "config" and e.get("mac") == MAC_CONFIG]
    # The network step's wait ends unanswered; the password step's request
    # is refused at once; then the held approval goes.
    wait_until("the unit to refuse the new password", lambda: s.alive() and config_replies() == ["SECURITY"], 30)
    open(release, "w").close()
    wait_until("the network approval to go", lambda: s.alive() and config_replies() == ["SECURITY", "IP"], 10)
    found = copies_rows(s, dialog, where)
    s.screenshot("refused-step-configure-dialog-rows")
    expect_rows(found, ("Failed", "Failed"), ("its approval came after its wait",
                                              "the unit refused the new password (the late network approval was "
                                              "taken as the password step's answer)"))
    s.press_ok_by_key(dialog, where, SET_OK_BTN, "configure")
    s.screenshot("refused-step-complete")
    if s.button_enabled(s.at(BROWSER_BTN)):
        raise Failure("Start Browser is usable after a run whose password step read Failed")
    s.exit_with_ok()


def keyboard_scan(s, since, what):
    """The scan whose lines the wizard's log holds from offset `since` on has
    ended: MAC -> row number of the units it listed."""
    wait_until("the end of %s" % what, lambda: "scan ended" in s.wizard_log()[since:], 20)
    rows = listed_units(s.wizard_log()[since:])
    log("%s ended: %d units" % (what, len(rows)))
    return rows


def keys(s, *names):
    """Keys a person presses one after another, after a look at the page."""
    s.alive()
    time.sleep(PRESS_PAUSE_S)
    for name in names:
        s.display.key(name)
        time.sleep(0.15)


def keyboard_choose_first_and_log_in(s, rows, what):
    """With no click: Down chooses the first row (its highlight shows at the
    list's top), Tab, Tab, Space opens its login page. Returns its MAC."""
    if s.selection_band() is not None:
        raise Failure("%s: a row is highlighted before any key" % what)
    keys(s, "Down")
    band = wait_until("%s: Down to highlight a row" % what, s.selection_band, 5)
    first = min(rows, key=rows.get)
    s.screenshot("%s-down-chose-a-row" % what.replace(" ", "-"))
    keys(s, "Tab", "Tab", "space")
    s.wait_page(ENTRY_LOGIN, "login, after Down, Tab, Tab, Space (%s)" % what)
    log("%s: Down chose row 1 (highlight at %d..%d), Tab, Tab, Space opened the login page" % ((what,) + band))
    return first


def scenario_keyboard(s):
    """The keyboard alone, no click from the start: the discovery page after
    the first scan and after a Rescan pressed by key, then "Password
    mismatch!" and the password typed again."""
    passwords = {MAC_CONFIG: "secret", MAC_INIT: "fresh-pw", MAC_PLAIN: "admin"}
    # Every unit has its system: whichever the first row is, the run is
    # "Configure system".
    s.start_sim(s.units_file("fresh-pw", changes={MAC_INIT: {"has_system": True}}))
    s.start_wizard()
    wait_until("the wizard window to have the keyboard", lambda: s.alive() and s.keyboard_window() == s.main, 20)
    rows = keyboard_scan(s, 0, "the first scan")
    if not rows:
        raise Failure("the first scan listed no unit")
    s.wait_page(ENTRY_DISCOVERY, "discovery")
    s.screenshot("keyboard-after-the-first-scan")
    chosen = keyboard_choose_first_and_log_in(s, rows, "first scan")

    # Back by key: Tab from the password field to Back, Space. Then Rescan
    # by key: Tab from the list to Rescan, Space. The button greys while the
    # scan runs; after it, the list has the keyboard again.
    keys(s, "Tab", "space")
    s.wait_page(ENTRY_DISCOVERY, "discovery, after Back by key")
    since = len(s.wizard_log())
    keys(s, "Tab", "space")
    wait_until("a rescan to start", lambda: "scan ended" not in s.wizard_log()[since:]
               and len(s.requests("discover")) >= 2, 10)
    rows = keyboard_scan(s, since, "the rescan")
    if not rows:
        raise Failure("the rescan listed no unit")
    s.screenshot("keyboard-after-the-rescan")
    chosen = keyboard_choose_first_and_log_in(s, rows, "rescan")
    before = len(s.requests("login", chosen))
    s.display.type(passwords[chosen])
    keys(s, "Return")
    wait_until("the login request of the unit on row 1 (%s)" % chosen,
               lambda: len(s.requests("login", chosen)) > before, 10)
    s.wait_page(ENTRY_NETWORK, "network")

    # The network page's Next has the keyboard: Space, the password page.
    keys(s, "space")
    s.wait_page(ENTRY_PASSWORD, "password")
    # Two passwords that differ: "Password mismatch!", Return answers it.
    s.display.type("first-pw")
    keys(s, "Tab")
    s.display.type("other-pw")
    keys(s, "Return")
    s.wait_box("the Password mismatch! box")
    s.screenshot("keyboard-password-mismatch")
    keys(s, "Return")
    s.wait_no_box("the box to close")
    # The cursor is in "New Password": the password, Tab, again, Return.
    s.display.type("n3w-pw")
    keys(s, "Tab")
    s.display.type("n3w-pw")
    keys(s, "Return")
    s.wait_dialog("configure")

    def new_password():
        sent = [c["attrs"].get("attr_new_password") for c in s.requests("config", chosen)
                if c["attrs"].get("attr_operation") == 4]
        return sent or None
    sent = wait_until("the unit to receive its new password", new_password, 15)
    if sent != ["n3w-pw"]:
        raise Failure("after Password mismatch! the unit received the new passwords %s, expected n3w-pw" % sent)
    log("after Password mismatch!, typed again with Tab and Return: the unit received its new password")


def scenario_pictures(s):
    """The program copied alone into an empty folder (as it is installed)
    draws the same backdrop and side-bar balls as the build's binary where
    it was built."""
    # The copy runs with the build and source folders out of its sight, as on
    # a computer it was copied to.
    hidden = [build_folder(s.args.wizard), os.path.dirname(os.path.dirname(HERE))]
    if not s.display.can_hide():
        hidden = []
        log("the build and source folders stay in the copy's sight (no mount namespace here)")
    drawn = {}
    for tag, in_place, hide in (("build", True, ()), ("copied", False, hidden)):
        s.start_wizard(in_place=in_place, tag=tag, hide=hide)
        s.display.xdotool("mousemove", 0, 0)  # the pointer off the window
        try:
            s.wait_page(ENTRY_DISCOVERY, "discovery, %s binary" % tag)
        except Failure:
            raise Failure("the %s binary's wizard window shows no lit side-bar ball: its pictures are missing"
                          % tag) from None
        s.screenshot("wizard-window-%s-binary" % tag)
        frame = s.display.frame()
        drawn[tag] = {name: frame.region(s.at(rect)) for name, rect in BACKDROP_REGIONS.items()}
        s.procs.stop(s.wizard)
        wait_until("the %s binary's window to close" % tag, lambda: not s.display.windows("^Setup Wizard$"), 10)
    for name in BACKDROP_REGIONS:
        if drawn["copied"][name] != drawn["build"][name]:
            raise Failure("the copied binary draws its %s otherwise than the build's (screenshots in %s)"
                          % (name, s.args.screens))
    log("the copied binary draws the banner and the side bar with its balls as the build's does")


def build_folder(binary):
    """The build folder a binary was built in (the one with CMakeCache.txt),
    or the binary's own folder."""
    folder = os.path.dirname(os.path.abspath(binary))
    while folder != os.path.dirname(folder):
        if os.path.isfile(os.path.join(folder, "CMakeCache.txt")):
            return folder
        folder = os.path.dirname(folder)
    return os.path.dirname(os.path.abspath(binary))


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


SCENARIOS = {"configure": scenario_configure, "initialise": scenario_initialise,
             "install_failed": scenario_install_failed, "copies": scenario_copies,
             "next_unit": scenario_next_unit, "no_firmware": scenario_no_firmware, "timeout": scenario_timeout,
             "keyboard": scenario_keyboard, "unit_left": scenario_unit_left, "two_boxes": scenario_two_boxes,
             "login_retry": scenario_login_retry, "refused_step": scenario_refused_step, "pictures": scenario_pictures}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--wizard", required=True)
    ap.add_argument("--sim", required=True)
    ap.add_argument("--screens", required=True)
    ap.add_argument("--full-restart", action="store_true",
                    help="initialise: wait out the final restart and finish on the Complete page")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("scenario", choices=sorted(SCENARIOS))
    args = ap.parse_args()
    for tool in ("Xvfb", "xdotool", "xprop", "xwininfo", "openbox"):
        if shutil.which(tool) is None:
            print("SKIPPED: %s is missing (scripts/install-deps.sh installs it)" % tool)
            return 77

    session = Session(args, args.scenario)

    def out_of_time(*_):
        raise Failure("the scenario ran past %d s" % SUITE_LIMIT_S)
    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    signal.alarm(SUITE_LIMIT_S)
    status = 1
    try:
        session.net.setup()
        session.display = Display(session.procs, session.work, own_sockets=session.net.private)
        session.display.start_window_manager()
        SCENARIOS[args.scenario](session)
        print("PASS %s" % args.scenario)
        status = 0
    except Skip as e:
        print("SKIPPED: %s" % e)
        status = 77
    except Failure as e:
        print("FAIL %s: %s" % (args.scenario, e))
        try:
            if session.display:
                session.screenshot("at-failure")
                for w in session.display.windows(".*"):
                    name = session.display.xdotool("getwindowname", w, check=False).stdout.strip()
                    print("window %d %r %s" % (w, name, session.display.geometry(w)))
        except Exception:
            pass
        for name in ("wizard.err", "sim.err", "http.err", "ftp.err"):
            text = read(session.path(name))
            if text:
                print("-- %s (last lines)\n%s" % (name, "\n".join(text.splitlines()[-25:])))
    finally:
        signal.alarm(0)
        session.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
