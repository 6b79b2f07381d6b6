"""Stand-in for the storage units on the wizard's UDP protocol.

Plays one or more units: answers the discovery probe, the login, the four
configuration requests and the upgrade steps the way a unit does, keeps each
unit's state (a new address, host name or password shows in the next
discovery and login), and can misbehave on purpose (scripted faults).

Written from the wire format alone, with the standard library only, so that it
shares no code with the wizard it is used to test.

Wire format in short (little-endian numbers except the request code):
  request  = code(2, big-endian) mac(6) key(8) P(1) 000000 payload(P, scrambled) check(2)
  probe    = 01 01 and 20 zero bytes
  reply    = group kind | wizard address(4) | 10 filler bytes | P(4, LE, signed)
             | payload(P; plain for discovery, else scrambled) | check(2)
  attribute = class item | L(4, LE) | L value bytes
  check     = last two bytes of MD5 of the payload as it travels
  scramble  = payload byte i rotated right by key[i mod 8]; unscramble rotates left

Units file: {"units": [UNIT, ...]} (or the bare list). UNIT fields, all but
"mac" optional:
  mac ("00-1A-2B-3C-4D-5E"), ip, netmask, gateway, broadcast (else computed),
  dns (list of addresses), dhcp (bool), hostname, model, firmware,
  lan_port ("eth0"), password (of the account "admin"),
  disks: [{number, size_kb, model, version, status}],
  raid: {type ("J...", "0", "1", "5" or "N..."), size_kb, status},
  ftp (bool), http_port (with --serve, 0 takes a free port), https_port,
  https (bool), has_system (bool),
  login_records: {NAME: VALUE, ...}, what the login reply says in the
    records named, in place of the unit's own values: NAME is
    "initialized" (whether it has its system), "http_port" or "https_port";
    VALUE is the record's text, "" a record with no value bytes, null no
    such record at all,
  state_when_refused (bool): a refused login's reply also says whether the
    unit has its system (its "initialized" record, as an accepted one has),
  timing: {reboot_ms, format_ms, install_ms} (else the command-line defaults),
  fails: upgrade steps that end in failure, out of "format" and "install",
  faults: see below.

Faults, per unit. Each of these is true (every request), false, or a kind or
a list of kinds out of "discover", "login", "config", "upgrade":
  silent      hear the request (it is logged) but never answer
  refuse      answer logins, configurations and upgrade steps as not
              authenticated, whatever the password
  malformed   send a broken reply, as "malformed_variant" says:
              bad_attribute (default; an attribute that claims more bytes
              than the payload holds, check bytes right), truncated (datagram
              cut inside its payload), long_length, negative_length (header
              length field), short (10 bytes)
  bad_check   send replies whose check bytes are wrong
  twice       send every reply twice at once
and these, each a number of milliseconds for every reply of the unit, or
{name: N, ...} for some replies only, where a name is a kind of request or,
for configurations, a selector ("IP", "SERVER", "RAID", "SECURITY"; a
selector's entry counts before the "config" one):
  delay_ms    hold each reply back by N ms (the unit has already acted on
              the request; only its answer is late)
  copy_ms     send a copy of each reply N ms after the reply itself, as a
              computer that reaches the units by two links receives them
              (the copy is the same datagram; replies not named get none);
              with 0 the copy follows the reply at once, in the same burst,
              before the unit reads anything more
and "reject_config": a selector or a list of selectors out of "IP", "SERVER",
"RAID", "SECURITY" (or true for all four) makes the unit refuse those
configurations as invalid (result 2, authenticated, nothing applied).
For example, a unit that takes its network settings at once, whose reply
comes a second time 0.3 s later, and that refuses a new password 0.8 s after
it is asked:
  "faults": {"copy_ms": {"IP": 300}, "delay_ms": {"SECURITY": 800},
             "reject_config": "SECURITY"}
"hold_install": the path of a file. An install the unit is asked for (step
2) starts as always ("started" at once, logged as "install_held"), but it
does not end until that file exists: install_ms count from then (logged as
"install_released"). The simulator looks for the file ten times a second
while an install is held.
"hold_reply": {name: path, ...}, names as for the times above. The unit acts
on such a request at once, but holds its reply back (logged as
"reply_held") until the file exists (logged as "reply_released"), then
sends it as always (after its delay_ms, with its copy): a late answer that
comes exactly when a test wants it. Every such reply is held whose file
does not exist yet.

What a unit does with each request:
  probe           every unit (or the one whose MAC the probe names) answers
                  with its plain attribute list
  login           the verdict, and when authenticated the disks, RAID, FTP
                  service, web ports and mode, and whether it has its system
  configuration   user "admin" and the current password required; applies
                  "IP" (fixed address with gateway, netmask, DNS, or DHCP,
                  and the host name; a netmask whose one bits are not
                  contiguous is refused as invalid), "SERVER" (FTP), "RAID" ("N" changes
                  nothing) or "SECURITY" (new password of "admin"), then
                  reports result 1 (done), 2 (invalid) or 0 (not
                  authenticated) and its address
  upgrade step 0  restart: "rebooting" at once, "reboot over" after reboot_ms
  upgrade step 1  format: "formatted" (or "failed") after format_ms; a
                  formatted unit has lost its system and needs it again
  upgrade step 2  install: "started" at once, "installed" (or "failed")
                  after install_ms; once installed the unit has its system,
                  and reboot_ms later its final restart is over (logged as
                  "restarted"; the unit answers meanwhile)
  upgrade step 3  logged, not answered
The FTP login (account "admin", served with --serve): a unit with its system
takes its administrator password as it stands. A unit that needs its system
keeps the FTP password it had when it came to need it (the units file's
password, or its password when it was formatted) until the restart that
follows its install: a new administrator password given meanwhile counts for
the protocol's requests at once and for FTP only with the installed system.
Requests are taken only when their check bytes match and their records fit
the payload; anything else is logged as dropped. Requests for a MAC that no
unit has are logged and ignored.
"""

