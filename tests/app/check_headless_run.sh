#!/usr/bin/env bash
# Runs the headless-run script and checks its exit code and that each expected text (an
# extended regular expression) appears in what it printed.
#   check_headless_run.sh SCRIPT BUILD_DIR EXIT_CODE TEXT... -- SCRIPT_OPTIONS...
script=$1 build=$2 expected=$3
shift 3
texts=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do texts+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
output=$("$script" "$build" "$@" 2>&1)
code=$?
echo "$output"
status=0
if [ "$code" != "$expected" ]; then echo "FAIL: exit code $code, expected $expected"; status=1; fi
for text in "${texts[@]}"; do
  if ! grep -qE -- "$text" <<<"$output"; then echo "FAIL: missing \"$text\""; status=1; fi
done
exit $status
