#!/usr/bin/env bash
# Runs the headless-run script under strace and fails when the program (or anything it
# starts) connects to an address outside loopback. Local sockets (X, D-Bus) are fine.
# Skips (77) where strace is missing (fails instead when CI is set) or tracing is refused.
#   check_no_connections.sh HEADLESS_RUN_SCRIPT BUILD_DIR
script=$1 build=$2
if ! command -v strace >/dev/null; then
  [ -n "${CI:-}" ] && { echo "FAIL: strace is missing"; exit 1; }
  echo "SKIP: strace is missing"; exit 77
fi
if ! strace -f -qq -e trace=connect -o /dev/null true 2>/dev/null; then
  echo "SKIP: tracing is not permitted here"; exit 77
fi
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
# The addresses as a default build has them: empty.
unset TW_UPDATE_URL TW_UPDATE_NEWS_URL TW_DOWNLOAD_URL TW_STATS_URL TW_STATS_SIGNING_TEXT
# LeakSanitizer cannot work under ptrace.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
strace -f -qq -e trace=connect -o "$trace" "$script" "$build" --count 1
code=$?
[ "$code" = 0 ] || { echo "FAIL: the run ended with $code"; exit 1; }
outside=$(grep -E 'sa_family=AF_INET6?' "$trace" | grep -vE 'inet_addr\("127\.|inet_pton\(AF_INET6, "::1"' || true)
if [ -n "$outside" ]; then
  echo "FAIL: connections outside loopback:"
  echo "$outside"
  exit 1
fi
echo "no connection outside loopback ($(grep -c connect "$trace") connect calls traced)"