import hashlib
import heapq
import ipaddress
import json
import os
import select
import socket
import struct
import sys
import threading
import time

# ---------------------------------------------------------------- codec

HEADER_SIZE = 20
CHECK_SIZE = 2
ATTR_HEADER_SIZE = 6
MAX_DATAGRAM = 65535
FILE_POLL_S = 0.1  # how often a file that an action waits for is looked for
IP_PKTINFO = getattr(socket, "IP_PKTINFO", 8)  # 8 on Linux

# Request codes as their two wire bytes read big-endian (group, kind).
REQ_DISCOVER = 0x0101
REQ_INFO = 0x0201
REQ_CONF = 0x0203
REQ_UPGRADE = 0x0501

# Replies as (group, kind) wire bytes.
RESP_DISCOVER = (0x01, 0x02)
RESP_INFO = (0x02, 0x02)
RESP_CONF = (0x02, 0x04)
RESP_UPGRADE = (0x05, 0x02)

REQUEST_KINDS = {REQ_DISCOVER: "discover", REQ_INFO: "login", REQ_CONF: "config", REQ_UPGRADE: "upgrade"}
KINDS = ("discover", "login", "config", "upgrade")

# Attribute types as (class, item).
A_OPERATION = (0x00, 0x00)
A_RESULT = (0x00, 0x01)
A_DHCP = (0x01, 0x00)
A_MAC = (0x01, 0x01)
A_IP = (0x01, 0x02)
A_GATEWAY = (0x01, 0x03)
A_NETMASK = (0x01, 0x04)
A_BROADCAST = (0x01, 0x05)
A_DNS = (0x01, 0x06)
A_LAN_PORT = (0x01, 0x08)
A_NET_09 = (0x01, 0x09)
A_NET_0A = (0x01, 0x0A)
A_NET_0B = (0x01, 0x0B)
A_NET_0C = (0x01, 0x0C)
A_HTTP_PORT = (0x01, 0x0D)
A_HTTP_MODE = (0x01, 0x0E)
A_HTTPS_PORT = (0x01, 0x0F)
A_MODEL = (0x02, 0x00)
A_HOSTNAME = (0x02, 0x01)
A_FW_VERSION = (0x02, 0x02)
A_USER = (0x03, 0x00)
A_PASSWORD = (0x03, 0x01)
A_AUTH = (0x03, 0x02)  # the account name in requests, the verdict in replies
A_NEW_PASSWORD = (0x03, 0x03)
A_DISK_INDEX = (0x04, 0x00)
A_DISK_SIZE = (0x04, 0x01)
A_DISK_MODEL = (0x04, 0x02)
A_DISK_VERSION = (0x04, 0x03)
A_DISK_STATUS = (0x04, 0x04)
A_RAID_TYPE = (0x05, 0x00)
A_RAID_SIZE = (0x05, 0x01)
A_RAID_STATUS = (0x05, 0x02)
A_FTP_SERVICE = (0x06, 0x00)
A_SVC07 = (0x07, 0x00)
A_UPGRADE_PHASE = (0x0B, 0x00)
A_INITIALIZED = (0x0B, 0x01)
A_INIT_STATUS = (0x0B, 0x02)
A_FORMAT_STATUS = (0x0B, 0x03)
A_INSTALL_STATUS = (0x0B, 0x05)

# The login reply's records that a units file may set apart from the unit's
# own values (login_records).
LOGIN_RECORDS = {"initialized": A_INITIALIZED, "http_port": A_HTTP_PORT, "https_port": A_HTTPS_PORT}

# How the attributes of a request are shown in the log: name and value form.
REQUEST_ATTRS = {
    A_OPERATION: ("attr_operation", "byte"),
    A_DHCP: ("attr_dhcp", "byte"),
    A_IP: ("attr_ip", "ip"),
    A_GATEWAY: ("attr_gateway", "ip"),
    A_NETMASK: ("attr_netmask", "ip"),
    A_DNS: ("attr_dns", "text"),
    A_HOSTNAME: ("attr_hostname", "text"),
    A_USER: ("attr_user", "text"),
    A_PASSWORD: ("attr_password", "text"),
    A_AUTH: ("attr_account", "text"),
    A_NEW_PASSWORD: ("attr_new_password", "text"),
    A_RAID_TYPE: ("attr_raid_type", "text"),
    A_FTP_SERVICE: ("attr_ftp_service", "byte"),
    A_UPGRADE_PHASE: ("attr_upgrade_phase", "byte"),
}

OPERATIONS = {1: "IP", 2: "SERVER", 3: "RAID", 4: "SECURITY"}


class Malformed(ValueError):
    """A datagram that does not hold what its header announces."""


def rotate_r(b, n):
    """b rotated right by n (0 to 8) bit positions within 8 bits."""
    if not 0 <= n <= 8:
        raise ValueError("rotation count out of range: %r" % n)
    return ((b >> n) | (b << (8 - n))) & 0xFF


def rotate_l(b, n):
    """b rotated left by n (0 to 8) bit positions within 8 bits."""
    if not 0 <= n <= 8:
        raise ValueError("rotation count out of range: %r" % n)
    return ((b << n) | (b >> (8 - n))) & 0xFF


