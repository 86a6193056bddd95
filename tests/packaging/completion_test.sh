#!/usr/bin/env bash
# Bash completion of tolvaner-cli: it offers what the program's own --help lists, and the
# values of the options that have a known set.
# Usage: completion_test.sh COMPLETION_SCRIPT TOLVANER_CLI
set -euo pipefail
script=$1
cli=$2
# shellcheck source=/dev/null
source "$script"
# The values come from the program under test, not from one on the PATH.
_tolvaner_cli_program=$cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Completes the command line given as words (the last one is the word being typed) and prints
# the offers sorted, one line each.
complete_words() {
  COMP_WORDS=(tolvaner-cli "$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _tolvaner_cli
  if [ ${#COMPREPLY[@]} -gt 0 ]; then
    printf '%s\n' "${COMPREPLY[@]}" | sort
  fi
}

check() {
  local name=$1 expected=$2
  shift 2
  local got
  got=$(complete_words "$@")
  if [ "$got" != "$(printf '%s' "$expected" | tr ' ' '\n' | sed '/^$/d' | sort)" ]; then
    echo "FAIL $name: completing [$*]" >&2
    echo "  expected: $(echo "$expected" | tr '\n' ' ')" >&2
    echo "  got:      $(echo "$got" | tr '\n' ' ')" >&2
    failures=$((failures + 1))
  fi
}

# The options --help lists for a command (or, with none, the commands and global options).
help_options() {
  "$cli" "$@" --help | awk '
    /^(Options|OPTIONS|Subcommands|SUBCOMMANDS):/ { section = $1; next }
    /^$/ { section = "" }
    section != "" && /^  [^ ]/ {
      word = $1
      n = split(word, names, ",")
      for (i = 1; i <= n; i++) if (names[i] ~ /^--|^[a-z]/) print names[i]
    }' | sort
}

# Options that --help shows with a value (a type word after the name).
help_value_options() {
  "$cli" "$@" --help | awk '
    /^(Options|OPTIONS):/ { section = 1; next }
    /^$/ { section = 0 }
    section && /^  --[a-z-]+ [A-Z]+( |$)/ { print $1 }'
}

# The commands and every command's options agree with the program's help; an option that
# takes a value is followed by its value, a flag by more options.
commands=$(help_options | grep -v '^--')
check "the commands and global options" "$(help_options)" ""
for command in $commands; do
  all=$(help_options "$command")
  check "the options of $command" "$all" "$command" -
  valued=$(help_value_options "$command")
  for option in $all; do
    offers=$(complete_words "$command" "$option" -)
    if grep -qx -- "$option" <<<"$valued"; then
      if grep -q '^--' <<<"$offers"; then
        echo "FAIL $command $option: offers options where its value goes" >&2
        failures=$((failures + 1))
      fi
    elif [ "$option" != --help ] && ! grep -q '^--' <<<"$offers"; then
      echo "FAIL $command $option: a flag, yet no options offered after it" >&2
      failures=$((failures + 1))
    fi
  done
done

# A tree of devices: the serial ones are offered, others are not.
_tolvaner_cli_dev=$work/dev
mkdir -p "$_tolvaner_cli_dev/serial/by-id"
touch "$_tolvaner_cli_dev"/{ttyS0,ttyS1,ttyUSB0,ttyACM3,tty1,null,ttyprintk}
touch "$_tolvaner_cli_dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
d=$_tolvaner_cli_dev

mkdir -p "$work/files/sub"
touch "$work/files/line.pcapng" "$work/files/stream.bin"
cd "$work/files"

# name | expected offers | the words typed
check "a command from its first letters" "device decode" d
check "the global options" "--help --version" --
check "an option from its first letters" "--preamble-length --preamble-code --port --parity" send --p
check "ports: the serial devices and their stable names" \
  "$d/ttyS0 $d/ttyS1 $d/ttyUSB0 $d/ttyACM3 $d/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0 rfc2217:// socket://" \
  listen --port ""
check "ports: narrowed by what is typed" "$d/ttyUSB0" send --port "$d/ttyU"
check "ports: after --port=" "$d/ttyS0 $d/ttyS1" listen --port = "$d/ttyS"
check "ports: the network schemes from their first letters" "rfc2217://" send --port rf
check "parity in capitals" "NO ODD EVEN MARK SPACE" send --parity ""
check "parity in the case begun" "even" send --parity e
check "stop bits" "1 2" listen --stop-bits ""
check "baud rates from the window's list" "110 115200" send --baud 11
check "a fault kind" "unterminated" device --fault u
check "a fault kind joined to another" "crc+bits" device --fault crc+b
check "capture: files" "line.pcapng" listen --capture l
check "decode: a file to read" "line.pcapng stream.bin sub" decode ""
check "decode: options still come after a file" "--json" decode line.pcapng --j
check "a value with no set offers nothing" "" send --netid ""
check "send's payload bytes offer nothing" "" send 01 ""

if [ "$failures" -gt 0 ]; then
  echo "$failures completion check(s) failed" >&2
  exit 1
fi
echo "completion checks passed"
