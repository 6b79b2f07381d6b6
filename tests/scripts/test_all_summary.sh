#!/usr/bin/env bash
# Runs the test script's stage, ctest and summary functions on a throwaway
# ctest folder (tests that pass, fail, crash and skip) and on a folder with
# no tests, and checks the run's last lines: every failed stage and every
# failed test named, the counts, the status.
# Usage: test_all_summary.sh PATH/TO/test-all.sh
set -uo pipefail
script="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

problems=0
expect_eq() {  # WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf '%s:\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    problems=$((problems + 1))
  fi
}

mkdir "$work/tests"
# A failing test whose output holds a decoy list: only ctest's own list names
# the failed tests.
cat >"$work/tests/CTestTestfile.cmake" <<'CTEST'
add_test(ok.one "/bin/true")
add_test([=[bad two]=] "/bin/sh" "-c" "echo output-of-two; printf 'The following tests FAILED:\n\t  9 - decoy (Failed)\n'; exit 1")
add_test(bad.three "/bin/sh" "-c" "kill -SEGV $$")
add_test(skip.four "/bin/sh" "-c" "exit 77")
set_tests_properties(skip.four PROPERTIES SKIP_RETURN_CODE 77)
CTEST
mkdir "$work/empty"

# A red run: one stage fails, one test run has failures, one has no count.
out="$work/red.out"
(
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
failed: plain tests (2 failed; their output: $work/tests/Testing/Temporary/LastTest.log)
  - bad two (Failed)
  - bad.three (SEGFAULT)
failed: sanitizer tests (no count, ctest exit 0)
summary: 3 passed, 4 failed" "$(tail -n 6 "$out")"
# The failed test's output is in the run's log and in the file named.
expect_eq "output in the log" 1 "$(grep -c '^output-of-two$' "$out")"
expect_eq "output in LastTest.log" 1 "$(grep -c '^output-of-two$' "$work/tests/Testing/Temporary/LastTest.log")"

# A green run: the count line alone, status 0.
rm "$work/tests/CTestTestfile.cmake"
echo 'add_test(ok.one "/bin/true")' >"$work/tests/CTestTestfile.cmake"
out="$work/green.out"
(
  source "$script"
  stage "install" true
  run_ctest "plain tests" "$work/tests"
  summary
) >"$out" 2>&1
status=$?
expect_eq "exit status of a green run" 0 "$status"
expect_eq "last lines of a green run" "== plain tests" "$(grep '^==\|^failed' "$out" | tail -n 1)"
expect_eq "count of a green run" "summary: 2 passed, 0 failed" "$(tail -n 1 "$out")"

if ((problems)); then
  echo "--- the red run's output:"; cat "$work/red.out"
  exit 1
fi
