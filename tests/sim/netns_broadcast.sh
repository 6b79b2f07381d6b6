#!/usr/bin/env bash
# Discovery by real broadcast, inside two private network namespaces joined
# by a veth pair (10.200.0.1/24 for the units, 10.200.0.2/24 for the wizard):
# the probe goes to 255.255.255.255 port 11000 and the replies come back by
# broadcast to port 11001. No packet leaves the two namespaces.
#
# Usage: netns_broadcast.sh PROBE_PROGRAM UNIT_SIM PYTHON
# Exit status 77 (skipped) when namespaces cannot be made here, except with
# CI=true, where that is a failure.
set -u

probe="$1"
sim="$2"
python="$3"

skip() {
  echo "SKIPPED: $*"
  if [ "${CI:-}" = "true" ]; then
    echo "CI=true: this test must run; failing instead of skipping"
    exit 1
  fi
  exit 77
}

[ "$(id -u)" = "0" ] || skip "needs root to make network namespaces"
command -v ip >/dev/null || skip "the ip tool (iproute2) is missing"

units_ns="unitsim-u-$$"
wizard_ns="unitsim-w-$$"
work="$(mktemp -d)"
sim_pid=""

cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
  fi
  ip netns del "$units_ns" 2>/dev/null
  ip netns del "$wizard_ns" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

ip netns add "$units_ns" 2>"$work/err" || skip "cannot make a network namespace: $(cat "$work/err")"
ip netns add "$wizard_ns" 2>"$work/err" || skip "cannot make a network namespace: $(cat "$work/err")"
# The veth ends are made inside the namespaces: neither end ever exists in
# the host's namespace.
ip link add veth-u netns "$units_ns" type veth peer name veth-w netns "$wizard_ns" 2>"$work/err" \
  || skip "cannot make a veth pair: $(cat "$work/err")"

set -e
ip -n "$units_ns" addr add 10.200.0.1/24 dev veth-u
ip -n "$wizard_ns" addr add 10.200.0.2/24 dev veth-w
for ns in "$units_ns" "$wizard_ns"; do
  ip -n "$ns" link set lo up
done
ip -n "$units_ns" link set veth-u up
ip -n "$wizard_ns" link set veth-w up
# 255.255.255.255 leaves by the default route: let it be the veth end.
ip -n "$units_ns" route add default dev veth-u
ip -n "$wizard_ns" route add default dev veth-w
set +e

cat >"$work/units.json" <<'EOF'
{"units": [
  {"mac": "00-1A-2B-3C-4D-11", "ip": "10.200.0.1", "netmask": "255.255.255.0", "hostname": "ns-one"},
  {"mac": "00-1A-2B-3C-4D-12", "ip": "192.168.7.9", "netmask": "255.255.255.0", "hostname": "ns-other-subnet"}
]}
EOF

# The simulator with its defaults: 0.0.0.0:11000, replies by broadcast to
# 255.255.255.255:11001.
ip netns exec "$units_ns" "$python" "$sim" --units "$work/units.json" --log "$work/log.jsonl" \
  --max-runtime 60 >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do
  grep -q '"ready"' "$work/sim.out" 2>/dev/null && break
  sleep 0.05
done
if ! grep -q '"ready"' "$work/sim.out"; then
  echo "FAIL: the simulator did not start"; cat "$work/sim.err"; exit 1
fi

ip netns exec "$wizard_ns" "$probe" 10.200.0.2 2 3000
status=$?

echo "-- simulator log"
cat "$work/log.jsonl"
if ! grep -q '"kind": "discover"' "$work/log.jsonl" || ! grep -q '"to": "255.255.255.255"' "$work/log.jsonl"; then
  echo "FAIL: the simulator did not receive the probe by broadcast"
  exit 1
fi
if grep -q '"to": "10.200' "$work/log.jsonl"; then
  echo "FAIL: a request came by unicast"
  exit 1
fi
[ "$status" = "0" ] || { echo "FAIL: the probe program failed"; exit 1; }
echo "PASS"
