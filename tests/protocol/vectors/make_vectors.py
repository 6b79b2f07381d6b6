#!/usr/bin/env python3
"""Expected request datagrams for the protocol tests, worked out from the
wire rules alone (no code of the wizard is used):

  datagram = code (2 bytes, group first) + MAC (6) + key (8) + P (1 byte)
             + 3 zero bytes + scrambled payload (P) + last 2 bytes of MD5(scrambled)
  record   = class byte + item byte + value length (4 bytes, module order) + value
  scramble = payload byte i rotated right by key[i % 8]

Run it and paste its lines into the tables of test_requests.cpp.
"""
import hashlib
import struct

MAC = bytes.fromhex("001A2B3C4D5E")
KEY = bytes([1, 2, 3, 4, 5, 6, 7, 0])
ZERO_KEY = bytes(8)


def rec(cls, item, value, little=True):
    return bytes([cls, item]) + struct.pack("<I" if little else ">I", len(value)) + value


def rotr(b, n):
    return ((b >> n) | (b << (8 - n))) & 0xFF


def datagram(code, payload, key=KEY, mac=MAC):
    assert len(payload) < 256
    scrambled = bytes(rotr(b, key[i % 8]) for i, b in enumerate(payload))
    header = struct.pack(">H", code) + mac + key + bytes([len(payload), 0, 0, 0])
    return header + scrambled + hashlib.md5(scrambled).digest()[14:16]


def login(user, pw, little=True):
    return rec(3, 0, user, little) + rec(3, 1, pw, little)


def upgrade(user, pw, step):
    return login(user, pw) + rec(0x0B, 0, bytes([step]))


def ip(text):
    return bytes(int(p) & 0xFF for p in text.split(".")[:4])


def conf(extra, user=b"admin", pw=b"secret"):
    return login(user, pw) + extra


def op(n):
    return rec(0, 0, bytes([n]))


CASES = [
    ("login, zero key", datagram(0x0201, login(b"admin", b"secret"), key=ZERO_KEY)),
    ("login, key", datagram(0x0201, login(b"admin", b"secret"))),
    ("login, big-endian lengths", datagram(0x0201, login(b"admin", b"pw", little=False))),
    ("login, empty password", datagram(0x0201, login(b"admin", b""), key=ZERO_KEY)),
    ("login, non-ASCII password", datagram(0x0201, login(b"admin", "pässwörd".encode()))),
]
for step in range(4):
    CASES.append((f"upgrade step {step}", datagram(0x0501, upgrade(b"admin", b"secret", step))))
CASES.append(("upgrade before login", datagram(0x0501, upgrade(b"", b"", 0))))

CASES += [
    ("IP, DHCP", datagram(0x0203, conf(op(1) + rec(2, 1, b"nas-01") + rec(1, 0, b"\x01")))),
    ("IP, fixed", datagram(0x0203, conf(op(1) + rec(2, 1, b"nas-01") + rec(1, 0, b"\x00")
                                        + rec(1, 2, ip("192.168.1.20")) + rec(1, 3, ip("192.168.1.1"))
                                        + rec(1, 4, ip("255.255.255.0"))
                                        + rec(1, 6, b"8.8.8.8\r\n8.8.4.4\r\n1.1.1.1")))),
    ("IP, fixed, empty host and DNS", datagram(0x0203, conf(op(1) + rec(2, 1, b"") + rec(1, 0, b"\x00")
                                        + rec(1, 2, ip("10.0.0.2")) + rec(1, 3, ip("10.0.0.1"))
                                        + rec(1, 4, ip("255.0.0.0")) + rec(1, 6, b"")))),
    ("SERVER on", datagram(0x0203, conf(op(2) + rec(6, 0, b"\x01")))),
    ("SERVER off", datagram(0x0203, conf(op(2) + rec(6, 0, b"\x00")))),
    ("RAID none", datagram(0x0203, conf(op(3) + rec(5, 0, b"N")))),
    ("RAID 5", datagram(0x0203, conf(op(3) + rec(5, 0, b"5")))),
    ("SECURITY", datagram(0x0203, conf(op(4) + rec(3, 2, b"admin") + rec(3, 3, b"n3w-pass"), user=b"root"))),
    ("other selector", datagram(0x0203, conf(b""))),
]

# A discovery reply for 192.168.1.5 carrying the unit address 192.168.1.10,
# and an empty-payload reply: their check bytes.
REPLY_PAYLOAD = rec(1, 2, bytes([192, 168, 1, 10]))
CHECKS = [
    ("check of reply payload", hashlib.md5(REPLY_PAYLOAD).digest()[14:16]),
    ("check of empty payload", hashlib.md5(b"").digest()[14:16]),
]

if __name__ == "__main__":
    for name, data in CASES + CHECKS:
        print(f'// {name}\n"{data.hex(" ").upper()}"')