def scramble(payload, key):
    return bytes(rotate_r(b, key[i % 8]) for i, b in enumerate(payload))


def unscramble(payload, key):
    return bytes(rotate_l(b, key[i % 8]) for i, b in enumerate(payload))


def check_bytes(payload):
    """The two check bytes that follow a payload: the last two MD5 digest bytes."""
    return hashlib.md5(bytes(payload)).digest()[14:16]


def attribute(type_, value):
    """One attribute record: class, item, little-endian 32-bit length, value."""
    return bytes(type_) + struct.pack("<I", len(value)) + bytes(value)


def walk(payload):
    """The records of a payload as (class, item, value) triples.

    Fewer than 6 bytes after the last record are ignored. A record whose
    length is negative or reaches past the payload makes the whole payload
    malformed."""
    records = []
    pos = 0
    while len(payload) - pos >= ATTR_HEADER_SIZE:
        cls, item = payload[pos], payload[pos + 1]
        (length,) = struct.unpack_from("<i", payload, pos + 2)
        start = pos + ATTR_HEADER_SIZE
        if length < 0 or start + length > len(payload):
            raise Malformed("attribute %02X %02X at %d has length %d" % (cls, item, pos, length))
        records.append((cls, item, bytes(payload[start:start + length])))
        pos = start + length
    return records


def probe():
    """The discovery probe as the wizard sends it."""
    return bytes([0x01, 0x01]) + bytes(20)


def build_request(code, mac, key, plain_payload):
    """A scrambled request as the wizard builds it (used by the tests and the
    codec's own checks; the simulator itself only reads requests)."""
    body = scramble(plain_payload, key)
    return (struct.pack(">H", code) + bytes(mac) + bytes(key) + bytes([len(body) & 0xFF, 0, 0, 0])
            + body + check_bytes(body))


def build_reply(code, dest_ip, payload, filler=bytes(10)):
    """A reply datagram: code bytes, the wizard's address, 10 filler bytes,
    the payload length and the payload (already scrambled where it must be),
    then its check bytes."""
    if len(filler) != 10:
        raise ValueError("filler must be 10 bytes")
    return (bytes(code) + bytes(dest_ip) + bytes(filler) + struct.pack("<i", len(payload))
            + bytes(payload) + check_bytes(payload))


class Request:
    """One decoded request."""

    def __init__(self, code, mac, key, plain, records):
        self.code = code
        self.kind = REQUEST_KINDS[code]
        self.mac = mac
        self.key = key
        self.plain = plain
        self.records = records

    def value(self, type_):
        """The value of the last record of a type, or None."""
        found = None
        for cls, item, value in self.records:
            if (cls, item) == type_:
                found = value
        return found


def parse_request(data):
    """Decodes one received datagram. Raises Malformed for anything that is
    not a well-formed request with correct check bytes."""
    data = bytes(data)
    if len(data) < HEADER_SIZE + CHECK_SIZE:
        raise Malformed("datagram of %d bytes is too short" % len(data))
    code = struct.unpack_from(">H", data, 0)[0]
    if code not in REQUEST_KINDS:
        raise Malformed("unknown request code %04X" % code)
    mac = data[2:8]
    key = data[8:16]
    if code == REQ_DISCOVER:
        return Request(code, mac, key, b"", [])
    if any(k > 7 for k in key):
        raise Malformed("scrambling key byte out of range")
    length = data[16]
    if data[17:20] != bytes(3):
        raise Malformed("length bytes 17-19 are not zero")
    if len(data) < HEADER_SIZE + length + CHECK_SIZE:
        raise Malformed("payload of %d bytes announced, %d received" % (length, len(data) - 22))
    body = data[HEADER_SIZE:HEADER_SIZE + length]
    if data[HEADER_SIZE + length:HEADER_SIZE + length + CHECK_SIZE] != check_bytes(body):
        raise Malformed("check bytes do not match")
    plain = unscramble(body, key)
    return Request(code, mac, key, plain, walk(plain))


# ---------------------------------------------------------------- text helpers

def mac_text(mac):
    return "-".join("%02X" % b for b in mac)


def parse_mac(text):
    parts = str(text).replace(":", "-").split("-")
    if len(parts) != 6:
        raise ValueError("MAC %r must have six parts" % text)
    return bytes(int(p, 16) for p in parts)


def ip_bytes(text):
    return ipaddress.IPv4Address(str(text)).packed


def ip_text(raw):
    return ".".join(str(b) for b in raw[:4])


def contiguous_netmask(netmask):
    """True when the one bits of a dotted netmask are contiguous from the
    top (ipaddress would also take an inverted mask such as 0.255.255.255)."""
    inverted = ~int(ipaddress.IPv4Address(netmask)) & 0xFFFFFFFF
    return inverted & (inverted + 1) == 0


def text_value(raw):
    return raw.decode("utf-8", "replace")


def log_value(form, raw):
    if form == "ip":
        return ip_text(raw) if len(raw) >= 4 else raw.hex()
    if form == "byte":
        return raw[0] if raw else None
    return text_value(raw)


def describe_records(records):
    """Records as log entries, and a name -> value map (the last one wins)."""
    entries = []
    named = {}
    for cls, item, value in records:
        name, form = REQUEST_ATTRS.get((cls, item), ("attr_%02x%02x" % (cls, item), "hex"))
        shown = value.hex() if form == "hex" else log_value(form, value)
        entries.append({"type": "%02X%02X" % (cls, item), "name": name, "length": len(value), "value": shown})
        named[name] = shown
    return entries, named


