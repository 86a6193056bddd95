#!/usr/bin/env bash
# Receive cost of the real tolvaner window on a virtual display: CPU per wire byte of the whole
# process, split into its window thread, its port reader and the rest, its port open on a
# pseudo-terminal that `tolvaner-cli device --flood` fills, logging on; beside it, in the same
# run, `cat` copying a pseudo-terminal that the same device fills to a file, as the floor. Then
# idle CPU with the port closed and open. Figures only: nothing here passes or fails.
#
#   bench/qt_receive.sh [--rates "25600 300000 1200000"] [--seconds 10] [--floods 3]
#                       [--idle-seconds 60] [--build build/release]
#
# Each rate runs --floods measurements of --seconds each through the window and as many through
# `cat`; a row gives their medians. CPU comes from the scheduler's own count in /proc (schedstat, in
# ns: clock ticks of 10 ms are too coarse for a few seconds of `cat`), bytes from the device's own
# count of the frames it put on the line.
set -euo pipefail
cd "$(dirname "$0")/.."

rates="25600 300000 1200000"
seconds=10
floods=3
idle_seconds=60
build=build/release
while [ $# -gt 0 ]; do
  case "$1" in
    --rates) rates=$2 ;;
    --seconds) seconds=$2 ;;
    --floods) floods=$2 ;;
    --idle-seconds) idle_seconds=$2 ;;
    --build) build=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
program=$(realpath "$build/app/tolvaner")
cli=$(realpath "$build/tools/tolvaner-cli")
for needed in "$program" "$cli"; do
  [ -x "$needed" ] || { echo "missing $needed: build it first" >&2; exit 2; }
done

