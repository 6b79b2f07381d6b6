"""Tests of the unit simulator: its codec against known answers, its request
parsing against broken input, and its units' behaviour over loopback UDP."""

import ftplib
import heapq
import io
import json
import os
import random
import select
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "unit-sim"))

import unitsim as us  # noqa: E402

try:
    import unitserve  # noqa: E402
    import pyftpdlib  # noqa: E402,F401
except ImportError:  # the FTP servers need Debian's python3-pyftpdlib
    unitserve = None

UNIT_SIM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "unit-sim", "unit-sim")

KEY = bytes([1, 2, 3, 0, 0, 0, 0, 7])


class CodecKnownAnswers(unittest.TestCase):
    def test_rotation(self):
        self.assertEqual(us.rotate_r(0x81, 1), 0xC0)
        self.assertEqual(us.rotate_l(0x81, 1), 0x03)
        for b in range(256):
            self.assertEqual(us.rotate_r(b, 0), b)
            self.assertEqual(us.rotate_l(b, 8), b)
            for n in range(8):
                self.assertEqual(us.rotate_l(us.rotate_r(b, n), n), b)
        with self.assertRaises(ValueError):
            us.rotate_r(1, 9)

    def test_key_example_scrambles_nine_bytes(self):
        self.assertEqual(us.scramble(bytes([0x81] * 9), KEY).hex(" ").upper(), "C0 60 30 81 81 81 81 03 C0")
        self.assertEqual(us.unscramble(bytes.fromhex("C060308181818103C0"), KEY), bytes([0x81] * 9))
        self.assertEqual(us.scramble(b"any payload", bytes(8)), b"any payload")
        self.assertEqual(us.scramble(b"", KEY), b"")

    def test_probe_is_code_and_twenty_zero_bytes(self):
        self.assertEqual(us.probe(), bytes([1, 1]) + bytes(20))

    def test_discovery_reply_example(self):
        # A reply for 192.168.1.5 carrying only the unit's address 192.168.1.10.
        reply = us.build_reply(us.RESP_DISCOVER, us.ip_bytes("192.168.1.5"),
                               us.attribute(us.A_IP, us.ip_bytes("192.168.1.10")))
        self.assertEqual(reply.hex().upper(),
                         "0102" "C0A80105" + "00" * 10 + "0A000000" "0102" "04000000" "C0A8010A" "9883")

    def test_check_bytes_of_empty_payload(self):
        self.assertEqual(us.check_bytes(b""), bytes([0x42, 0x7E]))
        self.assertEqual(us.build_reply(us.RESP_CONF, bytes(4), b"")[-6:].hex(), "00000000427e")

    def test_attribute_length_is_little_endian(self):
        self.assertEqual(us.attribute(us.A_USER, b"admin"), bytes.fromhex("0300 05000000") + b"admin")

    def test_login_request_layout(self):
        payload = us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, b"")
        req = us.build_request(us.REQ_INFO, bytes.fromhex("001A2B3C4D5E"), KEY, payload)
        self.assertEqual(len(req), 39)
        self.assertEqual(req[:17].hex(), "0201" "001a2b3c4d5e" "0102030000000007" "11")
        self.assertEqual(req[17:20], bytes(3))
        self.assertEqual(req[-2:], us.check_bytes(req[20:-2]))
        self.assertEqual(req[20:26], us.scramble(bytes.fromhex("030005000000"), KEY))


class RequestParsing(unittest.TestCase):
    MAC = bytes.fromhex("001A2B3C4D01")

    def login(self, password=b"pw", key=KEY):
        payload = us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, password)
        return us.build_request(us.REQ_INFO, self.MAC, key, payload)

    def test_decodes_a_login(self):
        r = us.parse_request(self.login(b"s3cret"))
        self.assertEqual((r.kind, r.mac, r.key), ("login", self.MAC, KEY))
        self.assertEqual(r.value(us.A_PASSWORD), b"s3cret")
        self.assertEqual(r.value(us.A_USER), b"admin")

    def test_extra_bytes_after_check_bytes_are_ignored(self):
        self.assertEqual(us.parse_request(self.login() + b"0123456789").value(us.A_PASSWORD), b"pw")

    def test_broken_requests_are_refused(self):
        good = self.login()
        cases = {
            "too short": good[:21],
            "check bytes": good[:-1] + bytes([good[-1] ^ 1]),
            "payload cut": good[:-3],
            "key byte above 7": good[:8] + bytes([8]) + good[9:],
            "length high bytes": good[:17] + b"\x01" + good[18:],
            "unknown code": b"\x07\x07" + good[2:],
            "attribute past payload": us.build_request(us.REQ_INFO, self.MAC, KEY, bytes.fromhex("0300ff000000") + b"x"),
            "negative attribute length": us.build_request(us.REQ_INFO, self.MAC, KEY, bytes.fromhex("0300ffffffff")),
        }
        for name, datagram in cases.items():
            with self.subTest(name), self.assertRaises(us.Malformed):
                us.parse_request(datagram)

    def test_random_datagrams_never_crash_the_simulator(self):
        sim = us.Simulator([us.Unit({"mac": "00-1A-2B-3C-4D-01"}, {})], listen="127.0.0.1", port=0,
                           unicast=True, reply_port=9, log=io.StringIO())
        try:
            rng = random.Random(5)
            good = self.login()
            for _ in range(3000):
                if rng.random() < 0.5:
                    data = bytes(rng.getrandbits(8) for _ in range(rng.randrange(0, 80)))
                else:
                    data = bytearray(good)
                    for _ in range(rng.randrange(1, 4)):
                        data[rng.randrange(len(data))] = rng.getrandbits(8)
                sim.handle(bytes(data), ("127.0.0.1", 9))
        finally:
            sim.close()


def decode_reply(datagram, key=None):
    """Reads a reply as the wizard does; raises on anything malformed."""
    if len(datagram) < 22:
        raise us.Malformed("short")
    (length,) = struct.unpack_from("<i", datagram, 16)
    if length < 0 or len(datagram) < 22 + length:
        raise us.Malformed("length")
    body = datagram[20:20 + length]
    if datagram[20 + length:22 + length] != us.check_bytes(body):
        raise us.Malformed("check")
    plain = body if key is None else us.unscramble(body, key)
    records = {}
    for cls, item, value in us.walk(plain):
        records[(cls, item)] = value
    return datagram[:2], us.ip_text(datagram[2:6]), records


