#!/usr/bin/env python3
"""Start-up benchmark of nas-setup-wizard (see README.md).

Starts the program N times with WIZARD_STARTUP_TRACE=1 on loopback settings
(probes go to 127.0.0.1 and a free port, locks in a private folder), reads its
"first-paint <ms>" and "first-broadcast <ms>" lines, and kills it. Two clocks
per event: the program's own (ms since main() began) and the launcher's (ms
from just before the process was spawned to the line arriving on its stderr
pipe, so the loading of the program and its libraries is included).
"""
import argparse
import os
import select
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

EVENTS = ("first-paint", "first-broadcast")
TARGET_MS = 300.0


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def one_run(wizard, platform, timeout_s):
    """Returns {event: (own_ms, seen_ms)} for one start of the program."""
    folder = tempfile.mkdtemp(prefix="wizard-startup-")
    env = dict(os.environ, QT_QPA_PLATFORM=platform, WIZARD_STARTUP_TRACE="1", WIZARD_MESSAGES_TO_STDERR="1")
    args = [wizard, "--broadcast", "127.0.0.1", "--unit-port", str(free_udp_port()),
            "--wizard-port", str(free_udp_port()), "--wizard-ip", "127.0.0.1", "--runtime-dir", folder]
    found = {}
    spawned = time.monotonic()
    proc = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    try:
        deadline = spawned + timeout_s
        pending = b""
        while len(found) < len(EVENTS):
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError("timed out; got %s" % sorted(found))
            ready, _, _ = select.select([proc.stderr], [], [], left)
            if not ready:
                continue
            chunk = os.read(proc.stderr.fileno(), 4096)
            seen = (time.monotonic() - spawned) * 1000.0
            if not chunk:
                raise RuntimeError("program ended (status %s); got %s" % (proc.wait(), sorted(found)))
            pending += chunk
            *lines, pending = pending.split(b"\n")
            for line in lines:
                parts = line.decode(errors="replace").split()
                if len(parts) == 2 and parts[0] in EVENTS and parts[0] not in found:
                    found[parts[0]] = (float(parts[1]), seen)
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGKILL)
        proc.wait()
        proc.stderr.close()
        shutil.rmtree(folder, ignore_errors=True)
    return found


def bench(wizard, platform, runs, warmup, timeout_s):
    print("platform %s, %d runs (+%d warm-up not counted)" % (platform, runs, warmup))
    print("%4s  %16s  %16s  %20s  %20s" % ("run", "paint own ms", "paint seen ms", "broadcast own ms",
                                           "broadcast seen ms"))
    results = []
    for i in range(warmup + runs):
        r = one_run(wizard, platform, timeout_s)
        tag = "w" if i < warmup else str(i - warmup + 1)
        print("%4s  %16.1f  %16.1f  %20.1f  %20.1f" % (tag, r["first-paint"][0], r["first-paint"][1],
                                                       r["first-broadcast"][0], r["first-broadcast"][1]))
        if i >= warmup:
            results.append(r)
    ok = True
    for event in EVENTS:
        own = [r[event][0] for r in results]
        seen = [r[event][1] for r in results]
        print("%-16s own median %6.1f max %6.1f | seen median %6.1f max %6.1f ms" %
              (event, statistics.median(own), max(own), statistics.median(seen), max(seen)))
        ok = ok and statistics.median(seen) < TARGET_MS
    return ok


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--wizard", default="build/app/nas-setup-wizard", help="the program (default %(default)s)")
    p.add_argument("--runs", type=int, default=20, help="counted starts per platform (default 20)")
    p.add_argument("--warmup", type=int, default=1, help="starts before them, not counted (default 1)")
    p.add_argument("--platform", choices=("offscreen", "xcb", "both"), default="both",
                   help="offscreen, xcb (under Xvfb) or both (default)")
    p.add_argument("--timeout", type=float, default=30.0, help="bound on one start, seconds (default 30)")
    args = p.parse_args()
    wizard = os.path.abspath(args.wizard)
    if not os.access(wizard, os.X_OK):
        sys.exit("no program at %s (build nas-setup-wizard, or give --wizard)" % wizard)

    ok = True
    if args.platform in ("offscreen", "both"):
        ok = bench(wizard, "offscreen", args.runs, args.warmup, args.timeout) and ok
    if args.platform == "xcb" and os.environ.get("DISPLAY"):
        ok = bench(wizard, "xcb", args.runs, args.warmup, args.timeout) and ok
    elif args.platform in ("xcb", "both"):
        if args.platform == "both":
            print()
        # One Xvfb for every start: the script runs itself again under xvfb-run.
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", sys.executable, os.path.abspath(__file__),
               "--wizard", wizard, "--runs", str(args.runs), "--warmup", str(args.warmup),
               "--platform", "xcb", "--timeout", str(args.timeout)]
        env = dict(os.environ, DISPLAY="")
        ok = subprocess.call(cmd, env=env) == 0 and ok
    print("target: median under %.0f ms from spawn, both events: %s" % (TARGET_MS, "met" if ok else "NOT met"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
