#!/usr/bin/env bash
# Runs the fuzz stage's script in a throwaway source tree that defines two
# targets (fuzz_alpha.cpp, fuzz_beta.cpp) against build folders that hold
# stand-ins for them (scripts that note their run and end as told), and
# checks which targets ran, the status, and the failures named.
# Usage: test_run_fuzzers.sh PATH/TO/run-fuzzers.sh
set -uo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/expect.sh"

tree="$work/tree"
mkdir -p "$tree/scripts" "$tree/tests/fuzz/seeds"
cp "$script" "$tree/scripts/run-fuzzers.sh"
for name in fuzz_alpha fuzz_beta; do
  : >"$tree/tests/fuzz/$name.cpp"
  mkdir "$tree/tests/fuzz/seeds/$name"
  echo seed >"$tree/tests/fuzz/seeds/$name/one"
done

# A stand-in target: notes its name in the build folder's "ran" file and
# ends with the status given.
stand_in() {  # BUILDDIR NAME STATUS
  mkdir -p "$1/tests/fuzz"
  printf '#!/bin/sh\necho %s >>"%s/ran"\nexit %s\n' "$2" "$1" "$3" >"$1/tests/fuzz/$2"
  chmod +x "$1/tests/fuzz/$2"
}

# case | stand-ins in the build folder (name:status) | targets that ran | status | last line
cases=(
  "all built|fuzz_alpha:0 fuzz_beta:0|fuzz_alpha fuzz_beta|0|fuzzing finished without a crash"
  "one not built|fuzz_alpha:0|fuzz_alpha|1|fuzzing failed: fuzz_beta (not built)"
  "none built||none|1|fuzzing failed: fuzz_alpha (not built) fuzz_beta (not built)"
  "a build leftover without a source is not run|fuzz_alpha:0 fuzz_beta:0 fuzz_gone:0|fuzz_alpha fuzz_beta|0|fuzzing finished without a crash"
  "a crash does not stop the others|fuzz_alpha:1 fuzz_beta:0|fuzz_alpha fuzz_beta|1|fuzzing failed: fuzz_alpha"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r what built ran status last <<<"$c"
  n=$((n + 1))
  build="$work/build-$n"
  mkdir -p "$build"
  for entry in $built; do
    stand_in "$build" "${entry%%:*}" "${entry##*:}"
  done
  out="$(bash "$tree/scripts/run-fuzzers.sh" "$build" 2 2>&1)"
  got_status=$?
  got_ran="$(cat "$build/ran" 2>/dev/null | tr "\n" " " | sed "s/ $//")"
  expect_eq "$what: exit status" "$status" "$got_status"
  expect_eq "$what: targets run" "$ran" "${got_ran:-none}"
  expect_eq "$what: last line" "$last" "$(tail -n 1 <<<"$out")"
done
if ((problems)); then
  exit 1
fi