UNITS = [
    {"mac": "00-1A-2B-3C-4D-01", "ip": "192.168.1.20", "netmask": "255.255.255.0", "gateway": "192.168.1.1",
     "dns": ["192.168.1.1", "8.8.8.8"], "hostname": "one", "model": "NX-2400", "firmware": "2.3.1",
     "password": "pw1", "disks": [{"number": 1, "size_kb": 1953514584, "model": "Disk-Model-A", "version": "FW-1.0",
                                   "status": "OK"}],
     "raid": {"type": "1", "size_kb": 100, "status": "Healthy"}, "ftp": True, "has_system": True},
    {"mac": "00-1A-2B-3C-4D-02", "ip": "10.0.0.7", "dhcp": True, "lan_port": "eth1", "password": "pw2",
     "has_system": False, "timing": {"reboot_ms": 150, "install_ms": 200, "format_ms": 0}},
]


class CountingSocket:
    """The simulator's socket, counting the datagrams it sends."""

    def __init__(self, sock):
        self.sock = sock
        self.sent = 0

    def sendto(self, *args):
        n = self.sock.sendto(*args)
        self.sent += 1
        return n

    def __getattr__(self, name):
        return getattr(self.sock, name)


class SimulatorFixture(unittest.TestCase):
    """A Simulator in this process, a client socket on 127.0.0.1, and a pump
    that moves both until the expected replies are in or no more can come."""

    def setUp(self):
        self.client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.client.bind(("127.0.0.1", 0))
        self.log = io.StringIO()
        self.sim = None

    def tearDown(self):
        self.client.close()
        if self.sim:
            self.sim.close()

    def start(self, entries, **kw):
        units = [us.Unit(s, {}) for s in entries]
        self.sim = us.Simulator(units, listen="127.0.0.1", port=0, reply_port=self.client.getsockname()[1],
                                unicast=True, log=self.log, **kw)
        self.sim.sock = CountingSocket(self.sim.sock)
        return units

    def taken_in(self):
        """Datagrams the simulator has taken in (each is logged)."""
        return sum(1 for e in self.log_entries() if e["event"] in ("request", "dropped"))

    def exchange(self, datagram, expect=1):
        """Sends one request; returns its replies once `expect` are in, or
        once no more can come: the simulator has taken the request in, no
        timer of it (a delayed reply) is left, and every datagram it sent has
        been read. Events, not a time window: a busy machine only makes it
        slower (bounded at 60 s)."""
        taken, sent = self.taken_in(), self.sim.sock.sent
        self.client.sendto(datagram, self.sim.address)
        replies = []
        end = time.monotonic() + 60
        while len(replies) < expect and time.monotonic() < end:
            if (self.taken_in() > taken and not self.sim.timers
                    and len(replies) == self.sim.sock.sent - sent):
                break
            readable, _, _ = select.select([self.sim.sock, self.client], [], [], self.sim.next_timeout(0.05))
            if self.sim.sock in readable:
                self.sim.receive()
            self.sim.run_due_timers()
            if self.client in readable:
                replies.append(self.client.recv(65535))
        return replies

    def handled(self, datagram):
        """The simulator takes one request in at once; the replies it sent
        straight away (a datagram sent on loopback is in the receiver's
        queue when sendto returns)."""
        self.sim.handle(datagram, self.client.getsockname())
        return self.waiting()

    def pump(self, expect):
        """Runs the simulator's timers until `expect` replies have arrived
        (bounded at 60 s); returns them."""
        replies = []
        end = time.monotonic() + 60
        while len(replies) < expect and time.monotonic() < end:
            self.sim.run_due_timers()
            readable, _, _ = select.select([self.client], [], [], self.sim.next_timeout(0.05))
            if readable:
                replies.append(self.client.recv(65535))
        return replies

    def waiting(self):
        """The replies already received, without running a timer."""
        replies = []
        while select.select([self.client], [], [], 0)[0]:
            replies.append(self.client.recv(65535))
        return replies

    def assertNothingMore(self):
        """No reply is waiting and none is still to come (a datagram sent on
        loopback is in the receiver's queue when sendto returns)."""
        self.assertEqual(self.sim.timers, [])
        self.assertEqual(select.select([self.client], [], [], 0)[0], [])

    def request(self, code, mac, payload, key=KEY):
        return us.build_request(code, us.parse_mac(mac), key, payload)

    def login(self, mac, password, expect=1):
        payload = us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, password.encode())
        return self.exchange(self.request(us.REQ_INFO, mac, payload), expect)

    def config(self, mac, password, *records):
        payload = us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, password.encode())
        for r in records:
            payload += r
        return self.exchange(self.request(us.REQ_CONF, mac, payload))

    def upgrade(self, mac, password, step, expect):
        payload = (us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, password.encode())
                   + us.attribute(us.A_UPGRADE_PHASE, bytes([step])))
        return self.exchange(self.request(us.REQ_UPGRADE, mac, payload), expect)

    def discover(self, expect):
        replies = self.exchange(us.probe(), expect)
        return {us.mac_text(r[us.A_MAC]): r for r in (decode_reply(d)[2] for d in replies)}

    def log_entries(self):
        return [json.loads(line) for line in self.log.getvalue().splitlines()]

    def last_request(self):
        return [e for e in self.log_entries() if e["event"] == "request"][-1]

    def run_every_timer(self):
        """Runs the simulator's timers that are still waiting, in their
        order, without waiting for them."""
        while self.sim.timers:
            _, _, action = heapq.heappop(self.sim.timers)
            action()


