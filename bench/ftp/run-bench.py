#!/usr/bin/python3
"""FTP upload benchmark: the wizard's upload client against curl.

Starts pyftpdlib (tests/ftp/ftp_server.py) on 127.0.0.1 with a temporary
root, then uploads a 16 MiB and a 1 GiB file into "/mnt/tmp" with the
client's driver (ftp_upload_one, built from bench/ftp) and with
`curl -T FILE --ftp-port 127.0.0.1` (active mode, like the client), several
times each, alternating. Prints each one's median throughput and peak
resident memory, the throughput ratio (client / curl) and the client's peak
memory for 16 MiB against 1 GiB, with the targets:

    throughput of the client >= 0.9 x curl's (1 GiB file)
    client's peak memory for 1 GiB within 2 MiB of that for 16 MiB

Peak memory is GNU time's "maximum resident set size" (%M) of each process.
Every temporary file lives under /tmp and is deleted at the end; the server
is killed whatever happens. Run with Debian's Python (it has pyftpdlib):

    /usr/bin/python3 bench/ftp/run-bench.py --build build
"""
import argparse
import hashlib
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SERVER_SCRIPT = os.path.join(SOURCE, "tests", "ftp", "ftp_server.py")
MiB = 1024 * 1024
USER = "admin"
PASSWORD = "bench-password"


def make_file(path, size):
    """`size` bytes: a random MiB repeated with a counter, quick to write."""
    block = bytearray(os.urandom(MiB))
    with open(path, "wb") as f:
        written = 0
        n = 0
        while written < size:
            block[0:8] = n.to_bytes(8, "little")
            chunk = block[: min(MiB, size - written)]
            f.write(chunk)
            written += len(chunk)
            n += 1


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(4 * MiB), b""):
            h.update(chunk)
    return h.hexdigest()


GNU_TIME = "/usr/bin/time"  # Debian package "time"


def timed(cmd, env, work):
    """Runs cmd under GNU time; gives (seconds, peak RSS in KiB, exit code,
    stderr). GNU time is a small process of its own, so the peak RSS is the
    command's alone (a child forked from this Python would inherit its peak)."""
    rss_file = os.path.join(work, "rss")
    with tempfile.TemporaryFile(dir="/tmp") as errfile:
        start = time.monotonic()
        code = subprocess.call([GNU_TIME, "-f", "%M", "-o", rss_file] + cmd, env=env,
                               stdout=subprocess.DEVNULL, stderr=errfile)
        seconds = time.monotonic() - start
        errfile.seek(0)
        err = errfile.read().decode(errors="replace")
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    os.remove(rss_file)
    return seconds, rss, code, err