# The flood's frames carry a four-byte counter: each is this many bytes on the wire.
frame_bytes=$("$cli" encode --raw 00 00 00 00 | wc -c)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=("$!")
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# CPU time in ns of one thread (PID/task/TID), or of a process: the sum of the threads it has now,
# so a thread that ended between two readings leaves its time out (none does during a flood).
cpu_ns() {
  if [[ $1 == */task/* ]]; then
    awk '{ print $1 }' "/proc/$1/schedstat" 2>/dev/null || echo 0
  else
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'
  fi
}

# The ns of the port's reader thread of process $1 (0 while the port is closed).
reader_ns() {
  local task sum=0
  for task in /proc/"$1"/task/*; do
    if [ "$(cat "$task/comm" 2>/dev/null)" = "port reader" ]; then
      sum=$((sum + $(cpu_ns "${task#/proc/}")))
    fi
  done
  echo "$sum"
}

# Frames the device reports sent so far (it reports every second with --stats).
frames_sent() {
  { grep -o 'flood: [0-9]* frames sent' "$1" || true; } | tail -n 1 | awk '{ print $2 }'
}

# Starts a device (flooding at $2 bytes a second unless it is 0) in folder $1; prints its pid
# once its pseudo-terminal's name is in $1/device.out.
start_device() {
  if [ "$2" -gt 0 ]; then
    "$cli" device --flood "$2" --stats >"$1/device.out" 2>"$1/device.err" &
  else
    "$cli" device >"$1/device.out" 2>"$1/device.err" &
  fi
  local pid=$!
  for _ in $(seq 100); do
    [ -s "$1/device.out" ] && break
    sleep 0.1
  done
  echo "$pid"
}

# Starts the window in folder $1 on the device there, logging on; prints its pid once it shows.
start_window() {
  printf 'PORT=%s\nBAUD=115200\nRXTOFILE=YES\n' "$(head -n 1 "$1/device.out")" >"$1/tolvaner.par"
  (cd "$1" && exec "$program" </dev/null >/dev/null 2>&1) &
  local pid=$!
  xdotool search --sync --onlyvisible --pid "$pid" >/dev/null
  sleep 1
  echo "$pid"
}

# Clicks "Открыть порт" of the window of process $1 as a user does, and waits for its reader.
click_open() {
  local window x y
  window=$(xdotool search --onlyvisible --pid "$1" | head -n 1)
  eval "$(xdotool getwindowgeometry --shell "$window")"
  x=$X y=$Y
  xdotool mousemove $((x + 14)) $((y + 120)) click 1
  for _ in $(seq 100); do
    for task in /proc/"$1"/task/*; do
      [ "$(cat "$task/comm" 2>/dev/null)" = "port reader" ] && return 0
    done
    sleep 0.1
  done
  echo "the port did not open" >&2
  exit 1
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%-9s %9s %9s %9s %9s %9s %7s %8s\n' rate process window reader other cat x_cat dropped
for rate in $rates; do
  run="$work/window-$rate"
  mkdir -p "$run"
  device=$(start_device "$run" "$rate")
  pids+=("$device")
  window=$(start_window "$run")
  pids+=("$window")
  click_open "$window"
  sleep 3
  : >"$run/rows"
  for _ in $(seq "$floods"); do
    f0=$(frames_sent "$run/device.err")
    p0=$(cpu_ns "$window")
    w0=$(cpu_ns "$window/task/$window")
    r0=$(reader_ns "$window")
    sleep "$seconds"
    f1=$(frames_sent "$run/device.err")
    p1=$(cpu_ns "$window")
    w1=$(cpu_ns "$window/task/$window")
    r1=$(reader_ns "$window")
    echo "$(((f1 - f0) * frame_bytes)) $((p1 - p0)) $((w1 - w0)) $((r1 - r0))" >>"$run/rows"
  done
  dropped=$({ grep -o '[0-9]* dropped' "$run/device.err" || true; } | tail -n 1 | awk '{ print $1 }')
  kill "$window" "$device"
  wait "$window" "$device" 2>/dev/null || true

  floor="$work/cat-$rate"
  mkdir -p "$floor"
  device=$(start_device "$floor" "$rate")
  pids+=("$device")
  pty=$(head -n 1 "$floor/device.out")
  stty -F "$pty" raw -echo
  cat <"$pty" >"$floor/copy" &
  copier=$!
  pids+=("$copier")
  sleep 3
  : >"$floor/rows"
  for _ in $(seq "$floods"); do
    b0=$(stat -c %s "$floor/copy")
    c0=$(cpu_ns "$copier")
    sleep "$seconds"
    b1=$(stat -c %s "$floor/copy")
    c1=$(cpu_ns "$copier")
    echo "$((b1 - b0)) $((c1 - c0))" >>"$floor/rows"
  done
  kill "$copier" "$device"
  wait "$copier" "$device" 2>/dev/null || true

  ns=1
  process=$(awk "{ print \$2 * $ns / \$1 }" "$run/rows" | median)
  thread=$(awk "{ print \$3 * $ns / \$1 }" "$run/rows" | median)
  reader=$(awk "{ print \$4 * $ns / \$1 }" "$run/rows" | median)
  other=$(awk "{ print (\$2 - \$3 - \$4) * $ns / \$1 }" "$run/rows" | median)
  floor_ns=$(awk "{ print \$2 * $ns / \$1 }" "$floor/rows" | median)
  awk -v rate="$rate" -v p="$process" -v w="$thread" -v r="$reader" -v o="$other" \
    -v c="$floor_ns" -v d="${dropped:-?}" 'BEGIN {
      printf "%-9s %9.0f %9.0f %9.0f %9.0f %9.0f %7.2f %8s\n", rate, p, w, r, o, c, (c > 0 ? p / c : 0), d
    }'
done
echo "(ns of CPU per wire byte, medians of $floods x ${seconds} s)"

# Idle: the window with its port closed, then open on a device that sends nothing.
run="$work/idle"
mkdir -p "$run"
device=$(start_device "$run" 0)
pids+=("$device")
window=$(start_window "$run")
pids+=("$window")
t0=$(cpu_ns "$window")
sleep "$idle_seconds"
t1=$(cpu_ns "$window")
closed=$((t1 - t0))
# The text cursor blinks for ten seconds after the window shows; a second stretch sees the window
# as a user who left it sees it. A thread that ended in between would count against it: not below 0.
sleep "$idle_seconds"
later=$(($(cpu_ns "$window") - t1))
later=$((later < 0 ? 0 : later))
click_open "$window"
sleep 1
t0=$(cpu_ns "$window")
sleep "$idle_seconds"
open=$(($(cpu_ns "$window") - t0))
awk -v c="$closed" -v l="$later" -v o="$open" -v s="$idle_seconds" 'BEGIN {
  printf "idle over %d s, whole process: %.3f%% of one CPU with the port closed (%.3f%% over the next %d s), %.3f%% with it open\n", \
    s, c * 100 / 1e9 / s, l * 100 / 1e9 / s, s, o * 100 / 1e9 / s
}'
