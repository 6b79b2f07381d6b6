#!/usr/bin/env bash
# Installs whatever the build, the tests and the test peers need and is not
# yet on this Debian machine. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgtest-dev
  clang libclang-rt-14-dev          # sanitizer build and libFuzzer targets
  python3 python3-pyftpdlib         # unit simulator and FTP test server
  iproute2 util-linux               # private network namespaces for the broadcast test
  curl time                         # FTP upload benchmark: reference client, peak memory
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
