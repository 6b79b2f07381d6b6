#!/usr/bin/env bash
# Installs what is missing, builds everything twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer under clang), runs every test
# in both builds and runs the fuzz targets for a bounded time.
#
# Every stage runs, whatever the ones before it did. The last lines sum up:
# each failed stage by name and, under a test run, each failed test by name
# with ctest's verdict (Failed, Timeout, SEGFAULT...), and each test that did
# not run (skipped, with the reason its output gives), then one count line:
# "summary: N passed, S skipped, F failed". Each test of a ctest run counts
# once, and so does each other stage (install, build, fuzzing); a ctest run
# that ends badly without saying which test failed counts as one failure.
# The exit status is non-zero when anything failed, and under CI (CI=true),
# where the install step has put in place everything every test needs, also
# when a test was skipped. A failed test's output is printed where it ends
# (ctest --output-on-failure) and kept, with every test's, in the build
# folder's Testing/Temporary/LastTest.log, which the summary names.
#
# Sourced (as its test does), it only defines its functions.
set -uo pipefail

jobs="$(nproc)"
passed=0
skipped=0
failed=0
# The summary's lines: one per failed stage, each followed by its failed
# tests, and one per test run with skipped tests, followed by those.
report_lines=()

# Runs a stage that is not a test run: "stage NAME COMMAND...".
stage() {
  local name="$1"; shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    report_lines+=("failed: $name")
  fi
}

# The tests ctest's output (on stdin) lists under a heading ("The following
# tests FAILED:", "The following tests did not run:"), one "NAME (VERDICT)" a
# line, in ctest's order. Only the last such list counts: a test's own output
# may hold one of its own.
tests_listed_in() {  # HEADING
  awk -v heading="$1" '$0 == heading { n = 0; on = 1; next }
       on && /^[[:space:]]+[0-9]+ - / { sub(/^[[:space:]]+[0-9]+ - /, ""); names[++n] = $0; next }
       on && /^[[:space:]]*$/ { on = 0 }
       END { for (i = 1; i <= n; i++) print names[i] }'
}
failed_tests_in() { tests_listed_in "The following tests FAILED:"; }
not_run_tests_in() { tests_listed_in "The following tests did not run:"; }

# Why a test was skipped, from its output in a ctest log (LastTest.log): the
# text after "SKIPPED: " (the project's scripts), or the message under
# googletest's "FILE:LINE: Skipped" line; nothing when it says neither.
skip_reason() {  # LOG TEST-NAME
  awk -v name="$2" '
    /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); mine = ($0 == name); out = 0; gtest = 0; next }
    !mine { next }
    !out { if ($0 == "Output:") { out = 1; getline } next }
    {
      last = sub(/<end of output>$/, "")
      if (gtest && $0 != "" && $0 !~ /^\[/) { print; exit }
      if (/SKIPPED: /) { sub(/.*SKIPPED: /, ""); print; exit }
      if (/: Skipped$/) gtest = 1
      if (last) exit
    }' "$1" | cut -c1-200
}

# Runs ctest in a build folder, adds up its count line and notes the tests
# that failed and those that did not run: "run_ctest NAME DIR CTEST-ARGS...".
run_ctest() {
  local name="$1" dir="$2"; shift 2
  echo "== $name"
  local out
  out="$(mktemp)"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$out"
  local rc="${PIPESTATUS[0]}"
  local line tests=()
  line="$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$out" | tail -n 1)"
  mapfile -t tests < <(failed_tests_in <"$out")
  local not_run=()
  mapfile -t not_run < <(not_run_tests_in <"$out")
  rm -f "$out"
  local where="$dir/Testing/Temporary/LastTest.log"
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    report_lines+=("failed: $name (no count, ctest exit $rc)")
    return
  fi
  local bad total
  bad="$(awk '{print $1}' <<<"$line")"
  total="$(awk '{print $NF}' <<<"$line")"
  # ctest's total holds the skipped tests (not the disabled ones) among
  # those that did not fail.
  local t in_total=0
  for t in "${not_run[@]}"; do
    [[ "$t" == *" (Skipped)" ]] && in_total=$((in_total + 1))
  done
  passed=$((passed + total - bad - in_total))
  skipped=$((skipped + ${#not_run[@]}))
  failed=$((failed + bad))
  if ((bad > 0)); then
    report_lines+=("failed: $name ($bad failed; their output: $where)")
    if ((${#tests[@]})); then
      for t in "${tests[@]}"; do report_lines+=("  - $t"); done
    else
      report_lines+=("  (ctest named none of them)")
    fi
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
    report_lines+=("failed: $name (ctest exit $rc)")
  fi
  if ((${#not_run[@]})); then
    if in_ci; then
      report_lines+=("failed: $name (${#not_run[@]} skipped, and under CI=true every test must run; their output: $where)")
    else
      report_lines+=("skipped: $name (${#not_run[@]} skipped; their output: $where)")
    fi
    local reason
    for t in "${not_run[@]}"; do
      reason="$(skip_reason "$where" "${t% (*)}")"
      report_lines+=("  - $t${reason:+: $reason}")
    done
  fi
}

# Under CI every test must run: the install step has put in place what each
# one needs, so a skipped test is a fault of the run.
in_ci() { [ "${CI:-}" = "true" ]; }

# The last lines: what failed and what was skipped, then the count. Its
# status is the run's.
summary() {
  if ((${#report_lines[@]})); then
    printf '%s\n' "${report_lines[@]}"
  fi
  local ci_note=""
  if in_ci && ((skipped > 0)); then
    ci_note="; CI=true: a skipped test fails the run"
  fi
  echo "summary: $passed passed, $skipped skipped, $failed failed$ci_note"
  ((failed == 0)) && [ -z "$ci_note" ]
}

main() {
  cd "$(dirname "$0")/.."
  export QT_QPA_PLATFORM=offscreen

  stage "install" bash scripts/install-deps.sh

  stage "plain build" bash -c '
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror &&
    cmake --build build -- -k 0'
  run_ctest "plain tests" build --timeout 300

  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
  stage "sanitizer build (clang, ASan + UBSan, libFuzzer targets)" bash -c '
    CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS=-Werror -DWIZARD_SANITIZE=ON -DWIZARD_FUZZ=ON &&
    cmake --build build-san -- -k 0'
  run_ctest "sanitizer tests" build-san --timeout 600

  stage "fuzzing (bounded)" bash scripts/run-fuzzers.sh build-san 50

  summary
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  main "$@"
fi
