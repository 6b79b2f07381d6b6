#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus: valid replies of every kind, built by
the unit simulator's own codec from the example units, so that fuzzing starts
past the check bytes and the attribute walk instead of finding them by chance;
and what FTP servers answer the upload client.

  seeds/fuzz_valid_response/  whole reply datagrams, key all zeros (the
                              target's unit has no key drawn)
  seeds/fuzz_processors/      a state byte, then a payload with its check
                              bytes, scrambled with the target's key
  seeds/fuzz_walk/            plain attribute payloads
  seeds/fuzz_ftp_replies/     five bytes of settings and a password (the
                              layout of fuzz_ftp_replies.cpp), then the
                              replies of an FTP server: whole uploads,
                              multi-line replies, refusals, a password echoed,
                              replies that never end

Run it again after a change of the reply formats; the files are committed.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "unit-sim"))
import unitsim  # noqa: E402

WIZARD_IP = bytes([127, 0, 0, 1])
ZERO_KEY = bytes(8)
PROCESSORS_KEY = bytes([3, 1, 4, 1, 5, 2, 6, 7])  # fuzz_processors.cpp


def units():
    """A plain unit and one with disks, RAID and HTTPS that needs its system."""
    plain = {"mac": "00-1A-2B-3C-4D-01", "ip": "10.0.0.21", "netmask": "255.255.255.0", "gateway": "10.0.0.1",
             "dns": ["10.0.0.1", "10.0.0.2"], "hostname": "nas-one", "model": "NX-2400", "firmware": "1.2.3"}
    full = {"mac": "00-1A-2B-3C-4D-02", "ip": "10.0.0.22", "dhcp": True, "hostname": "nas-two",
            "disks": [{"number": 1, "size_kb": 976762584, "model": "DiskModel A", "version": "FW01", "status": "OK"},
                      {"number": 2, "size_kb": 976762584, "model": "DiskModel B", "version": "FW02",
                       "status": "Failed"}],
            "raid": {"type": "1", "size_kb": 976762584, "status": "Normal"}, "ftp": True,
            "http_port": 8080, "https_port": 8443, "https": True, "has_system": False}
    return [unitsim.Unit(plain, {}), unitsim.Unit(full, {})]


def replies():
    """(name, reply code, plain payload, scrambled) of each kind and outcome."""
    out = []
    for n, unit in enumerate(units()):
        out.append(("discover-%d" % n, unitsim.RESP_DISCOVER, unit.discovery_payload(), False))
        out.append(("login-ok-%d" % n, unitsim.RESP_INFO, unit.info_payload(True), True))
    unit = units()[0]
    out.append(("login-refused", unitsim.RESP_INFO, unit.info_payload(False), True))
    out.append(("config-accepted", unitsim.RESP_CONF, unit.conf_payload(1, True), True))
    out.append(("config-refused", unitsim.RESP_CONF, unit.conf_payload(0, False), True))
    upgrade = unitsim.Unit.upgrade_payload
    for name, payload in [
        ("upgrade-rebooting", upgrade(1, True, unitsim.A_INIT_STATUS, 0)),
        ("upgrade-rebooted", upgrade(1, True, unitsim.A_INIT_STATUS, 1)),
        ("upgrade-formatted", upgrade(1, True, unitsim.A_FORMAT_STATUS, 0)),
        ("upgrade-install-started", upgrade(1, True, unitsim.A_INSTALL_STATUS, 0)),
        ("upgrade-installed", upgrade(1, True, unitsim.A_INSTALL_STATUS, 1)),
        ("upgrade-refused", upgrade(0, False)),
    ]:
        out.append((name, unitsim.RESP_UPGRADE, payload, True))
    # A login reply without the unit's state and with web ports that hold no
    # number; a refusal that tells the state.
    odd = unitsim.Unit({"mac": "00-1A-2B-3C-4D-04", "login_records": {
        "initialized": None, "http_port": "", "https_port": "port"}}, {})
    out.append(("login-no-state-no-port-numbers", unitsim.RESP_INFO, odd.info_payload(True), True))
    telling = unitsim.Unit({"mac": "00-1A-2B-3C-4D-05", "has_system": False, "state_when_refused": True}, {})
    out.append(("login-refused-telling-state", unitsim.RESP_INFO, telling.info_payload(False), True))
    # Number, address and MAC records too short for their value, which no
    # unit of the simulator sends.
    a = unitsim.attribute
    out.append(("discover-short-records", unitsim.RESP_DISCOVER,
                a(unitsim.A_MAC, bytes.fromhex("001A2B3C4D03")) + a(unitsim.A_IP, bytes([10, 0, 0, 23]))
                + a(unitsim.A_GATEWAY, b"") + a(unitsim.A_NETMASK, b"\xff\xff") + a(unitsim.A_MAC, b"\x00")
                + a(unitsim.A_DHCP, b"") + a(unitsim.A_HOSTNAME, b"nas-three"), False))
    out.append(("login-short-records", unitsim.RESP_INFO,
                a(unitsim.A_AUTH, b"\x01") + a(unitsim.A_DISK_INDEX, b"\x01") + a(unitsim.A_DISK_SIZE, b"\x10\x27")
                + a(unitsim.A_DISK_INDEX, b"") + a(unitsim.A_DISK_MODEL, b"DiskModel C")
                + a(unitsim.A_RAID_SIZE, b"") + a(unitsim.A_INITIALIZED, b"") + a(unitsim.A_HTTP_MODE, b""), True))
    out.append(("upgrade-short-records", unitsim.RESP_UPGRADE,
                a(unitsim.A_RESULT, b"\x01") + a(unitsim.A_AUTH, b"") + a(unitsim.A_INIT_STATUS, b"")
                + a(unitsim.A_FORMAT_STATUS, b"") + a(unitsim.A_INSTALL_STATUS, b""), True))
    return out