# ---------------------------------------------------------------- units

FAULT_FLAGS = ("silent", "refuse", "malformed", "bad_check", "twice")
FAULT_TIMES = ("delay_ms", "copy_ms")
SELECTORS = tuple(OPERATIONS.values())
MALFORMED_VARIANTS = ("bad_attribute", "truncated", "long_length", "negative_length", "short")


def _fault_kinds(value, name):
    """A fault is true (every kind of request), false, or one kind or a list of
    kinds: "discover", "login", "config", "upgrade"."""
    if value is True:
        return set(KINDS)
    if value is False or value is None:
        return set()
    kinds = [value] if isinstance(value, str) else value
    if not isinstance(kinds, list) or any(k not in KINDS for k in kinds):
        raise ValueError("fault %s: expected true, false or kinds from %s" % (name, ", ".join(KINDS)))
    return set(kinds)


def _milliseconds(value, name):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value < 0:
        raise ValueError("fault %s: %r is not a number of milliseconds" % (name, value))
    return int(value)


def _times(value, name):
    """A time fault: one number for every reply, or {name: number} with kinds
    of request and configuration selectors as names. Returns the table."""
    if isinstance(value, dict):
        unknown = [k for k in value if k not in KINDS and k not in SELECTORS]
        if unknown:
            raise ValueError("fault %s: expected a number or {name: ms} with names from %s"
                             % (name, ", ".join(KINDS + SELECTORS)))
        return {k: _milliseconds(v, name) for k, v in value.items()}
    return dict.fromkeys(KINDS, _milliseconds(value, name))


def _holds(value):
    """The hold_reply fault: {name: path of a file}, names as for the times."""
    if not isinstance(value, dict) or any(k not in KINDS and k not in SELECTORS for k in value) \
            or any(not isinstance(v, str) or not v for v in value.values()):
        raise ValueError("fault hold_reply: expected {name: path of a file} with names from %s"
                         % ", ".join(KINDS + SELECTORS))
    return dict(value)


def _look_up(table, kind, selector):
    """A time fault's entry for a reply: the selector's, else the kind's."""
    if kind == "config" and selector in table:
        return table[selector]
    return table.get(kind)


def _selectors(value):
    """Configurations to refuse: true (all four), false, or one selector or a
    list of selectors: "IP", "SERVER", "RAID", "SECURITY"."""
    names = tuple(OPERATIONS.values())
    if value is True:
        return set(names)
    if value is False or value is None:
        return set()
    chosen = [value] if isinstance(value, str) else value
    if not isinstance(chosen, list) or any(c not in names for c in chosen):
        raise ValueError("fault reject_config: expected true, false or selectors from %s" % ", ".join(names))
    return set(chosen)


