#!/usr/bin/env bash
# Runs the test script's stage, ctest and summary functions on throwaway
# ctest folders (tests that pass, fail, crash and skip) and on a folder with
# no tests, and checks the run's last lines: every failed stage and every
# failed test named, every skipped test named apart with its reason, the
# counts, the status, with and without CI=true.
# Usage: test_all_summary.sh PATH/TO/test-all.sh
set -uo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/expect.sh"

mkdir "$work/tests"
# A failing test whose output holds a decoy list: only ctest's own list names
# the failed tests. Two skipped tests: one of the project's scripts (exit 77,
# "SKIPPED: reason") and a googletest one (its message under "Skipped").
cat >"$work/tests/CTestTestfile.cmake" <<'CTEST'
add_test(ok.one "/bin/true")
add_test([=[bad two]=] "/bin/sh" "-c" "echo output-of-two; printf 'The following tests FAILED:\n\t  9 - decoy (Failed)\n'; exit 1")
add_test(bad.three "/bin/sh" "-c" "kill -SEGV $$")
add_test(skip.four "/bin/sh" "-c" "echo starting; echo 'SKIPPED: xdotool is missing'; exit 77")
set_tests_properties(skip.four PROPERTIES SKIP_RETURN_CODE 77)
add_test(skip.five "/bin/sh" "-c" "printf '[ RUN      ] Ports.Taken\nt.cpp:48: Skipped\nport 12345 is taken\n\n[  SKIPPED ] Ports.Taken (0 ms)\n'")
set_tests_properties(skip.five PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
CTEST
mkdir "$work/empty"
log="$work/tests/Testing/Temporary/LastTest.log"

# A red run: one stage fails, one test run has failures and skips, one has
# no count.
out="$work/red.out"
(
  unset CI
  source "$script"
  stage "install" true
  stage "plain build" false
  run_ctest "plain tests" "$work/tests"
  run_ctest "sanitizer tests" "$work/empty"
  summary
) >"$out" 2>&1
status=$?
expect_eq "exit status of a red run" 1 "$status"
expect_eq "last lines of a red run" "failed: plain build
failed: plain tests (2 failed; their output: $log)
  - bad two (Failed)
  - bad.three (SEGFAULT)
skipped: plain tests (2 skipped; their output: $log)
  - skip.four (Skipped): xdotool is missing
  - skip.five (Skipped): port 12345 is taken
failed: sanitizer tests (no count, ctest exit 0)
summary: 2 passed, 2 skipped, 4 failed" "$(tail -n 9 "$out")"
# The failed test's output is in the run's log and in the file named.
expect_eq "output in the log" 1 "$(grep -c '^output-of-two$' "$out")"
expect_eq "output in LastTest.log" 1 "$(grep -c '^output-of-two$' "$log")"

# A run where nothing failed and one test was skipped: green, the skip shown
# apart; under CI=true the same run is red and names the skipped test.
cat >"$work/tests/CTestTestfile.cmake" <<'CTEST'
add_test(ok.one "/bin/true")
add_test(skip.four "/bin/sh" "-c" "echo 'SKIPPED: xdotool is missing'; exit 77")
set_tests_properties(skip.four PROPERTIES SKIP_RETURN_CODE 77)
CTEST
# An install stage, then the plain tests of the throwaway folder and the
# summary, under CI=$1, written to $2; the run's status.
plain_run() {  # CI OUT
  (
    export CI="$1"
    source "$script"
    stage "install" true
    run_ctest "plain tests" "$work/tests"
    summary
  ) >"$2" 2>&1
}
for ci in "" true; do
  out="$work/skip-ci-$ci.out"
  plain_run "$ci" "$out"
  status=$?
  if [ -z "$ci" ]; then
    expect_eq "exit status of a run with a skip" 0 "$status"
    expect_eq "last lines of a run with a skip" "skipped: plain tests (1 skipped; their output: $log)
  - skip.four (Skipped): xdotool is missing
summary: 2 passed, 1 skipped, 0 failed" "$(tail -n 3 "$out")"
  else
    expect_eq "exit status of a run with a skip under CI=true" 1 "$status"
    expect_eq "last lines of a run with a skip under CI=true" \
      "failed: plain tests (1 skipped, and under CI=true every test must run; their output: $log)
  - skip.four (Skipped): xdotool is missing
summary: 2 passed, 1 skipped, 0 failed; CI=true: a skipped test fails the run" "$(tail -n 3 "$out")"
  fi
done

# A green run: the count line alone, status 0, under CI=true too.
echo 'add_test(ok.one "/bin/true")' >"$work/tests/CTestTestfile.cmake"
for ci in "" true; do
  out="$work/green-ci-$ci.out"
  plain_run "$ci" "$out"
  status=$?
  expect_eq "exit status of a green run (CI=$ci)" 0 "$status"
  expect_eq "last lines of a green run (CI=$ci)" "== plain tests" "$(grep '^==\|^failed\|^skipped' "$out" | tail -n 1)"
  expect_eq "count of a green run (CI=$ci)" "summary: 2 passed, 0 skipped, 0 failed" "$(tail -n 1 "$out")"
done

if ((problems)); then
  echo "--- the red run's output:"; cat "$work/red.out"
  exit 1
fi
