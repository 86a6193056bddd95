#!/usr/bin/env bash
# Receive cost under Wine: CPU per wire byte of the real tolvaner.exe, its port open on COM5 (a
# pseudo-terminal that `tolvaner-cli device --flood` fills), for tolvaner.exe and wineserver apart
# and together; tolvaner.exe's window thread (its first) apart from its others (the port's reader
# among them), and the X server's share beside them. Figures only: nothing here passes or fails.
#
#   bench/wine_receive.sh [--rates "0 20000 60000"] [--seconds 20] [--warmup 3]
#                         [--windows-build build/windows] [--cli build/dev/tools/tolvaner-cli]
#
# Rate 0 is the port open with nothing coming: its row gives ms of CPU per second instead.
# The Windows build gives tolvaner.exe and the window driver of its tests (tests/app); the Linux
# command line gives the device. Each rate runs in a fresh Wine prefix and on a display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

rates="0 20000 60000"
seconds=20
warmup=3
windows_build=build/windows
cli=build/dev/tools/tolvaner-cli
while [ $# -gt 0 ]; do
  case "$1" in
    --rates) rates=$2 ;;
    --seconds) seconds=$2 ;;
    --warmup) warmup=$2 ;;
    --windows-build) windows_build=$2 ;;
    --cli) cli=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
program=$(realpath "$windows_build/app/tolvaner.exe")
driver=$(realpath "$windows_build/tests/app/window_driver.exe")
cli=$(realpath "$cli")
for needed in "$program" "$driver" "$cli"; do
  [ -x "$needed" ] || { echo "missing $needed: build it first" >&2; exit 2; }
done

# The flood's frames carry a four-byte counter: each is this many bytes on the wire.
frame_bytes=$("$cli" encode --raw 00 00 00 00 | wc -c)
ticks=$(getconf CLK_TCK)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for prefix in "$work"/*/prefix; do
    if [ -d "$prefix" ]; then
      WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# utime + stime of a process and all its threads (or of one thread, /proc/PID/task/TID), in
# clock ticks.
cpu_ticks() {
  awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0
}

# Frames the device reports sent so far (it reports every second with --stats).
frames_sent() {
  { grep -o 'flood: [0-9]* frames sent' "$1" || true; } | tail -n 1 | awk '{ print $2 }'
}

# The pid of the process whose command line holds `name`, in this prefix.
pid_in_prefix() {
  local name=$1 pid
  for pid in $(pgrep -f "$name"); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qx "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"
      return
    fi
  done
}

# Asks the window driver one line and prints its answer.
ask() {
  echo "$1" >&"${drv[1]}"
  local answer
  read -r -t 120 answer <&"${drv[0]}" || answer="(no answer)"
  echo "${answer%$'\r'}"
}

printf '%-7s %-9s %12s %12s %12s %13s %12s %9s %8s\n' rate wire_B/s tolvaner_us window_th_us \
  other_th_us wineserver_us together_us xvfb_us dropped
for rate in $rates; do
  run="$work/$rate"
  mkdir -p "$run/prefix" "$run/cwd"
  export WINEPREFIX="$run/prefix" WINEDEBUG=-all
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$run/display" >/dev/null 2>&1 &
  xvfb=$!
  pids+=("$xvfb")
  for _ in $(seq 100); do
    [ -s "$run/display" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(head -n 1 "$run/display")"
  wineserver -p >/dev/null 2>&1
  wine wineboot --init >/dev/null 2>&1
  server=$(pid_in_prefix wineserver)

  if [ "$rate" -gt 0 ]; then
    "$cli" device --flood "$rate" --stats >"$run/device.out" 2>"$run/device.err" &
  else
    "$cli" device >"$run/device.out" 2>"$run/device.err" &
  fi
  pids+=("$!")
  for _ in $(seq 100); do
    [ -s "$run/device.out" ] && break
    sleep 0.1
  done
  ln -sfn "$(head -n 1 "$run/device.out")" "$WINEPREFIX/dosdevices/com5"
  printf 'PORT=COM5\r\nBAUD=115200\r\n' >"$run/cwd/tolvaner.par"
  (cd "$run/cwd" && exec wine "$program" </dev/null >/dev/null 2>&1) &
  pids+=("$!")

  coproc drv { exec wine "$driver" 2>/dev/null; }
  pids+=("$drv_PID")
  read -r -t 120 _ <&"${drv[0]}"
  answer=$(ask "form 120000 Tolvaner")
  [ "$answer" = "ok 549 318" ] || { echo "the window did not show: $answer" >&2; exit 1; }
  # "Открыть порт" is clicked as a user clicks it: the driver says where, the display's own
  # pointer clicks there.
  point=$(ask "screen 8 112")
  read -r _ sx sy <<<"$point"
  xdotool mousemove "$sx" "$sy" click 1
  for _ in $(seq 200); do
    [ "$(ask "enabled 164 288")" = "ok 1" ] && break
    sleep 0.1
  done
  echo quit >&"${drv[1]}"
  wait "$drv_PID" 2>/dev/null || true
  tolvaner=$(pid_in_prefix 'tolvaner\.exe')

  sleep "$warmup"
  frames0=$(frames_sent "$run/device.err")
  t0=$(cpu_ticks "$tolvaner")
  w0=$(cpu_ticks "$tolvaner/task/$tolvaner")
  s0=$(cpu_ticks "$server")
  x0=$(cpu_ticks "$xvfb")
  sleep "$seconds"
  frames1=$(frames_sent "$run/device.err")
  t1=$(cpu_ticks "$tolvaner")
  w1=$(cpu_ticks "$tolvaner/task/$tolvaner")
  s1=$(cpu_ticks "$server")
  x1=$(cpu_ticks "$xvfb")
  dropped=$({ grep -o '[0-9]* dropped' "$run/device.err" || true; } | tail -n 1 | awk '{ print $1 }')

  awk -v rate="$rate" -v f0="$frames0" -v f1="$frames1" -v fb="$frame_bytes" -v hz="$ticks" \
    -v secs="$seconds" -v t="$((t1 - t0))" -v w="$((w1 - w0))" -v s="$((s1 - s0))" \
    -v x="$((x1 - x0))" \
    -v dropped="${dropped:-?}" 'BEGIN {
      bytes = (f1 - f0) * fb
      if (rate == 0) {
        ms = 1e3 / hz / secs
        printf "%-7s %-9s %12.2f %12.2f %12.2f %13.2f %12.2f %9.2f %8s  (ms of CPU a second)\n", \
          "idle", 0, t * ms, w * ms, (t - w) * ms, s * ms, (t + s) * ms, x * ms, "-"
        exit
      }
      if (bytes <= 0) { printf "%-7s no bytes reached the line\n", rate; exit }
      us = 1e6 / hz / bytes
      printf "%-7s %-9.0f %12.2f %12.2f %12.2f %13.2f %12.2f %9.2f %8s\n", rate, bytes / secs, \
        t * us, w * us, (t - w) * us, s * us, (t + s) * us, x * us, dropped
    }'

  WINEPREFIX="$run/prefix" wineserver -k >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  pids=()
done
echo "(µs of CPU per wire byte over ${seconds} s; clock tick $((1000000 / ticks)) µs)"