class Unit:
    """One simulated unit and its state."""

    def __init__(self, entry, defaults):
        if not isinstance(entry, dict):
            raise ValueError("a unit must be a JSON object")
        self.mac = parse_mac(entry["mac"])
        self.ip = str(ipaddress.IPv4Address(entry.get("ip", "192.168.1.100")))
        self.netmask = str(ipaddress.IPv4Address(entry.get("netmask", "255.255.255.0")))
        if not contiguous_netmask(self.netmask):
            raise ValueError("netmask %s: its one bits must be contiguous from the top" % self.netmask)
        self.gateway = str(ipaddress.IPv4Address(entry.get("gateway", "0.0.0.0")))
        self.fixed_broadcast = entry.get("broadcast")
        if self.fixed_broadcast is not None:
            self.fixed_broadcast = str(ipaddress.IPv4Address(self.fixed_broadcast))
        dns = entry.get("dns", [])
        self.dns = [dns] if isinstance(dns, str) else [str(d) for d in dns]
        self.dhcp = bool(entry.get("dhcp", False))
        self.hostname = str(entry.get("hostname", "NAS-" + mac_text(self.mac)[-5:].replace("-", "")))
        self.model = str(entry.get("model", "NX-2400"))
        self.firmware = str(entry.get("firmware", "1.0.0"))
        self.lan_port = str(entry.get("lan_port", "eth0"))
        self.password = str(entry.get("password", "admin")).encode()  # bytes, compared as sent
        self.disks = []
        for d in entry.get("disks", []):
            self.disks.append({
                "number": int(d["number"]),
                "size_kb": int(d.get("size_kb", 0)),
                "model": str(d.get("model", "")),
                "version": str(d.get("version", "")),
                "status": str(d.get("status", "OK")),
            })
        raid = entry.get("raid", {})
        self.raid_type = str(raid.get("type", "N"))
        self.raid_size_kb = int(raid.get("size_kb", 0))
        self.raid_status = str(raid.get("status", ""))
        self.ftp = bool(entry.get("ftp", False))
        self.http_port = int(entry.get("http_port", 80))
        self.https_port = int(entry.get("https_port", 443))
        self.https = bool(entry.get("https", False))
        self.has_system = bool(entry.get("has_system", True))
        timing = entry.get("timing", {})
        self.reboot_ms = int(timing.get("reboot_ms", defaults.get("reboot_ms", 2000)))
        self.format_ms = int(timing.get("format_ms", defaults.get("format_ms", 1000)))
        self.install_ms = int(timing.get("install_ms", defaults.get("install_ms", 5000)))
        records = entry.get("login_records", {})
        if not isinstance(records, dict) or any(
                name not in LOGIN_RECORDS or not (value is None or isinstance(value, str))
                for name, value in records.items()):
            raise ValueError("login_records: expected {name: text or null} with names from %s"
                             % ", ".join(sorted(LOGIN_RECORDS)))
        self.login_records = dict(records)
        self.state_when_refused = bool(entry.get("state_when_refused", False))
        fails = entry.get("fails", [])
        if not isinstance(fails, list) or any(f not in ("format", "install") for f in fails):
            raise ValueError('fails: expected a list out of "format" and "install"')
        self.fails = set(fails)
        faults = entry.get("faults", {})
        unknown = (set(faults) - set(FAULT_FLAGS) - set(FAULT_TIMES)
                   - {"malformed_variant", "reject_config", "hold_install", "hold_reply"})
        if unknown:
            raise ValueError("unknown faults: %s" % ", ".join(sorted(unknown)))
        self.faults = {name: _fault_kinds(faults.get(name, False), name) for name in FAULT_FLAGS}
        self.delays = _times(faults.get("delay_ms", 0), "delay_ms")
        self.copies = _times(faults["copy_ms"], "copy_ms") if "copy_ms" in faults else {}
        # The FTP password that a unit without its system keeps (None: the
        # FTP login takes the administrator password as it stands).
        self.kept_ftp_password = None if self.has_system else self.password
        self.reject_config = _selectors(faults.get("reject_config", False))
        self.hold_install = faults.get("hold_install")
        if self.hold_install is not None and (not isinstance(self.hold_install, str) or not self.hold_install):
            raise ValueError("fault hold_install: expected the path of a file")
        self.holds = _holds(faults.get("hold_reply", {}))
        self.malformed_variant = faults.get("malformed_variant", "bad_attribute")
        if self.malformed_variant not in MALFORMED_VARIANTS:
            raise ValueError("malformed_variant must be one of %s" % ", ".join(MALFORMED_VARIANTS))

    def has_fault(self, name, kind):
        return kind in self.faults[name]

    def delay_ms(self, kind, selector=None):
        """How long the unit holds back its reply to a kind of request (and
        a configuration's selector)."""
        return _look_up(self.delays, kind, selector) or 0

    def hold(self, kind, selector=None):
        """The file whose existence releases the unit's reply; None: not held."""
        return _look_up(self.holds, kind, selector)

    def copy_ms(self, kind, selector=None):
        """How long after a reply the unit sends its copy; None: no copy."""
        return _look_up(self.copies, kind, selector)

    @property
    def ftp_password(self):
        """The password of the FTP account "admin" at this moment."""
        return self.password if self.kept_ftp_password is None else self.kept_ftp_password

    def lose_system(self):
        """A format erased the system: the unit needs it again, and keeps the
        FTP password it has now until the restart after its next install."""
        if self.has_system:
            self.has_system = False
            self.kept_ftp_password = self.password

    def system_installed(self):
        self.has_system = True

    def restarted_with_system(self):
        """The restart after the install is over: FTP takes the administrator
        password from now on."""
        if self.has_system:
            self.kept_ftp_password = None

    @property
    def broadcast(self):
        if self.fixed_broadcast is not None:
            return self.fixed_broadcast
        net = ipaddress.IPv4Network("%s/%s" % (self.ip, self.netmask), strict=False)
        return str(net.broadcast_address)

    # ---- replies (plain payloads)

    def discovery_payload(self):
        p = attribute(A_MAC, self.mac)
        p += attribute(A_MODEL, self.model.encode())
        p += attribute(A_HOSTNAME, self.hostname.encode())
        p += attribute(A_FW_VERSION, self.firmware.encode())
        p += attribute(A_IP, ip_bytes(self.ip))
        p += attribute(A_NETMASK, ip_bytes(self.netmask))
        p += attribute(A_GATEWAY, ip_bytes(self.gateway))
        p += attribute(A_BROADCAST, ip_bytes(self.broadcast))
        p += attribute(A_DNS, "\r\n".join(self.dns).encode())
        p += attribute(A_LAN_PORT, self.lan_port.encode())
        p += attribute(A_NET_09, b"")
        p += attribute(A_DHCP, bytes([1 if self.dhcp else 0]))
        return p

    def login_record(self, name, own_value):
        """A record of the login reply: the unit's own value, or what
        login_records says in its place (b"" when it leaves the record out)."""
        if name not in self.login_records:
            return attribute(LOGIN_RECORDS[name], own_value)
        value = self.login_records[name]
        return b"" if value is None else attribute(LOGIN_RECORDS[name], value.encode("latin-1"))

    def info_payload(self, authenticated):
        state = self.login_record("initialized", b"1" if self.has_system else b"0")
        if not authenticated:
            p = attribute(A_RESULT, b"FAIL") + attribute(A_AUTH, b"\x00")
            return p + state if self.state_when_refused else p
        p = attribute(A_RESULT, b"OK") + attribute(A_AUTH, b"\x01")
        for d in self.disks:
            p += attribute(A_DISK_INDEX, bytes([d["number"] & 0xFF]))
            p += attribute(A_DISK_SIZE, struct.pack("<i", d["size_kb"]))
            p += attribute(A_DISK_MODEL, d["model"].encode())
            p += attribute(A_DISK_VERSION, d["version"].encode())
            p += attribute(A_DISK_STATUS, d["status"].encode())
        p += attribute(A_RAID_TYPE, self.raid_type.encode())
        p += attribute(A_RAID_SIZE, struct.pack("<i", self.raid_size_kb))
        p += attribute(A_RAID_STATUS, self.raid_status.encode())
        p += attribute(A_FTP_SERVICE, b"1" if self.ftp else b"0")
        p += attribute(A_SVC07, b"0")
        p += self.login_record("http_port", str(self.http_port).encode())
        p += self.login_record("https_port", str(self.https_port).encode())
        p += attribute(A_HTTP_MODE, b"\x00" if self.https else b"\x01")
        p += state
        return p

    def conf_payload(self, status, authenticated):
        p = attribute(A_RESULT, bytes([status & 0xFF])) + attribute(A_AUTH, bytes([1 if authenticated else 0]))
        if authenticated:
            p += attribute(A_IP, ip_bytes(self.ip))
            p += attribute(A_NET_0A, ip_bytes(self.netmask))
            p += attribute(A_NET_0B, ip_bytes(self.gateway))
            p += attribute(A_NET_0C, bytes([1 if self.dhcp else 0]))
        return p

    @staticmethod
    def upgrade_payload(status, authenticated, status_type=None, step_status=None):
        p = attribute(A_RESULT, bytes([status & 0xFF])) + attribute(A_AUTH, bytes([1 if authenticated else 0]))
        if status_type is not None:
            p += attribute(status_type, bytes([step_status & 0xFF]))
        return p

    # ---- requests

    def credentials_ok(self, request):
        user = request.value(A_USER)
        password = request.value(A_PASSWORD)
        return user == b"admin" and password is not None and password == self.password

    def apply_config(self, request):
        """Applies one configuration request; returns the status (1 done,
        2 refused as invalid)."""
        op = request.value(A_OPERATION)
        op = op[0] if op else None
        if OPERATIONS.get(op) in self.reject_config:
            return 2
        if op == 1:
            dhcp = request.value(A_DHCP)
            if not dhcp:
                return 2
            hostname = request.value(A_HOSTNAME)
            if dhcp[0] == 1:
                self.dhcp = True
            else:
                ip, gw, mask = request.value(A_IP), request.value(A_GATEWAY), request.value(A_NETMASK)
                if ip is None or gw is None or mask is None or min(len(ip), len(gw), len(mask)) < 4:
                    return 2
                if not contiguous_netmask(ip_text(mask)):
                    return 2  # a netmask that is not contiguous; nothing is applied
                self.dhcp = False
                self.ip, self.gateway, self.netmask = ip_text(ip), ip_text(gw), ip_text(mask)
                self.fixed_broadcast = None
                dns = request.value(A_DNS)
                if dns is not None:
                    self.dns = [d for d in text_value(dns).replace("\r\n", "\n").replace("\r", "\n").split("\n") if d]
            if hostname:
                self.hostname = text_value(hostname)
            return 1
        if op == 2:
            ftp = request.value(A_FTP_SERVICE)
            if not ftp:
                return 2
            self.ftp = ftp[0] == 1
            return 1
        if op == 3:
            level = request.value(A_RAID_TYPE)
            if not level:
                return 2
            names = {b"J": "JBOD", b"0": "0", b"1": "1", b"5": "5"}
            if level[:1] == b"N":
                return 1
            if level[:1] not in names:
                return 2
            self.raid_type = names[level[:1]]
            return 1
        if op == 4:
            if request.value(A_AUTH) != b"admin":
                return 2
            new = request.value(A_NEW_PASSWORD)
            if new is None:
                return 2
            self.password = new
            return 1
        return 2


