#!/usr/bin/env bash
# Runs every libFuzzer target that the sources define (one per
# tests/fuzz/fuzz_*.cpp) from a sanitizer build; the whole run takes at most
# the given number of seconds, shared between the targets. A target that the
# build folder does not hold is a failure of the run, named. Each target
# starts from its seed corpus in tests/fuzz/seeds/<target> (valid replies,
# made by tests/fuzz/make_seeds.py); what it finds beyond them goes to a
# scratch folder that is removed afterwards. Every target
# runs even when one before it found a crash (its input is kept in
# BUILDDIR/fuzz-artifacts); the exit status is non-zero when any did.
# Usage: run-fuzzers.sh BUILDDIR [SECONDS]
set -uo pipefail
builddir="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
seeds="$root/tests/fuzz/seeds"
budget="${2:-50}"
shopt -s nullglob
names=()
for src in "$root"/tests/fuzz/fuzz_*.cpp; do
  names+=("$(basename "$src" .cpp)")
done
if ((${#names[@]} == 0)); then
  echo "no fuzz targets in $root/tests/fuzz"; exit 1
fi
targets=()
failures=()
for name in "${names[@]}"; do
  t="$builddir/tests/fuzz/$name"
  if [ -f "$t" ] && [ -x "$t" ]; then
    targets+=("$t")
  else
    echo "-- $name is not built: no $t"
    failures+=("$name (not built)")
  fi
done
per=$(( budget / ${#names[@]} ))
(( per < 1 )) && per=1
artifacts="$builddir/fuzz-artifacts"
mkdir -p "$artifacts"
for t in "${targets[@]}"; do
  name="$(basename "$t")"
  if [ ! -d "$seeds/$name" ]; then
    echo "-- $name has no seed corpus in $seeds"
    failures+=("$name (no seeds)")
    continue
  fi
  corpus="$(mktemp -d)"
  out="$(mktemp)"
  echo "-- $name for ${per}s"
  "$t" -max_total_time="$per" -max_len=2048 -print_final_stats=0 \
    -artifact_prefix="$artifacts/$name-" "$corpus" "$seeds/$name" >"$out" 2>&1
  rc=$?
  if [ "$rc" -eq 0 ]; then
    tail -n 3 "$out"
  else
    tail -n 60 "$out"
    echo "-- $name failed (exit $rc); its input is in $artifacts"
    failures+=("$name")
  fi
  rm -rf "$corpus" "$out"
done
if ((${#failures[@]})); then
  echo "fuzzing failed: ${failures[*]}"
  exit 1
fi
echo "fuzzing finished without a crash"
