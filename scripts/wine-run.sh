#!/bin/sh
# Runs a cross-built Windows program under Wine: CTest's emulator for the Windows build. The
# prefix is the caller's WINEPREFIX or one of the user's own under the temporary folder, made at
# the first run (that run takes tens of seconds), never ~/.wine; Wine's own chatter stays off the
# program's output.
export WINEPREFIX="${WINEPREFIX:-${TMPDIR:-/tmp}/tolvaner-wine-$(id -u)}"
export WINEDEBUG="${WINEDEBUG:--all}"
exec wine "$@"