class LoopbackUnits(SimulatorFixture):
    def test_discovery_lists_every_unit_with_its_attributes(self):
        self.start(UNITS)
        replies = self.exchange(us.probe(), expect=2)
        self.assertEqual(len(replies), 2)
        code, dest, r = decode_reply(replies[0])
        self.assertEqual((code, dest), (bytes([1, 2]), "127.0.0.1"))
        self.assertEqual(r[us.A_MAC], us.parse_mac("00-1A-2B-3C-4D-01"))
        self.assertEqual(us.ip_text(r[us.A_IP]), "192.168.1.20")
        self.assertEqual(us.ip_text(r[us.A_BROADCAST]), "192.168.1.255")
        self.assertEqual(r[us.A_DNS], b"192.168.1.1\r\n8.8.8.8")
        self.assertEqual((r[us.A_DHCP], r[us.A_MODEL], r[us.A_LAN_PORT]), (b"\x00", b"NX-2400", b"eth0"))
        self.assertEqual(decode_reply(replies[1])[2][us.A_DHCP], b"\x01")

    def test_wizard_address_can_be_overridden(self):
        self.start(UNITS[:1], wizard_ip="192.168.1.5")
        self.assertEqual(decode_reply(self.exchange(us.probe())[0])[1], "192.168.1.5")

    def test_login_checks_the_password_and_reports_the_unit(self):
        self.start(UNITS)
        _, _, refused = decode_reply(self.login("00-1A-2B-3C-4D-01", "wrong")[0], KEY)
        self.assertEqual(refused[us.A_AUTH], b"\x00")
        self.assertNotIn(us.A_DISK_INDEX, refused)
        code, _, ok = decode_reply(self.login("00-1A-2B-3C-4D-01", "pw1")[0], KEY)
        self.assertEqual(code, bytes([2, 2]))
        self.assertEqual(ok[us.A_AUTH], b"\x01")
        self.assertEqual(struct.unpack("<i", ok[us.A_DISK_SIZE])[0], 1953514584)
        self.assertEqual((ok[us.A_RAID_TYPE], ok[us.A_FTP_SERVICE], ok[us.A_INITIALIZED]), (b"1", b"1", b"1"))
        self.assertEqual((ok[us.A_HTTP_PORT], ok[us.A_HTTP_MODE]), (b"80", b"\x01"))
        _, _, new = decode_reply(self.login("00-1A-2B-3C-4D-02", "pw2")[0], KEY)
        self.assertEqual(new[us.A_INITIALIZED], b"0")

    def test_login_records_can_leave_out_or_empty_a_record_and_a_refusal_can_tell_the_state(self):
        def unit(mac, **fields):
            return dict(UNITS[1], mac=mac, **fields)
        self.start([unit("00-1A-2B-3C-4D-11", login_records={"initialized": None, "http_port": ""}),
                    unit("00-1A-2B-3C-4D-12", login_records={"initialized": "", "https_port": "8443"},
                         state_when_refused=True)])
        _, _, left_out = decode_reply(self.login("00-1A-2B-3C-4D-11", "pw2")[0], KEY)
        self.assertNotIn(us.A_INITIALIZED, left_out)
        self.assertEqual((left_out[us.A_HTTP_PORT], left_out[us.A_HTTPS_PORT]), (b"", b"443"))
        _, _, emptied = decode_reply(self.login("00-1A-2B-3C-4D-12", "pw2")[0], KEY)
        self.assertEqual((emptied[us.A_INITIALIZED], emptied[us.A_HTTPS_PORT]), (b"", b"8443"))
        # A refusal tells the state only where the file says so.
        _, _, refused = decode_reply(self.login("00-1A-2B-3C-4D-12", "wrong")[0], KEY)
        self.assertEqual((refused[us.A_AUTH], refused[us.A_INITIALIZED]), (b"\x00", b""))
        self.assertNotIn(us.A_DISK_INDEX, refused)
        _, _, quiet = decode_reply(self.login("00-1A-2B-3C-4D-11", "wrong")[0], KEY)
        self.assertNotIn(us.A_INITIALIZED, quiet)

    def test_a_refused_login_tells_the_state_of_a_unit_that_needs_its_system(self):
        self.start([dict(UNITS[1], state_when_refused=True)])
        _, _, refused = decode_reply(self.login("00-1A-2B-3C-4D-02", "wrong")[0], KEY)
        self.assertEqual((refused[us.A_AUTH], refused[us.A_INITIALIZED]), (b"\x00", b"0"))

    def test_requests_for_other_macs_are_logged_and_ignored(self):
        self.start(UNITS)
        payload = us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, b"pw1")
        self.assertEqual(self.handled(self.request(us.REQ_INFO, "00-1A-2B-3C-4D-99", payload)), [])
        self.assertNothingMore()
        entry = self.log_entries()[-1]
        self.assertEqual((entry["kind"], entry["mac"], entry["unit"]), ("login", "00-1A-2B-3C-4D-99", None))

    def test_log_line_carries_code_mac_attributes_and_time(self):
        self.start(UNITS)
        before = time.time()
        self.login("00-1A-2B-3C-4D-01", "pw1")
        entry = self.log_entries()[-1]
        self.assertEqual(entry["event"], "request")
        self.assertEqual((entry["code"], entry["mac"]), ("0x0201", "00-1A-2B-3C-4D-01"))
        self.assertEqual(entry["attrs"], {"attr_user": "admin", "attr_password": "pw1"})
        self.assertEqual(entry["key"], list(KEY))
        self.assertEqual(entry["to"], "127.0.0.1")
        self.assertGreaterEqual(entry["time"], before - 1)

    def test_network_settings_show_in_the_next_discovery(self):
        self.start(UNITS)
        mac = "00-1A-2B-3C-4D-01"
        reply = self.config(mac, "pw1", us.attribute(us.A_OPERATION, b"\x01"), us.attribute(us.A_HOSTNAME, b"renamed"),
                            us.attribute(us.A_DHCP, b"\x00"), us.attribute(us.A_IP, us.ip_bytes("10.1.2.3")),
                            us.attribute(us.A_GATEWAY, us.ip_bytes("10.1.2.1")),
                            us.attribute(us.A_NETMASK, us.ip_bytes("255.255.0.0")),
                            us.attribute(us.A_DNS, b"10.1.2.1\r\n10.1.2.2"))
        code, _, r = decode_reply(reply[0], KEY)
        self.assertEqual((code, r[us.A_RESULT], r[us.A_AUTH], us.ip_text(r[us.A_IP])),
                         (bytes([2, 4]), b"\x01", b"\x01", "10.1.2.3"))
        self.assertEqual(self.log_entries()[-1]["selector"], "IP")
        self.assertEqual(self.log_entries()[-1]["attrs"]["attr_ip"], "10.1.2.3")
        seen = self.discover(2)[mac]
        self.assertEqual((seen[us.A_HOSTNAME], us.ip_text(seen[us.A_IP]), us.ip_text(seen[us.A_BROADCAST])),
                         (b"renamed", "10.1.2.3", "10.1.255.255"))
        self.assertEqual(seen[us.A_DNS], b"10.1.2.1\r\n10.1.2.2")

    def test_network_settings_that_cannot_be_used_are_refused(self):
        self.start(UNITS)
        mac = "00-1A-2B-3C-4D-01"

        def fixed(netmask):
            return (us.attribute(us.A_OPERATION, b"\x01"), us.attribute(us.A_DHCP, b"\x00"),
                    us.attribute(us.A_IP, us.ip_bytes("10.1.2.3")), us.attribute(us.A_GATEWAY, us.ip_bytes("10.1.2.1")),
                    us.attribute(us.A_NETMASK, bytes(netmask)))
        for netmask in ([0xFF, 0xFF, 0x00, 0xFF], [0x00, 0xFF, 0xFF, 0xFF], [0xFF, 0xFF, 0xFF, 0x01]):
            with self.subTest(bytes(netmask).hex()):
                r = decode_reply(self.config(mac, "pw1", *fixed(netmask))[0], KEY)[2]
                self.assertEqual((r[us.A_RESULT], r[us.A_AUTH]), (b"\x02", b"\x01"))
                # Nothing was applied, and the unit still answers.
                seen = self.discover(2)[mac]
                self.assertEqual((us.ip_text(seen[us.A_IP]), us.ip_text(seen[us.A_NETMASK])),
                                 ("192.168.1.20", "255.255.255.0"))
        r = decode_reply(self.config(mac, "pw1", *fixed([0xFF, 0xFF, 0xF0, 0x00]))[0], KEY)[2]
        self.assertEqual(r[us.A_RESULT], b"\x01")
        self.assertEqual(us.ip_text(self.discover(2)[mac][us.A_BROADCAST]), "10.1.15.255")

    def test_dhcp_service_raid_and_password_are_applied(self):
        units = self.start(UNITS)
        mac = "00-1A-2B-3C-4D-01"
        op = lambda n: us.attribute(us.A_OPERATION, bytes([n]))  # noqa: E731
        ok = lambda replies: decode_reply(replies[0], KEY)[2][us.A_RESULT]  # noqa: E731
        self.assertEqual(ok(self.config(mac, "pw1", op(1), us.attribute(us.A_HOSTNAME, b""),
                                        us.attribute(us.A_DHCP, b"\x01"))), b"\x01")
        self.assertEqual((units[0].dhcp, units[0].hostname, units[0].ip), (True, "one", "192.168.1.20"))
        self.assertEqual(ok(self.config(mac, "pw1", op(2), us.attribute(us.A_FTP_SERVICE, b"\x00"))), b"\x01")
        self.assertFalse(units[0].ftp)
        self.assertEqual(ok(self.config(mac, "pw1", op(3), us.attribute(us.A_RAID_TYPE, b"5"))), b"\x01")
        self.assertEqual(units[0].raid_type, "5")
        self.assertEqual(ok(self.config(mac, "pw1", op(3), us.attribute(us.A_RAID_TYPE, b"X"))), b"\x02")
        self.assertEqual(ok(self.config(mac, "pw1", op(4), us.attribute(us.A_AUTH, b"admin"),
                                        us.attribute(us.A_NEW_PASSWORD, b"fresh"))), b"\x01")
        self.assertEqual(self.log_entries()[-1]["attrs"]["attr_new_password"], "fresh")
        self.assertEqual(decode_reply(self.login(mac, "pw1")[0], KEY)[2][us.A_AUTH], b"\x00")
        self.assertEqual(decode_reply(self.login(mac, "fresh")[0], KEY)[2][us.A_AUTH], b"\x01")
        # A configuration with the old password is refused and changes nothing.
        refused = decode_reply(self.config(mac, "pw1", op(2), us.attribute(us.A_FTP_SERVICE, b"\x01"))[0], KEY)[2]
        self.assertEqual((refused[us.A_RESULT], refused[us.A_AUTH]), (b"\x00", b"\x00"))
        self.assertFalse(units[0].ftp)

    def test_rejected_configurations_are_answered_invalid_and_change_nothing(self):
        mac = UNITS[0]["mac"]
        units = self.start([dict(UNITS[0], faults={"reject_config": ["IP", "SECURITY"]})])
        op = lambda n: us.attribute(us.A_OPERATION, bytes([n]))  # noqa: E731
        cases = [
            ("IP", (op(1), us.attribute(us.A_HOSTNAME, b"renamed"), us.attribute(us.A_DHCP, b"\x01")), b"\x02"),
            ("SECURITY", (op(4), us.attribute(us.A_AUTH, b"admin"), us.attribute(us.A_NEW_PASSWORD, b"fresh")),
             b"\x02"),
            ("SERVER", (op(2), us.attribute(us.A_FTP_SERVICE, b"\x00")), b"\x01"),
        ]
        for selector, records, result in cases:
            with self.subTest(selector):
                r = decode_reply(self.config(mac, "pw1", *records)[0], KEY)[2]
                self.assertEqual((r[us.A_RESULT], r[us.A_AUTH]), (result, b"\x01"))
                self.assertEqual(self.log_entries()[-1]["selector"], selector)
        self.assertEqual((units[0].hostname, units[0].dhcp, units[0].password, units[0].ftp),
                         ("one", False, b"pw1", False))
        # Every selector at once.
        self.sim.close()
        units = self.start([dict(UNITS[0], faults={"reject_config": True})])
        r = decode_reply(self.config(mac, "pw1", op(3), us.attribute(us.A_RAID_TYPE, b"5"))[0], KEY)[2]
        self.assertEqual(r[us.A_RESULT], b"\x02")
        self.assertEqual(units[0].raid_type, "1")

    def test_a_unit_on_loopback_reports_its_address_and_web_port(self):
        # What a test on this machine alone needs: the unit reachable at
        # 127.0.0.1 and its web server on a port of the test's choice.
        mac = UNITS[0]["mac"]
        self.start([dict(UNITS[0], ip="127.0.0.1", netmask="255.0.0.0", gateway="127.0.0.254", http_port=48123)])
        seen = self.discover(1)[mac]
        self.assertEqual((us.ip_text(seen[us.A_IP]), us.ip_text(seen[us.A_BROADCAST])), ("127.0.0.1", "127.255.255.255"))
        r = decode_reply(self.login(mac, "pw1")[0], KEY)[2]
        self.assertEqual((r[us.A_AUTH], r[us.A_HTTP_PORT]), (b"\x01", b"48123"))

    def test_password_is_compared_as_bytes(self):
        self.start(UNITS)
        mac = "00-1A-2B-3C-4D-01"
        raw = b"\xffp\xe9w"  # not UTF-8
        self.config(mac, "pw1", us.attribute(us.A_OPERATION, b"\x04"), us.attribute(us.A_AUTH, b"admin"),
                    us.attribute(us.A_NEW_PASSWORD, raw))
        payload = us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, raw)
        reply = self.exchange(self.request(us.REQ_INFO, mac, payload))[0]
        self.assertEqual(decode_reply(reply, KEY)[2][us.A_AUTH], b"\x01")

    def test_upgrade_steps_report_their_statuses_in_time(self):
        units = self.start(UNITS)
        mac = "00-1A-2B-3C-4D-02"
        start = time.monotonic()
        reboot = [decode_reply(d, KEY)[2] for d in self.upgrade(mac, "pw2", 0, expect=2)]
        self.assertEqual([r[us.A_INIT_STATUS] for r in reboot], [b"\x00", b"\x01"])
        self.assertGreaterEqual(time.monotonic() - start, 0.15)
        fmt = decode_reply(self.upgrade(mac, "pw2", 1, expect=1)[0], KEY)[2]
        self.assertEqual((fmt[us.A_RESULT], fmt[us.A_FORMAT_STATUS]), (b"\x01", b"\x00"))
        self.assertFalse(units[1].has_system)
        install = [decode_reply(d, KEY)[2] for d in self.upgrade(mac, "pw2", 2, expect=2)]
        self.assertEqual([r[us.A_INSTALL_STATUS] for r in install], [b"\x00", b"\x01"])
        self.assertTrue(units[1].has_system)
        # Step 3 acknowledges the restart report and gets no answer.
        step3 = us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, b"pw2") + us.attribute(
            us.A_UPGRADE_PHASE, b"\x03")
        self.assertEqual(self.handled(self.request(us.REQ_UPGRADE, mac, step3)), [])
        self.assertEqual(self.last_request()["attrs"]["attr_upgrade_phase"], 3)
        refused = decode_reply(self.upgrade(mac, "bad", 2, expect=1)[0], KEY)[2]
        self.assertEqual((refused[us.A_RESULT], refused[us.A_AUTH]), (b"\x00", b"\x00"))

    def test_format_and_install_can_fail(self):
        mac = UNITS[1]["mac"]
        units = self.start([dict(UNITS[1], fails=["format", "install"])])
        self.assertEqual(decode_reply(self.upgrade(mac, "pw2", 1, expect=1)[0], KEY)[2][us.A_FORMAT_STATUS], b"\x01")
        install = [decode_reply(d, KEY)[2] for d in self.upgrade(mac, "pw2", 2, expect=2)]
        self.assertEqual([r[us.A_INSTALL_STATUS] for r in install], [b"\x00", b"\xff"])
        self.assertFalse(units[0].has_system)

    def test_scripted_faults(self):
        def unit(faults):
            return dict(UNITS[0], faults=faults)
        probe = us.probe

        cases = [
            ("silent", {"silent": True}, probe, 0),
            ("silent on login only still answers discovery", {"silent": ["login"]}, probe, 1),
            ("twice", {"twice": True}, probe, 2),
        ]
        for name, faults, make, count in cases:
            with self.subTest(name):
                self.start([unit(faults)])
                self.assertEqual(len(self.handled(make())), count)
                self.assertNothingMore()
                self.sim.close()
                self.sim = None

        self.start([unit({"bad_check": ["discover"]})])
        reply = self.exchange(probe())[0]
        with self.assertRaises(us.Malformed):
            decode_reply(reply)
        self.sim.close()

        self.start([unit({"refuse": True})])
        self.assertEqual(decode_reply(self.login(UNITS[0]["mac"], "pw1")[0], KEY)[2][us.A_AUTH], b"\x00")
        self.sim.close()

        self.start([unit({"delay_ms": 200})])
        start = time.monotonic()
        self.assertEqual(len(self.exchange(probe())), 1)
        self.assertGreaterEqual(time.monotonic() - start, 0.2)
        self.sim.close()

        # A delay for one kind of request holds back those replies only: the
        # probe is answered at once, the login's reply waits on a timer.
        self.start([unit({"delay_ms": {"login": 5000}})])
        login = us.build_request(us.REQ_INFO, us.parse_mac(UNITS[0]["mac"]), KEY,
                                 us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, b"pw1"))
        for name, datagram, queued in [("probe", probe(), 0), ("login", login, 1)]:
            with self.subTest(name):
                before = time.monotonic()
                self.sim.handle(datagram, self.client.getsockname())
                self.assertEqual(len(self.sim.timers), queued)
                if queued:
                    self.assertGreaterEqual(self.sim.timers[0][0] - before, 5.0)
        self.sim.close()
        # The probe's reply is read away before the next case.
        self.assertTrue(select.select([self.client], [], [], 5)[0])
        self.client.recv(65535)

        for variant in us.MALFORMED_VARIANTS:
            with self.subTest(variant):
                self.start([unit({"malformed": True, "malformed_variant": variant})])
                replies = self.exchange(probe())
                self.assertEqual(len(replies), 1)
                with self.assertRaises(us.Malformed):
                    decode_reply(replies[0])
                self.sim.close()
        self.sim = None

    def test_copies_follow_the_replies_they_copy(self):
        mac = UNITS[0]["mac"]
        pw = us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, b"pw1")
        login = us.build_request(us.REQ_INFO, us.parse_mac(mac), KEY, pw)

        def config(op, *records):
            return us.build_request(us.REQ_CONF, us.parse_mac(mac), KEY,
                                    pw + us.attribute(us.A_OPERATION, bytes([op])) + b"".join(records))
        network = config(1, us.attribute(us.A_DHCP, b"\x01"))
        password = config(4, us.attribute(us.A_AUTH, b"admin"), us.attribute(us.A_NEW_PASSWORD, b"fresh"))
        # faults, request; replies sent at once, timers waiting then (ms), replies in all
        cases = [
            ("every reply", {"copy_ms": 150}, us.probe(), 1, [150], 2),
            ("one kind: the login's", {"copy_ms": {"login": 250}}, login, 1, [250], 2),
            ("another kind's reply has none", {"copy_ms": {"login": 250}}, us.probe(), 1, [], 1),
            ("one selector", {"copy_ms": {"IP": 300, "config": 50}}, network, 1, [300], 2),
            ("the other selectors by their kind", {"copy_ms": {"IP": 300, "config": 50}}, password, 1, [50], 2),
            ("at once: in the same burst, no timer", {"copy_ms": 0}, login, 2, [], 2),
            ("after a reply sent twice", {"twice": True, "copy_ms": {"discover": 100}}, us.probe(), 2, [100], 3),
            ("after a late reply", {"delay_ms": 400, "copy_ms": 100}, login, 0, [400], 2),
        ]
        for name, faults, datagram, at_once, waiting, total in cases:
            with self.subTest(name):
                self.start([dict(UNITS[0], faults=faults)])
                before = time.monotonic()
                self.sim.handle(datagram, self.client.getsockname())
                self.assertEqual(len(self.sim.timers), len(waiting))
                for (due, _, _), ms in zip(sorted(self.sim.timers), waiting):
                    self.assertGreaterEqual(due - before, ms / 1000.0)
                replies = self.waiting()
                self.assertEqual(len(replies), at_once)
                replies += self.pump(total - at_once)
                # Every datagram that answers the request, copies included, is the same.
                self.assertEqual(len(replies), total)
                self.assertEqual(len(set(replies)), 1)
                self.assertNothingMore()
                self.sim.close()
                self.sim = None

    def test_a_held_install_ends_once_its_file_exists(self):
        mac = UNITS[1]["mac"]
        for name, fails, status, has_system in [("installed", [], b"\x01", True),
                                                ("failed", ["install"], b"\xff", False)]:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                release = os.path.join(folder, "release")
                units = self.start([dict(UNITS[1], fails=fails, faults={"hold_install": release})])
                started = self.upgrade(mac, "pw2", 2, expect=2)
                self.assertEqual([decode_reply(d, KEY)[2][us.A_INSTALL_STATUS] for d in started], [b"\x00"])
                self.assertIn("install_held", [e["event"] for e in self.log_entries()])
                # Held: no timer, nothing more sent, and the loop wakes to look
                # for the file.
                self.sim.run_due_file_waits()
                self.assertNothingMore()
                self.assertLessEqual(self.sim.next_timeout(None), us.FILE_POLL_S)
                self.assertFalse(units[0].has_system)
                open(release, "w").close()
                self.sim.run_due_file_waits()
                self.assertEqual(self.log_entries()[-1]["event"], "install_released")
                self.assertEqual(self.sim.waiting_for_files, [])
                ended = self.pump(1)
                self.assertEqual([decode_reply(d, KEY)[2][us.A_INSTALL_STATUS] for d in ended], [status])
                self.run_every_timer()
                self.assertNothingMore()
                self.assertEqual(units[0].has_system, has_system)
                self.sim.close()
                self.sim = None

    def test_network_reply_copied_while_the_refused_password_step_is_late(self):
        # The unit takes the network settings at once and its reply comes a
        # second time 0.3 s later; it refuses the new password 0.8 s after
        # it is asked.
        mac = UNITS[0]["mac"]
        units = self.start([dict(UNITS[0], faults={"copy_ms": {"IP": 300}, "delay_ms": {"SECURITY": 800},
                                                   "reject_config": "SECURITY"})])
        pw = us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, b"pw1")
        network = self.request(us.REQ_CONF, mac, pw + us.attribute(us.A_OPERATION, b"\x01")
                               + us.attribute(us.A_HOSTNAME, b"renamed") + us.attribute(us.A_DHCP, b"\x01"))
        password = self.request(us.REQ_CONF, mac, pw + us.attribute(us.A_OPERATION, b"\x04")
                                + us.attribute(us.A_AUTH, b"admin") + us.attribute(us.A_NEW_PASSWORD, b"fresh"))
        sent_network = time.monotonic()
        self.sim.handle(network, self.client.getsockname())
        sent_password = time.monotonic()
        self.sim.handle(password, self.client.getsockname())
        (copy_due, _, _), (refusal_due, _, _) = sorted(self.sim.timers)
        self.assertGreaterEqual(copy_due - sent_network, 0.3)
        self.assertGreaterEqual(refusal_due - sent_password, 0.8)
        replies = self.pump(3)
        self.assertEqual(len(replies), 3)
        self.assertNothingMore()
        self.assertEqual(replies[1], replies[0])
        results = [decode_reply(d, KEY)[2] for d in replies]
        self.assertEqual([(r[us.A_RESULT], r[us.A_AUTH]) for r in results],
                         [(b"\x01", b"\x01"), (b"\x01", b"\x01"), (b"\x02", b"\x01")])
        self.assertEqual((units[0].hostname, units[0].dhcp, units[0].password), ("renamed", True, b"pw1"))

    def test_a_held_reply_goes_once_its_file_exists(self):
        mac = UNITS[0]["mac"]
        pw = us.attribute(us.A_USER, b"admin") + us.attribute(us.A_PASSWORD, b"pw1")
        login = self.request(us.REQ_INFO, mac, pw)
        secret = self.request(us.REQ_CONF, mac, pw + us.attribute(us.A_OPERATION, b"\x04")
                              + us.attribute(us.A_AUTH, b"admin") + us.attribute(us.A_NEW_PASSWORD, b"fresh"))
        network = self.request(us.REQ_CONF, mac, pw + us.attribute(us.A_OPERATION, b"\x01")
                               + us.attribute(us.A_DHCP, b"\x01"))
        # holds, request, whether its reply is held, what acts at once
        cases = [("the login's", {"login": "login"}, login, True),
                 ("one selector", {"SECURITY": "pw"}, secret, True),
                 ("another selector is not held", {"SECURITY": "pw"}, network, False),
                 ("the kind for every selector", {"config": "any"}, network, True)]
        for name, holds, datagram, held in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                release = {k: os.path.join(folder, v) for k, v in holds.items()}
                units = self.start([dict(UNITS[0], faults={"hold_reply": release, "copy_ms": 0})])
                replies = self.handled(datagram)
                if not held:
                    self.assertEqual(len(replies), 2)
                    self.sim.close()
                    continue
                # Held: the unit has acted (a new password counts at once),
                # nothing is sent, and the loop wakes to look for the file.
                self.assertEqual(replies, [])
                self.assertEqual(self.log_entries()[-1]["event"], "reply_held")
                if datagram is secret:
                    self.assertEqual(units[0].password, b"fresh")
                self.sim.run_due_file_waits()
                self.assertNothingMore()
                self.assertLessEqual(self.sim.next_timeout(None), us.FILE_POLL_S)
                open(next(iter(release.values())), "w").close()
                self.sim.run_due_file_waits()
                self.assertEqual(self.log_entries()[-1]["event"], "reply_released")
                # The reply and its copy, as when not held; a later one goes at once.
                replies = self.waiting()
                self.assertEqual(len(replies), 2)
                self.assertEqual(len(self.handled(datagram)), 2)
                self.assertNothingMore()
                self.sim.close()

    def test_bad_unit_files_are_refused_with_a_reason(self):
        for entry, word in [({}, "mac"), ({"mac": "00-11"}, "six parts"), ({"mac": "00-11-22-33-44-55", "ip": "x"}, "x"),
                           ({"mac": "00-11-22-33-44-55", "netmask": "255.255.0.255"}, "netmask"),
                           ({"mac": "00-11-22-33-44-55", "faults": {"explode": True}}, "explode"),
                           ({"mac": "00-11-22-33-44-55", "faults": {"silent": ["boot"]}}, "silent"),
                           ({"mac": "00-11-22-33-44-55", "faults": {"reject_config": ["NET"]}}, "reject_config"),
                           ({"mac": "00-11-22-33-44-55", "faults": {"delay_ms": {"boot": 10}}}, "delay_ms"),
                           ({"mac": "00-11-22-33-44-55", "faults": {"copy_ms": {"NET": 10}}}, "copy_ms"),
                           ({"mac": "00-11-22-33-44-55", "faults": {"copy_ms": -300}}, "copy_ms"),
                           ({"mac": "00-11-22-33-44-55", "faults": {"copy_ms": {"IP": "soon"}}}, "copy_ms"),
                           ({"mac": "00-11-22-33-44-55", "faults": {"hold_install": True}}, "hold_install"),
                           ({"mac": "00-11-22-33-44-55", "faults": {"hold_reply": {"boot": "/x"}}}, "hold_reply"),
                           ({"mac": "00-11-22-33-44-55", "faults": {"hold_reply": {"login": ""}}}, "hold_reply"),
                           ({"mac": "00-11-22-33-44-55", "faults": {"hold_reply": "/x"}}, "hold_reply"),
                           ({"mac": "00-11-22-33-44-55", "fails": ["reboot"]}, "fails"),
                           ({"mac": "00-11-22-33-44-55", "login_records": {"model": "x"}}, "login_records"),
                           ({"mac": "00-11-22-33-44-55", "login_records": {"http_port": 80}}, "login_records")]:
            with self.subTest(entry), self.assertRaises((ValueError, KeyError)) as cm:
                us.Unit(entry, {})
            self.assertIn(word, str(cm.exception))

    def test_example_file_loads(self):
        path = os.path.join(os.path.dirname(us.__file__), "units.example.json")
        self.assertGreaterEqual(len(us.load_units(path, {})), 3)


