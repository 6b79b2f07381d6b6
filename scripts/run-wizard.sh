#!/usr/bin/env bash
# Installs what is missing, builds the wizard and starts it, saying each step
# in one line. CMake's configuration output is shown only when it fails; the
# build shows its own progress counter. Arguments go to the wizard
# (nas-setup-wizard --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-wizard: no display (DISPLAY and WAYLAND_DISPLAY are not set): start it from a desktop session" >&2
  exit 1
fi

echo "run-wizard: installing the packages the build needs, where missing"
bash scripts/install-deps.sh

echo "run-wizard: building (the first build takes a few minutes)"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
  cat "$log" >&2
  echo "run-wizard: configuring the build failed (above)" >&2
  exit 1
fi
cmake --build build --target nas-setup-wizard

echo "run-wizard: starting the wizard"
rm -f "$log"
trap - EXIT
exec ./build/app/nas-setup-wizard "$@"
