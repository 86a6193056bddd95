#!/usr/bin/env bash
# Decode cost: CPU per byte of `tolvaner-cli decode` reading a large raw stream of whole frames
# from a file, its output thrown away; beside it `cat` of the same file, as the floor. Figures
# only: nothing here passes or fails.
#
#   bench/decode.sh [--megabytes 50] [--payload 200] [--runs 5] [--build build/release]
#                   [--json]
#
# The stream is one frame (the default identifiers, --payload bytes counting up) repeated to
# --megabytes; each figure is the median of --runs runs, user plus system CPU of the process.
set -euo pipefail
cd "$(dirname "$0")/.."

megabytes=50
payload=200
runs=5
build=build/release
json=
while [ $# -gt 0 ]; do
  case "$1" in
    --megabytes) megabytes=$2 ;;
    --payload) payload=$2 ;;
    --runs) runs=$2 ;;
    --build) build=$2 ;;
    --json) json=--json; shift; continue ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done

cli=$build/tools/tolvaner-cli
[ -x "$cli" ] || { echo "no $cli: build the tolvaner-cli target there first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bytes=()
for ((i = 0; i < payload; i++)); do bytes+=("$(printf '%02X' $((i % 256)))"); done
"$cli" encode --raw "${bytes[@]}" >"$work/frame"
frame_size=$(stat -c %s "$work/frame")
copies=$(((megabytes * 1000000 + frame_size - 1) / frame_size))
# Doubling the file reaches the size in a few appends rather than one per frame.
cp "$work/frame" "$work/whole"
have=1
while ((have < copies)); do
  cat "$work/whole" "$work/whole" >"$work/next" && mv "$work/next" "$work/whole"
  have=$((have * 2))
done
head -c $((copies * frame_size)) "$work/whole" >"$work/stream"
rm "$work/whole"
size=$(stat -c %s "$work/stream")

# Median over the runs of the CPU seconds (user + system) of one command, in ns per byte.
median_ns_per_byte() {
  local samples=()
  for ((r = 0; r < runs; r++)); do
    local cpu
    /usr/bin/time -o "$work/cpu" -f '%U %S' "$@" >/dev/null
    cpu=$(tail -1 "$work/cpu")
    samples+=("$(awk -v c="$cpu" -v n="$size" 'BEGIN { split(c, t, " "); printf "%.2f", (t[1] + t[2]) * 1e9 / n }')")
  done
  printf '%s\n' "${samples[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

decode=$(median_ns_per_byte "$cli" decode $json "$work/stream")
floor=$(median_ns_per_byte cat "$work/stream")
frames=$("$cli" decode $json "$work/stream" | wc -l)
echo "decode of $size bytes ($frames frames of $payload payload bytes, $frame_size on the line${json:+, JSON}); medians of $runs runs, CPU ns per byte:"
echo "  tolvaner-cli decode  $decode"
echo "  cat (floor)          $floor"
