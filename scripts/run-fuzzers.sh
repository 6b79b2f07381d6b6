#!/usr/bin/env bash
# Runs every libFuzzer target of a sanitizer build; the whole run takes at
# most the given number of seconds, shared between the targets.
set -euo pipefail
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
for t in "${targets[@]}"; do
  corpus="$(mktemp -d)"
  echo "-- $(basename "$t") for ${per}s"
  "$t" -max_total_time="$per" -max_len=2048 -print_final_stats=0 "$corpus" 2>&1 | tail -n 3
  rm -rf "$corpus"
done
echo "fuzzing finished without a crash"
