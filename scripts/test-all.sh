#!/usr/bin/env bash
# Installs what is missing, builds everything twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer under clang), runs every test
# in both builds and runs the fuzz targets for a bounded time.
#
# Every stage runs, whatever the ones before it did. The last line sums up:
# each test of a ctest run counts once, and so does each other stage
# (install, build, fuzzing); a ctest run that ends badly without saying which
# test failed counts as one failure. The exit status is non-zero when
# anything failed.
set -uo pipefail
cd "$(dirname "$0")/.."

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
passed=0
failed=0
failed_stages=()
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

# Runs a stage that is not a test run: "stage NAME COMMAND...".
stage() {
  local name="$1"; shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failed_stages+=("$name")
  fi
}

# Runs ctest in a build folder and adds up its count line:
# "run_ctest NAME DIR CTEST-ARGS...".
run_ctest() {
  local name="$1" dir="$2"; shift 2
  echo "== $name"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") 2>&1 | tee "$log"
  local rc="${PIPESTATUS[0]}"
  local line
  line="$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)"
  if [ -z "$line" ]; then
    failed=$((failed + 1))
    failed_stages+=("$name (no count)")
    return
  fi
  local bad total
  bad="$(awk '{print $1}' <<<"$line")"
  total="$(awk '{print $NF}' <<<"$line")"
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  if ((bad > 0)); then
    failed_stages+=("$name ($bad failed)")
  elif [ "$rc" -ne 0 ]; then
    failed=$((failed + 1))
    failed_stages+=("$name (ctest exit $rc)")
  fi
}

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

if ((${#failed_stages[@]})); then
  printf 'failed: %s\n' "${failed_stages[@]}"
fi
echo "summary: $passed passed, $failed failed"
((failed == 0))
