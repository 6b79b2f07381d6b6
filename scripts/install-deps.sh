#!/usr/bin/env bash
# Installs whatever the build, the tests and the test peers need and is not
# yet on this Debian machine. Safe to run again: it installs only what is
# missing. Runs apt-get as root, through sudo when not root; without either
# it names in one line what to install and fails. Says in one line what it
# installs; apt's own output shows only when it fails.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgtest-dev
  clang                             # sanitizer build and libFuzzer targets
  libxcb1-dev                       # the dialogs' title-bar hints on X11
  python3 python3-pyftpdlib         # unit simulator and FTP test server
  iproute2 util-linux mount         # private network and mount namespaces (broadcast and user-level tests)
  xvfb xauth xdotool                # the wizard's windows on a virtual display (Xvfb, xvfb-run)
  openbox x11-utils                 # a window manager there, and xprop, xwininfo to read it
  curl time                         # FTP upload benchmark: reference client, peak memory
)

# The sanitizer and libFuzzer runtime of the clang that is there, or of
# Debian's default clang (the one installed with it otherwise).
if command -v clang >/dev/null 2>&1 &&
   major="$(clang --version | sed -nE 's/.*clang version ([0-9]+).*/\1/p' | head -n 1)" &&
   [ -n "$major" ]; then
  packages+=("libclang-rt-$major-dev")
else
  packages+=(libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
((${#missing[@]})) || exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: not root and no sudo; as root, run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  as_root=(sudo)
fi

# apt's and dpkg's own lines go to a log that is shown only when they fail.
echo "Installing: ${missing[*]}"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
apt() {
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@" >>"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps: apt-get $1 failed (above)" >&2
    exit 1
  fi
}
apt update -qq
apt install -y -qq --no-install-recommends "${missing[@]}"