CRLF = b"\r\n"


def ftp_lines(*lines):
    return b"".join(line + CRLF for line in lines)


# The replies of a server to a whole upload: greeting, USER, PASS, CWD, TYPE I,
# PORT, STOR (preliminary and final), QUIT.
FTP_UPLOAD = ftp_lines(b"220 NAS FTP server ready", b"331 Password required for admin",
                       b"230 User admin logged in", b"250 CWD command successful",
                       b"200 Type set to I", b"200 PORT command successful",
                       b"150 Opening BINARY mode data connection for upgrade.rom",
                       b"226 Transfer complete", b"221 Goodbye")


def ftp_replies():
    """(name, settings, password, server bytes). Settings, as the target reads
    them: [0] bit 0 the client's own quote length; [1] the bound of an
    unfinished reply, 4 + [1] bytes; [2] bits 0-1 the multi-line bound as 1 to
    4 times that, bits 2-7 a short quote length; [3] the seed of the
    reception sizes; [4] the password's length."""
    def settings(own_quote=False, small=200, times=4, shown=40, seed=1, pw=b""):
        return bytes([int(own_quote), small - 4, (times - 1) | (shown - 1) << 2, seed, len(pw)])

    pw = b"S3cr3t-Pw!"
    banner = ftp_lines(*[b" This unit keeps a banner, line %d" % n for n in range(1, 9)])
    out = [
        ("upload", settings(seed=1), b"", FTP_UPLOAD),
        ("upload-other-receptions", settings(seed=77, own_quote=True), b"", FTP_UPLOAD),
        ("upload-folder-and-250", settings(seed=3), b"",
         ftp_lines(b"220 ready", b"331 ok", b"230 ok", b"250 ok", b"200 ok",
                   b'257 "/mnt/tmp/pkg" created', b"200 ok", b"125 Data connection already open",
                   b"250 Transfer complete", b"221 bye")),
        ("multi-line-greeting", settings(seed=2), b"",
         ftp_lines(b"220-Welcome to the unit", b"220-Second line", b" An inner line",
                   b"Another inner line", b"220 Ready") + FTP_UPLOAD[len(b"220 NAS FTP server ready\r\n"):]),
        ("multi-line-login", settings(seed=4), b"",
         ftp_lines(b"220 ready", b"331 Password required") + b"230-Welcome\r\n" + banner +
         ftp_lines(b"230 Logged in")),
        ("multi-line-bare-last-line", settings(seed=6), b"",
         ftp_lines(b"220-hello", b"220-again", b"220")),
        ("refusals", settings(seed=8), b"",
         ftp_lines(b"220 ready", b"530 Login incorrect.", b"550 /mnt/tmp: No such file or directory",
                   b"425 Can't open data connection.", b"500 'XYZZY': command not understood",
                   b"502 Command not implemented",
                   b"421 Service not available, closing control connection.")),
        ("multi-line-refusal", settings(seed=9), b"",
         ftp_lines(b"220 ready", b"331 ok", b"530-Login incorrect", b" Try again", b"530 Bye")),
        ("password-echoed", settings(seed=10, shown=30, pw=pw), pw,
         ftp_lines(b"220 ready", b"331 ok", b"530 Bad password " + pw + b" for admin",
                   b"500 'PASS " + pw + b"': " + pw)),
        ("password-echoed-at-the-cut", settings(seed=11, own_quote=True, pw=pw), pw,
         ftp_lines(b"530 " + pw + b" " + b"x" * 1010 + pw + b" " + pw)),
        ("no-codes-and-odd-line-ends", settings(seed=12), b"",
         b"\r\n" + b"22\r\n" + b"2200 four digits\r\n" + b"220x\r\n" + b"-220\r\n" +
         b"220 a lone\rCR and a lone\nLF\r\n" + b"\r\r\n\n\r\n" + b"220 end\r"),
        ("line-beyond-the-bound", settings(small=24, seed=13), b"",
         ftp_lines(b"220 ready") + b"331 " + b"y" * 60),
        ("multi-line-beyond-the-bound", settings(small=32, times=2, seed=14), b"",
         b"220-hello\r\n" + b"1\r\n" * 40),
        ("line-of-a-multi-line-reply-beyond-the-bound", settings(small=100, seed=15), b"",
         b"220-hello\r\n an inner line\r\n" + b"x" * 300),
        ("long-first-and-last-lines", settings(small=64, times=1, seed=16), b"",
         b"220-" + b"w" * 300 + b"\r\n" + b" banner\r\n" * 20 + b"220 " + b"z" * 200 + b"\r\n"),
    ]
    return out


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    seeds = os.path.join(HERE, "seeds")
    for name, code, plain, scrambled in replies():
        body = unitsim.scramble(plain, ZERO_KEY) if scrambled else plain
        write(os.path.join(seeds, "fuzz_valid_response"), name,
              unitsim.build_reply(code, WIZARD_IP, body))
        body = unitsim.scramble(plain, PROCESSORS_KEY) if scrambled else plain
        # State byte 0x18: little-endian, five disk bays, the unit in list row 0.
        write(os.path.join(seeds, "fuzz_processors"), name, bytes([0x18]) + body + unitsim.check_bytes(body))
        write(os.path.join(seeds, "fuzz_walk"), name, plain)
    for name, settings, password, answers in ftp_replies():
        write(os.path.join(seeds, "fuzz_ftp_replies"), name, settings + password + answers)


if __name__ == "__main__":
    main()
