#!/usr/bin/env bash
# Installs what is missing, builds everything twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer under clang), runs every test
# in both builds and runs the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
summary="$(mktemp)"
trap 'rm -f "$summary"' EXIT

# Runs ctest in a build folder and keeps its count line for the summary.
run_ctest() {
  local dir="$1"; shift
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") | tee -a "$summary"
}

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror
cmake --build build
run_ctest build --timeout 300

echo "== sanitizer build (clang, ASan + UBSan, libFuzzer targets)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-Werror -DWIZARD_SANITIZE=ON -DWIZARD_FUZZ=ON
cmake --build build-san
run_ctest build-san --timeout 600

echo "== fuzzing (bounded)"
bash scripts/run-fuzzers.sh build-san 50

# One closing line over both builds.
total=$(grep -Eo 'tests failed out of [0-9]+' "$summary" | awk '{s+=$5} END {print s+0}')
failed=$(grep -Eo '[0-9]+ tests failed out of' "$summary" | awk '{s+=$1} END {print s+0}')
echo "summary: $((total - failed)) passed, $failed failed"
