#!/usr/bin/env bash
# The Windows stage, one step a function: start a display and Wine; build the Windows programs
# and tests with mingw-w64 and run the tests under Wine; zip the programs; drive the Windows
# programs from the Linux side, their ports pseudo-terminals mapped as COM ports.
# Usage: scripts/test-windows.sh (after scripts/test.sh dev, whose tree it reuses).
set -euo pipefail
cd "$(dirname "$0")/.."

# One prefix for the whole run, made once (the first start of Wine takes tens of seconds) and
# served by one wineserver kept alive until the end; never ~/.wine. A virtual display of its own
# for the windows under test, there before Wine's services start: services started without a
# display never show a window later.
start_display_and_wine() {
  work=$(mktemp -d)
  export WINEPREFIX="$work/prefix" WINEDEBUG=-all
  # The Linux side's port tests map their COM ports in this one too.
  export TOLVANER_TEST_WINEPREFIX="$WINEPREFIX"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  trap 'wineserver -k >/dev/null 2>&1 || true; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    echo "Xvfb did not start: the windows under test need a display" >&2
    exit 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  mkdir -p "$WINEPREFIX"
  # The server first, kept for the run: Wine's own services then start once, holding none of a
  # test's output pipes open (CTest would wait on them), and later programs start at once.
  wineserver -p >/dev/null 2>&1
  wine wineboot --init >/dev/null 2>&1
  # Wine ends its desktop and services with the last program that is not one of its own, and a
  # window program started after that waits about ten seconds for them to come back, every time.
  # A console kept waiting on a pipe the script holds is such a program; a second boot under it
  # starts the desktop with no test's output pipe in its hands.
  mkfifo "$work/keep-wine-up"
  wine cmd.exe <"$work/keep-wine-up" >/dev/null 2>&1 &
  exec 4>"$work/keep-wine-up"
  wine wineboot >/dev/null 2>&1
}

build_and_test_windows() {
  cmake --preset windows
  cmake --build --preset windows
  # Two at a time: under Wine a test program mostly waits for its own start and end.
  ctest --preset windows --parallel 2
}

make_zip() {
  cmake --build --preset windows --target package_windows
}

# The Linux side needs the Windows build's probe, command line, program and window driver: the
# dev tree learns where they are and builds only the tests that drive them.
test_from_linux_side() {
  cmake --preset dev -DTOLVANER_WINDOWS_BUILD_DIR="$PWD/build/windows" >/dev/null
  cmake --build --preset dev --target wine_port_tests wine_program_tests
  ctest --preset dev -R '^Wine(Port|Program)\.'
}

bash scripts/install-deps.sh
start_display_and_wine
build_and_test_windows
make_zip
test_from_linux_side
