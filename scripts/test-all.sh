#!/usr/bin/env bash
# Installs what is missing, builds everything twice (plain, and with
# AddressSanitizer + UndefinedBehaviorSanitizer under clang), runs every test
# in both builds and runs the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror
cmake --build build
(cd build && ctest --output-on-failure -j "$jobs" --timeout 300)

echo "== sanitizer build (clang, ASan + UBSan, libFuzzer targets)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
CC=clang CXX=clang++ cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-Werror -DWIZARD_SANITIZE=ON -DWIZARD_FUZZ=ON
cmake --build build-san
(cd build-san && ctest --output-on-failure -j "$jobs" --timeout 600)

echo "== fuzzing (bounded)"
bash scripts/run-fuzzers.sh build-san 50
