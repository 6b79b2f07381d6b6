#!/usr/bin/env bash
# Installs what is missing, builds the wizard and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWIZARD_TESTS=OFF
cmake --build build
exec ./build/app/nas-setup-wizard "$@"