def loopback_address():
    """An address of 127/8 (all of it is this machine's on Linux) that no
    other run is likely to serve on."""
    rng = random.SystemRandom()
    return "127.%d.%d.%d" % (rng.randrange(64, 250), rng.randrange(1, 250), rng.randrange(1, 250))


@unittest.skipIf(unitserve is None, "pyftpdlib is missing (scripts/install-deps.sh installs it)")
class ServedUnits(SimulatorFixture):
    """--serve: each unit's web page and FTP upload on its own address, as
    the wizard's initialise path reaches them."""

    def serve(self, base=UNITS[0], **fields):
        ip = loopback_address()
        units = self.start([dict(base, ip=ip, http_port=0, **fields)])
        self.servers = unitserve.Servers(units, self.sim.log, ftp_port=0)
        self.addCleanup(self.servers.close)
        (served,) = self.servers.endpoints
        web_ip, web_port = served["http"].split(":")
        ftp_ip, ftp_port = served["ftp"].split(":")
        self.assertEqual((web_ip, ftp_ip), (ip, ip))
        return ip, int(web_port), int(ftp_port), served["ftp_folder"]

    def ftp(self, ip, port, password):
        client = ftplib.FTP()
        client.connect(ip, port, timeout=10)
        self.addCleanup(client.close)
        client.login("admin", password)
        return client

    def events(self, name, count):
        """The first `count` log events called `name`; the servers log after
        they have answered, so this waits for them (10 s at most)."""
        deadline = time.monotonic() + 10
        while True:
            found = [e for e in self.log_entries() if e["event"] == name]
            if len(found) >= count or time.monotonic() > deadline:
                return found
            time.sleep(0.02)

    def test_the_web_page_answers_200_on_the_root_only(self):
        ip, port, _, _ = self.serve()
        with urllib.request.urlopen("http://%s:%d/" % (ip, port), timeout=10) as page:
            self.assertEqual((page.status, b"one" in page.read()), (200, True))
        with self.assertRaises(urllib.error.HTTPError) as cm:
            urllib.request.urlopen("http://%s:%d/setup.html" % (ip, port), timeout=10)
        self.assertEqual(cm.exception.code, 404)
        # Each request is served on a thread of its own: their lines come in either order.
        self.assertCountEqual([(e["path"], e["status"]) for e in self.events("http", 2)],
                              [("/", 200), ("/setup.html", 404)])
        # The port taken for "any free port" is the one the unit reports.
        self.assertEqual(decode_reply(self.login(UNITS[0]["mac"], "pw1")[0], KEY)[2][us.A_HTTP_PORT],
                         str(port).encode())

    def test_the_firmware_upload_lands_in_mnt_tmp(self):
        ip, _, port, folder = self.serve()
        firmware = os.urandom(300 * 1024)
        client = self.ftp(ip, port, "pw1")
        client.cwd("/mnt/tmp")
        client.storbinary("STOR upgrade.rom", io.BytesIO(firmware))
        client.quit()
        with open(os.path.join(folder, "mnt", "tmp", "upgrade.rom"), "rb") as f:
            self.assertEqual(f.read(), firmware)
        self.assertEqual([(e["file"], e["size"]) for e in self.events("ftp_upload", 1)],
                         [("/mnt/tmp/upgrade.rom", len(firmware))])

    def test_the_ftp_account_is_admin_with_the_units_password_of_the_moment(self):
        ip, _, port, _ = self.serve()
        for user, password in [("admin", "wrong"), ("root", "pw1"), ("admin", "")]:
            with self.subTest(user=user, password=password), self.assertRaises(ftplib.error_perm):
                client = ftplib.FTP()
                client.connect(ip, port, timeout=10)
                try:
                    client.login(user, password)
                finally:
                    client.close()
        self.ftp(ip, port, "pw1").quit()
        # A new password given by a configuration request counts from then on.
        self.config(UNITS[0]["mac"], "pw1", us.attribute(us.A_OPERATION, b"\x04"), us.attribute(us.A_AUTH, b"admin"),
                    us.attribute(us.A_NEW_PASSWORD, b"fresh"))
        self.ftp(ip, port, "fresh").quit()
        with self.assertRaises(ftplib.error_perm):
            self.ftp(ip, port, "pw1")
        self.assertEqual([e["ok"] for e in self.events("ftp_login", 6)], [False, False, False, True, True, False])


    def ftp_takes(self, ip, port, password):
        """Whether the FTP server lets "admin" in with `password`."""
        client = ftplib.FTP()
        client.connect(ip, port, timeout=10)
        try:
            client.login("admin", password)
            return True
        except ftplib.error_perm:
            return False
        finally:
            client.close()

    def new_password(self, mac, old, new):
        r = decode_reply(self.config(mac, old, us.attribute(us.A_OPERATION, b"\x04"), us.attribute(us.A_AUTH, b"admin"),
                                     us.attribute(us.A_NEW_PASSWORD, new.encode()))[0], KEY)[2]
        self.assertEqual(r[us.A_RESULT], b"\x01")

    def test_a_unit_without_its_system_keeps_its_ftp_password_until_installed_and_restarted(self):
        # Its restart after the install waits on a timer that runs only when
        # the test says so.
        mac = UNITS[1]["mac"]
        ip, _, port, _ = self.serve(UNITS[1], timing={"install_ms": 50, "reboot_ms": 3600 * 1000})
        self.new_password(mac, "pw2", "fresh")
        self.assertEqual(decode_reply(self.login(mac, "fresh")[0], KEY)[2][us.A_AUTH], b"\x01")
        self.assertEqual((self.ftp_takes(ip, port, "pw2"), self.ftp_takes(ip, port, "fresh")), (True, False))

        install = [decode_reply(d, KEY)[2] for d in self.upgrade(mac, "fresh", 2, expect=2)]
        self.assertEqual([r[us.A_INSTALL_STATUS] for r in install], [b"\x00", b"\x01"])
        installed = decode_reply(self.login(mac, "fresh")[0], KEY)[2]
        self.assertEqual(installed[us.A_INITIALIZED], b"1")
        self.assertEqual((self.ftp_takes(ip, port, "pw2"), self.ftp_takes(ip, port, "fresh")), (True, False))

        self.run_every_timer()  # the restart is over
        self.assertEqual([e["has_system"] for e in self.log_entries() if e["event"] == "restarted"], [True])
        self.assertEqual((self.ftp_takes(ip, port, "pw2"), self.ftp_takes(ip, port, "fresh")), (False, True))
        # From now on FTP follows the administrator password.
        self.new_password(mac, "fresh", "later")
        self.assertTrue(self.ftp_takes(ip, port, "later"))

    def test_a_failed_install_leaves_the_ftp_password_as_it_was(self):
        mac = UNITS[1]["mac"]
        ip, _, port, _ = self.serve(UNITS[1], fails=["install"], timing={"install_ms": 50, "reboot_ms": 50})
        self.new_password(mac, "pw2", "fresh")
        install = [decode_reply(d, KEY)[2] for d in self.upgrade(mac, "fresh", 2, expect=2)]
        self.assertEqual([r[us.A_INSTALL_STATUS] for r in install], [b"\x00", b"\xff"])
        self.run_every_timer()
        self.assertEqual(decode_reply(self.login(mac, "fresh")[0], KEY)[2][us.A_INITIALIZED], b"0")
        self.assertEqual((self.ftp_takes(ip, port, "pw2"), self.ftp_takes(ip, port, "fresh")), (True, False))

    def test_a_formatted_unit_needs_its_system_and_keeps_the_ftp_password_it_had(self):
        mac = UNITS[0]["mac"]
        ip, _, port, _ = self.serve(timing={"format_ms": 0})
        fmt = decode_reply(self.upgrade(mac, "pw1", 1, expect=1)[0], KEY)[2]
        self.assertEqual(fmt[us.A_FORMAT_STATUS], b"\x00")
        self.assertEqual(decode_reply(self.login(mac, "pw1")[0], KEY)[2][us.A_INITIALIZED], b"0")
        self.new_password(mac, "pw1", "fresh")
        self.assertEqual((self.ftp_takes(ip, port, "pw1"), self.ftp_takes(ip, port, "fresh")), (True, False))


