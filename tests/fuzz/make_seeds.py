#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus: valid replies of every kind, built by
the unit simulator's own codec from the example units, so that fuzzing starts
past the check bytes and the attribute walk instead of finding them by chance.

  seeds/fuzz_valid_response/  whole reply datagrams, key all zeros (the
                              target's unit has no key drawn)
  seeds/fuzz_processors/      a state byte, then a payload with its check
                              bytes, scrambled with the target's key
  seeds/fuzz_walk/            plain attribute payloads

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


if __name__ == "__main__":
    main()
