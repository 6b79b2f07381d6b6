#!/usr/bin/env bash
# Installs what is missing, builds the wizard and starts it. Arguments go to
# the wizard (nas-setup-wizard --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-wizard: no display (DISPLAY and WAYLAND_DISPLAY are not set): start it from a desktop session" >&2
  exit 1
fi

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target nas-setup-wizard
exec ./build/app/nas-setup-wizard "$@"
