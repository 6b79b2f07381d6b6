#!/usr/bin/env bash
# Runs every libFuzzer target of a sanitizer build; the whole run takes at
# most the given number of seconds, shared between the targets. Every target
# runs even when one before it found a crash (its input is kept in
# BUILDDIR/fuzz-artifacts); the exit status is non-zero when any did.
set -uo pipefail
builddir="$1"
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
  corpus="$(mktemp -d)"
  out="$(mktemp)"
  echo "-- $(basename "$t") for ${per}s"
  "$t" -max_total_time="$per" -max_len=2048 -print_final_stats=0 \
    -artifact_prefix="$artifacts/$(basename "$t")-" "$corpus" >"$out" 2>&1
  rc=$?
  if [ "$rc" -eq 0 ]; then
    tail -n 3 "$out"
  else
    tail -n 60 "$out"
    echo "-- $(basename "$t") failed (exit $rc); its input is in $artifacts"
    crashed+=("$(basename "$t")")
  fi
  rm -rf "$corpus" "$out"
done
if ((${#crashed[@]})); then
  echo "fuzzing found failures in: ${crashed[*]}"
  exit 1
fi
echo "fuzzing finished without a crash"
