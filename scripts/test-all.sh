#!/usr/bin/env bash
# Installs what is missing, builds everything twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer under clang), runs every test
# in both builds and runs the fuzz targets for a bounded time.
#
# Every stage runs, whatever the ones before it did. The last lines sum up:
# each failed stage by name and, under a test run, each failed test by name
# with ctest's verdict (Failed, Timeout, SEGFAULT...), then one count line.
# Each test of a ctest run counts once, and so does each other stage
# (install, build, fuzzing); a ctest run that ends badly without saying which
# test failed counts as one failure. The exit status is non-zero when
# anything failed. A failed test's output is printed where it ends (ctest
# --output-on-failure) and kept, with every test's, in the build folder's
# Testing/Temporary/LastTest.log, which the summary names.
#
# Sourced (as its test does), it only defines its functions.
set -uo pipefail

jobs="$(nproc)"
passed=0
failed=0
# The summary's lines, one per failed stage, each followed by its failed tests.
failed_lines=()

# Runs a stage that is not a test run: "stage NAME COMMAND...".
stage() {
  local name="$1"; shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_lines+=("failed: $name")
  fi
}

# The tests ctest's output (on stdin) lists under "The following tests
# FAILED:", one "NAME (VERDICT)" a line, in ctest's order. Only the last such
# list counts: a failed test's own output may hold one of its own.
failed_tests_in() {
  awk '/^The following tests FAILED:/ { n = 0; on = 1; next }
       on && /^[[:space:]]+[0-9]+ - / { sub(/^[[:space:]]+[0-9]+ - /, ""); names[++n] = $0; next }
       on && /^[[:space:]]*$/ { on = 0 }
       END { for (i = 1; i <= n; i++) print names[i] }'
}

# Runs ctest in a build folder, adds up its count line and notes the tests
# that failed: "run_ctest NAME DIR CTEST-ARGS...".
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
  rm -f "$out"
  local where="$dir/Testing/Temporary/LastTest.log"
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    failed_lines+=("failed: $name (no count, ctest exit $rc)")
    return
  fi
  local bad total
  bad="$(awk '{print $1}' <<<"$line")"
  total="$(awk '{print $NF}' <<<"$line")"
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  if ((bad > 0)); then
    failed_lines+=("failed: $name ($bad failed; their output: $where)")
    if ((${#tests[@]})); then
      local t
      for t in "${tests[@]}"; do failed_lines+=("  - $t"); done
    else
      failed_lines+=("  (ctest named none of them)")
    fi
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
    failed_lines+=("failed: $name (ctest exit $rc)")
  fi
}

# The last lines: what failed, then the count. Its status is the run's.
summary() {
  if ((${#failed_lines[@]})); then
    printf '%s\n' "${failed_lines[@]}"
  fi
  echo "summary: $passed passed, $failed failed"
  ((failed == 0))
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