@unittest.skipIf(unitserve is None, "pyftpdlib is missing (scripts/install-deps.sh installs it)")
class ServeOption(unittest.TestCase):
    """unit-sim --serve as a program: what it serves in its ready line, and a
    unit it cannot serve as a failure that says why."""

    def run_sim(self, units, *extra):
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump({"units": units}, f)
        self.addCleanup(os.unlink, f.name)
        proc = subprocess.Popen([sys.executable, UNIT_SIM, "--units", f.name, "--listen", "127.0.0.1", "--port", "0",
                                 "--unicast", "--serve", "--ftp-port", "0", "--max-runtime", "30", "--log", os.devnull]
                                + list(extra), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (proc.poll() is None and proc.kill(), proc.wait(10)))
        return proc

    def end(self, proc):
        """Ends the simulator as a caller does (SIGTERM); returns its status."""
        proc.terminate()
        proc.communicate(timeout=20)
        return proc.returncode

    def test_ready_line_names_each_units_servers_and_they_answer(self):
        ip = loopback_address()
        proc = self.run_sim([dict(UNITS[0], ip=ip, http_port=0)])
        ready = json.loads(proc.stdout.readline())
        (served,) = ready["serving"]
        self.assertEqual((served["mac"], served["http"].split(":")[0], served["ftp"].split(":")[0]),
                         (UNITS[0]["mac"], ip, ip))
        with urllib.request.urlopen("http://%s/" % served["http"], timeout=10) as page:
            self.assertEqual(page.status, 200)
        ftp_ip, ftp_port = served["ftp"].split(":")
        client = ftplib.FTP()
        client.connect(ftp_ip, int(ftp_port), timeout=10)
        try:
            client.login("admin", "pw1")
            client.cwd("/mnt/tmp")
        finally:
            client.close()
        # Ended, it leaves no folder behind.
        self.assertEqual(self.end(proc), 0)
        self.assertFalse(os.path.exists(served["ftp_folder"]))

    def test_a_unit_whose_address_is_not_this_machines_is_refused(self):
        proc = self.run_sim([dict(UNITS[0], ip="192.0.2.1", http_port=0)])  # TEST-NET-1: nobody's
        _, err = proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("--serve: unit 00-1A-2B-3C-4D-01: cannot serve its web page on 192.0.2.1", err)


if __name__ == "__main__":
    unittest.main()
