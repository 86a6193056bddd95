#!/usr/bin/env bash
# The manual page and the README name every fault kind the virtual device takes, as the program
# lists them: a kind added to its table and not to the documents fails here.
# Usage: documents_test.sh MANUAL_PAGE README TOLVANER_CLI
set -euo pipefail
manual=$1
readme=$2
cli=$3
failures=0
while IFS= read -r kind; do
  if ! grep -q "^\.B $kind\$" "$manual"; then
    echo "FAIL the manual page does not name the fault kind '$kind'" >&2
    failures=$((failures + 1))
  fi
  if [ "$kind" != none ] && ! grep -q "\`$kind\`" "$readme"; then
    echo "FAIL the README does not name the fault kind '$kind'" >&2
    failures=$((failures + 1))
  fi
done < <("$cli" values faults)
[ "$failures" -eq 0 ] && echo "the documents name every fault kind"
exit $((failures > 0))