class Server:
    def __init__(self, root):
        env = dict(os.environ, FTP_TEST_PASSWORD=PASSWORD)
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", SERVER_SCRIPT, "--root", root, "--user", USER,
             "--lifetime", "3600"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.proc.stdout.readline()
        if not line.strip():
            self.stop()
            raise RuntimeError("pyftpdlib did not start")
        self.port = int(line)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=10)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(SOURCE, "build"),
                    help="build folder holding bench/ftp/ftp_upload_one")
    ap.add_argument("--reps", type=int, default=5, help="uploads per tool and size")
    ap.add_argument("--sizes", default="16,1024", help="file sizes in MiB")
    args = ap.parse_args()

    driver = os.path.join(os.path.abspath(args.build), "bench", "ftp", "ftp_upload_one")
    if not os.access(driver, os.X_OK):
        sys.exit(f"no driver at {driver}: build the project first "
                 f"(cmake --build {args.build})")
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit("GNU time is missing: apt-get install time")
    if not shutil.which("curl"):
        sys.exit("curl is missing (scripts/install-deps.sh installs it)")
    sizes = [int(s) for s in args.sizes.split(",")]

    work = tempfile.mkdtemp(prefix="ftp-bench-", dir="/tmp")
    server = None
    try:
        root = os.path.join(work, "root")
        target_dir = os.path.join(root, "mnt", "tmp")
        os.makedirs(target_dir)
        netrc = os.path.join(work, "netrc")
        with open(netrc, "w") as f:
            f.write(f"machine 127.0.0.1 login {USER} password {PASSWORD}\n")
        os.chmod(netrc, 0o600)
        server = Server(root)
        env = dict(os.environ, FTP_PASSWORD=PASSWORD)
        url = f"ftp://127.0.0.1:{server.port}/mnt/tmp/upgrade.rom"
        tools = {
            "client": lambda path: [driver, "127.0.0.1", str(server.port), USER,
                                    "/mnt/tmp", path, "41000", "30000"],
            "curl": lambda path: ["curl", "-sS", "--max-time", "900", "--netrc-file", netrc, "--ftp-port",
                                  "127.0.0.1", "-T", path, url],
        }
        results = {}  # (size, tool) -> list of (seconds, rss_kib)
        print(f"pyftpdlib on 127.0.0.1:{server.port}, {args.reps} uploads per tool and size")
        for size_mib in sizes:
            # Both tools store it as "upgrade.rom" (the client by its own name).
            os.makedirs(os.path.join(work, f"local-{size_mib}"))
            local = os.path.join(work, f"local-{size_mib}", "upgrade.rom")
            make_file(local, size_mib * MiB)
            want = digest(local)
            stored = os.path.join(target_dir, "upgrade.rom")
            for rep in range(args.reps):
                for tool, cmd in tools.items():
                    if os.path.exists(stored):
                        os.remove(stored)
                    secs, rss, code, err = timed(cmd(local), env, work)
                    if code != 0:
                        raise RuntimeError(f"{tool} failed ({code}): {err.strip()}")
                    if os.path.getsize(stored) != size_mib * MiB or (
                            rep == 0 and digest(stored) != want):
                        raise RuntimeError(f"{tool}: the stored file differs")
                    results.setdefault((size_mib, tool), []).append((secs, rss))
                    print(f"  {size_mib:5d} MiB  {tool:6s}  {secs:7.3f} s  "
                          f"{size_mib / secs:8.1f} MiB/s  peak RSS {rss / 1024:6.1f} MiB")
            os.remove(local)
            if os.path.exists(stored):
                os.remove(stored)

        print()
        print(f"{'size':>9}  {'tool':6}  {'median s':>9}  {'MiB/s':>8}  {'peak RSS MiB':>12}")
        med = {}
        for (size_mib, tool), runs in sorted(results.items()):
            secs = statistics.median(r[0] for r in runs)
            rss = max(r[1] for r in runs) / 1024
            med[(size_mib, tool)] = (secs, rss)
            print(f"{size_mib:5d} MiB  {tool:6}  {secs:9.3f}  {size_mib / secs:8.1f}  {rss:12.1f}")
        print()
        ok = True
        for size_mib in sizes:
            ratio = med[(size_mib, "curl")][0] / med[(size_mib, "client")][0]
            print(f"throughput ratio client/curl at {size_mib} MiB: {ratio:.3f}")
        big, small = max(sizes), min(sizes)
        ratio = med[(big, "curl")][0] / med[(big, "client")][0]
        verdict = "met" if ratio >= 0.9 else "NOT met"
        ok &= ratio >= 0.9
        print(f"target throughput >= 0.9 x curl at {big} MiB: {verdict} ({ratio:.3f})")
        if big != small:
            d = med[(big, "client")][1] - med[(small, "client")][1]
            verdict = "met" if abs(d) <= 2.0 else "NOT met"
            ok &= abs(d) <= 2.0
            print(f"client peak RSS {small} MiB: {med[(small, 'client')][1]:.1f} MiB, "
                  f"{big} MiB: {med[(big, 'client')][1]:.1f} MiB, difference {d:+.2f} MiB "
                  f"(target within 2 MiB: {verdict})")
            print(f"curl peak RSS {small} MiB: {med[(small, 'curl')][1]:.1f} MiB, "
                  f"{big} MiB: {med[(big, 'curl')][1]:.1f} MiB")
        return 0 if ok else 1
    finally:
        if server is not None:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
