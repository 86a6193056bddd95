#!/usr/bin/env bash
# Installs, on Debian 12, the packages Tolvaner needs to build, test and run; skips what is there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkgconf git
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  clang-format cmake-format
  qt6-base-dev fonts-liberation
  g++-mingw-w64-x86-64-posix
  # The Windows build's tests run under Wine; the window's under Wine on a virtual display.
  wine wine64 xvfb xauth xdotool
  # What Wine only recommends but its windows need: its own fonts and the X extensions its
  # display driver draws with. Without them a window under Wine is drawn differently.
  fonts-wine libxrender1 libxrandr2 libxi6 libxcursor1 libxcomposite1 libxinerama1 libxfixes3
  # Captures are checked against Wireshark's reading of them.
  tshark
  # The network port is tested against the serial-over-network server, fronting a pty.
  ser2net
  # The Debian package: its dependencies computed from the binaries, then checked.
  dpkg-dev file desktop-file-utils lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]}; run this as root to install them" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