def load_units(path, defaults):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    entries = doc.get("units") if isinstance(doc, dict) else doc
    if not isinstance(entries, list):
        raise ValueError("%s: expected a list of units or {\"units\": [...]}" % path)
    units = []
    for i, entry in enumerate(entries):
        try:
            units.append(Unit(entry, defaults))
        except (KeyError, ValueError, TypeError) as e:
            raise ValueError("%s: unit %d: %s" % (path, i, e)) from None
    return units


def generated_units(count, defaults):
    """count plain units with distinct MACs and addresses."""
    units = []
    for i in range(count):
        units.append(Unit({
            "mac": "02-00-00-%02X-%02X-%02X" % ((i >> 16) & 0xFF, (i >> 8) & 0xFF, i & 0xFF),
            "ip": "10.%d.%d.%d" % ((i >> 16) & 0xFF, (i >> 8) & 0xFF, (i & 0xFF) or 1),
            "netmask": "255.0.0.0",
            "gateway": "10.0.0.1",
            "dns": ["10.0.0.1"],
            "hostname": "unit-%d" % i,
            "model": "NX-2400",
            "firmware": "1.0.%d" % i,
        }, defaults))
    return units


# ---------------------------------------------------------------- simulator

class Simulator:
    """The units on one UDP socket."""

    def __init__(self, units, listen="0.0.0.0", port=11000, reply_port=11001, unicast=False,
                 broadcast_address="255.255.255.255", wizard_ip=None, log=None, log_replies=False):
        self.units = units
        self.by_mac = {}
        for u in units:
            self.by_mac.setdefault(u.mac, u)
        self.reply_port = reply_port
        self.unicast = unicast
        self.broadcast_address = broadcast_address
        self.wizard_ip = ip_bytes(wizard_ip) if wizard_ip else None
        self.log_file = log if log is not None else sys.stdout
        self.log_lock = threading.Lock()  # the units' web and FTP servers log from their threads
        self.log_replies = log_replies
        self.timers = []
        self.timer_seq = 0
        # Actions that wait for a file to exist: (path, action).
        self.waiting_for_files = []
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if not unicast:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 * 1024 * 1024)
        self.sock.bind((listen, port))
        self.sock.setblocking(False)
        # Ask for each datagram's destination address, so that the log shows
        # whether a request came by broadcast (Linux only; optional).
        self.pktinfo = False
        if sys.platform.startswith("linux"):
            try:
                self.sock.setsockopt(socket.IPPROTO_IP, IP_PKTINFO, 1)
                self.pktinfo = True
            except OSError:
                pass
        self.address = self.sock.getsockname()

    # ---- log

    def log(self, entry):
        entry = dict(entry)
        entry.setdefault("time", round(time.time(), 6))
        line = json.dumps(entry, sort_keys=True) + "\n"
        with self.log_lock:
            self.log_file.write(line)
            self.log_file.flush()

    # ---- timers

    def after(self, delay_ms, action):
        self.timer_seq += 1
        heapq.heappush(self.timers, (time.monotonic() + max(0, delay_ms) / 1000.0, self.timer_seq, action))

    def when(self, delay_ms, action):
        """Runs action now when delay_ms is not above 0, else after it (a
        state change that goes with a reply comes no later than the reply)."""
        if delay_ms > 0:
            self.after(delay_ms, action)
        else:
            action()

    def run_due_timers(self):
        now = time.monotonic()
        while self.timers and self.timers[0][0] <= now:
            _, _, action = heapq.heappop(self.timers)
            action()

    def once_file_exists(self, path, action):
        """Runs action as soon as the loop sees that `path` exists."""
        self.waiting_for_files.append((path, action))

    def run_due_file_waits(self):
        due = [w for w in self.waiting_for_files if os.path.exists(w[0])]
        self.waiting_for_files = [w for w in self.waiting_for_files if w not in due]
        for _, action in due:
            action()

    def next_timeout(self, limit):
        waits = []
        if self.timers:
            waits.append(max(0.0, self.timers[0][0] - time.monotonic()))
        if self.waiting_for_files:
            waits.append(FILE_POLL_S)
        if limit is not None:
            waits.append(limit)
        return min(waits) if waits else None

    # ---- sending

    def destination(self, sender):
        return (sender[0] if self.unicast else self.broadcast_address, self.reply_port)

    def send_reply(self, unit, kind, code, plain, key, sender, delay_ms=0, selector=None):
        """Sends one reply of a unit, through the unit's faults."""
        if unit.has_fault("silent", kind):
            return
        dest_ip = self.wizard_ip or ip_bytes(sender[0])
        datagram = self.make_datagram(unit, kind, code, plain, key, dest_ip)
        target = self.destination(sender)
        copy_ms = unit.copy_ms(kind, selector)

        def put(count, copy):
            for _ in range(count):
                try:
                    self.sock.sendto(datagram, target)
                except OSError as e:
                    self.log({"event": "send_error", "error": str(e), "to": "%s:%d" % target})
                    return
            if self.log_replies:
                entry = {"event": "reply", "kind": kind, "mac": mac_text(unit.mac), "copies": count,
                         "size": len(datagram), "to": "%s:%d" % target}
                if selector is not None:
                    entry["selector"] = selector
                if copy:
                    entry["copy"] = True
                self.log(entry)

        def send():
            put(2 if unit.has_fault("twice", kind) else 1, False)
            if copy_ms == 0:
                put(1, True)
            elif copy_ms is not None:
                self.after(copy_ms, lambda: put(1, True))

        delay = delay_ms + unit.delay_ms(kind, selector)

        def go():
            if delay > 0:
                self.after(delay, send)
            else:
                send()

        hold = unit.hold(kind, selector)
        if hold is None or os.path.exists(hold):
            go()
            return
        held = {"unit": mac_text(unit.mac), "kind": kind}
        if selector is not None:
            held["selector"] = selector
        self.log(dict(held, event="reply_held", until=hold))

        def released():
            self.log(dict(held, event="reply_released"))
            go()
        self.once_file_exists(hold, released)

    @staticmethod
    def make_datagram(unit, kind, code, plain, key, dest_ip):
        filler = unit.mac + ip_bytes(unit.ip)
        broken = unit.has_fault("malformed", kind)
        variant = unit.malformed_variant if broken else None
        if variant == "bad_attribute":
            # The first record claims far more bytes than the payload holds;
            # the check bytes are right, so only the record walk can catch it.
            plain = plain[:2] + struct.pack("<i", 0x7FFFFFF0) + plain[6:] if len(plain) >= 6 else plain
        body = plain if key is None else scramble(plain, key)
        datagram = build_reply(code, dest_ip, body, filler)
        if unit.has_fault("bad_check", kind):
            datagram = datagram[:-2] + bytes(b ^ 0xFF for b in datagram[-2:])
        if variant == "truncated":
            datagram = datagram[:HEADER_SIZE + len(body) // 2]
        elif variant == "long_length":
            datagram = datagram[:16] + struct.pack("<i", len(body) + 1000) + datagram[20:]
        elif variant == "negative_length":
            datagram = datagram[:16] + struct.pack("<i", -1) + datagram[20:]
        elif variant == "short":
            datagram = datagram[:10]
        return datagram

    # ---- receiving

    def receive(self):
        """Takes in every datagram that is waiting."""
        while True:
            destination = None
            try:
                if self.pktinfo:
                    data, ancillary, _, sender = self.sock.recvmsg(MAX_DATAGRAM, socket.CMSG_SPACE(12))
                    for level, type_, cmsg in ancillary:
                        if level == socket.IPPROTO_IP and type_ == IP_PKTINFO and len(cmsg) >= 12:
                            destination = ip_text(cmsg[8:12])
                else:
                    data, sender = self.sock.recvfrom(MAX_DATAGRAM)
            except (BlockingIOError, InterruptedError):
                return
            except OSError as e:
                self.log({"event": "receive_error", "error": str(e)})
                return
            self.handle(data, sender, destination)

    def handle(self, data, sender, destination=None):
        origin = "%s:%d" % sender
        try:
            request = parse_request(data)
        except Malformed as e:
            self.log({"event": "dropped", "from": origin, "size": len(data), "reason": str(e)})
            return
        entries, named = describe_records(request.records)
        if request.code == REQ_DISCOVER:
            targets = self.units if request.mac == bytes(6) else [u for u in self.units if u.mac == request.mac]
        else:
            unit = self.by_mac.get(request.mac)
            targets = [unit] if unit else []
        entry = {"event": "request", "from": origin, "code": "0x%04X" % request.code, "kind": request.kind,
                 "mac": mac_text(request.mac), "key": list(request.key), "attrs": named, "records": entries,
                 "unit": [mac_text(u.mac) for u in targets] if request.code == REQ_DISCOVER
                 else (mac_text(targets[0].mac) if targets else None)}
        if destination is not None:
            entry["to"] = destination
        if request.code == REQ_CONF:
            op = request.value(A_OPERATION)
            entry["selector"] = OPERATIONS.get(op[0]) if op else None
        self.log(entry)
        for unit in targets:
            self.answer(unit, request, sender)

    def answer(self, unit, request, sender):
        kind = request.kind
        if kind == "discover":
            self.send_reply(unit, kind, RESP_DISCOVER, unit.discovery_payload(), None, sender)
            return
        authenticated = unit.credentials_ok(request) and not unit.has_fault("refuse", kind)
        key = request.key
        if kind == "login":
            self.send_reply(unit, kind, RESP_INFO, unit.info_payload(authenticated), key, sender)
            return
        if kind == "config":
            op = request.value(A_OPERATION)
            selector = OPERATIONS.get(op[0]) if op else None
            status = unit.apply_config(request) if authenticated else 0
            self.send_reply(unit, kind, RESP_CONF, unit.conf_payload(status, authenticated), key, sender,
                            selector=selector)
            return
        # upgrade
        step = request.value(A_UPGRADE_PHASE)
        step = step[0] if step else None
        if not authenticated:
            self.send_reply(unit, kind, RESP_UPGRADE, Unit.upgrade_payload(0, False), key, sender)
            return
        if step == 0:
            # Restart: "rebooting" at once, "reboot over" when it is back.
            self.send_reply(unit, kind, RESP_UPGRADE, Unit.upgrade_payload(1, True, A_INIT_STATUS, 0), key, sender)
            self.send_reply(unit, kind, RESP_UPGRADE, Unit.upgrade_payload(1, True, A_INIT_STATUS, 1), key, sender,
                            unit.reboot_ms)
        elif step == 1:
            # Format status: 0 formatted, anything else failed. The formatted
            # disks hold no system any more.
            status = 1 if "format" in unit.fails else 0
            if status == 0:
                self.when(unit.format_ms + unit.delay_ms(kind), unit.lose_system)
            self.send_reply(unit, kind, RESP_UPGRADE, Unit.upgrade_payload(1, True, A_FORMAT_STATUS, status), key,
                            sender, unit.format_ms)
        elif step == 2:
            # Install: "started" at once, "installed" after the install time.
            # Install status: 0 started, 1 installed, anything else failed.
            self.send_reply(unit, kind, RESP_UPGRADE, Unit.upgrade_payload(1, True, A_INSTALL_STATUS, 0), key, sender)

            def end_install():
                if "install" in unit.fails:
                    self.send_reply(unit, kind, RESP_UPGRADE, Unit.upgrade_payload(1, True, A_INSTALL_STATUS, 0xFF),
                                    key, sender, unit.install_ms)
                    return

                def restarted():
                    unit.restarted_with_system()
                    self.log({"event": "restarted", "unit": mac_text(unit.mac), "has_system": unit.has_system})
                installed_ms = unit.install_ms + unit.delay_ms(kind)
                self.when(installed_ms, unit.system_installed)
                self.after(installed_ms + unit.reboot_ms, restarted)
                self.send_reply(unit, kind, RESP_UPGRADE, Unit.upgrade_payload(1, True, A_INSTALL_STATUS, 1), key,
                                sender, unit.install_ms)

            if unit.hold_install is None:
                end_install()
                return
            self.log({"event": "install_held", "unit": mac_text(unit.mac), "until": unit.hold_install})

            def released():
                self.log({"event": "install_released", "unit": mac_text(unit.mac)})
                end_install()
            self.once_file_exists(unit.hold_install, released)
        elif step == 3:
            # The wizard's acknowledgement of the "restart over" report. It is
            # not answered: the wizard may already have sent the format step,
            # and a reply here would be read as that step's result.
            pass
        else:
            self.send_reply(unit, kind, RESP_UPGRADE, Unit.upgrade_payload(2, True), key, sender)

    def run(self, max_runtime=None):
        """Serves until interrupted, or for max_runtime seconds."""
        end = None if max_runtime is None else time.monotonic() + max_runtime
        while True:
            self.run_due_timers()
            self.run_due_file_waits()
            limit = None if end is None else end - time.monotonic()
            if limit is not None and limit <= 0:
                return
            readable, _, _ = select.select([self.sock], [], [], self.next_timeout(limit))
            if readable:
                self.receive()

    def close(self):
        self.sock.close()
