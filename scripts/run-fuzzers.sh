#!/usr/bin/env bash
# Runs every libFuzzer target of a sanitizer build; the whole run takes at
# most the given number of seconds, shared between the targets. Each target
# starts from its seed corpus in tests/fuzz/seeds/<target> (valid replies,
# made by tests/fuzz/make_seeds.py); what it finds beyond them goes to a
# scratch folder that is removed afterwards. Every target
# runs even when one before it found a crash (its input is kept in
# BUILDDIR/fuzz-artifacts); the exit status is non-zero when any did.
set -uo pipefail
builddir="$1"
seeds="$(cd "$(dirname "$0")/.." && pwd)/tests/fuzz/seeds"
budget="${2:-50}"
shopt -s nullglob
targets=()
for f in "$builddir"/tests/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] && targets+=("$f")
done
if ((${#targets[@]} == 0)); then
  echo "no fuzz targets built"; exit 1
fi
per=$(( budget / ${#targets[@]} ))
(( per < 1 )) && per=1
artifacts="$builddir/fuzz-artifacts"
mkdir -p "$artifacts"
crashed=()
for t in "${targets[@]}"; do
  name="$(basename "$t")"
  if [ ! -d "$seeds/$name" ]; then
    echo "-- $name has no seed corpus in $seeds"
    crashed+=("$name (no seeds)")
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
    crashed+=("$name")
  fi
  rm -rf "$corpus" "$out"
done
if ((${#crashed[@]})); then
  echo "fuzzing found failures in: ${crashed[*]}"
  exit 1
fi
echo "fuzzing finished without a crash"
