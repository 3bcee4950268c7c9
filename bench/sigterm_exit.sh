#!/usr/bin/env bash
# How long the program takes to end after SIGTERM in the middle of a ZIP run of 24 camera-size
# JPEGs (6000 x 4000), the signal sent DELAY_S after the start (on a quiet machine of 8 cores
# the whole run takes about 1.4 s, so the default is 0.5 s): the median over several runs of
# the time from the signal to the program's end (the target: within 2 s), each run's exit code
# (3) and whether anything of the archive stayed in the destination folder (nothing should).
#   bench/sigterm_exit.sh [BUILD_DIR] [RUNS] [DELAY_S]
#   (defaults build/release, 5 runs, 0.5 s)
# A run that had already written its archive when the signal came is named as such.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-5}
delay=${3:-0.5}
program=$build/app/tarnowell
[[ -x $program ]] || { echo "no $program: build the release preset first" >&2; exit 1; }
command -v convert >/dev/null || { echo "convert (ImageMagick) is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One camera-like picture (plasma with sensor noise), copied under 24 names.
mkdir -p "$work/in"
convert -seed 7 -size 6000x4000 plasma:fractal -blur 0x1 -attenuate 0.4 +noise Gaussian \
  -sampling-factor 2x2 -quality 92 "$work/in/img00.jpg"
for ((i = 1; i < 24; i++)); do cp "$work/in/img00.jpg" "$work/in/img$(printf %02d $i).jpg"; done

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
times=()
for ((run = 1; run <= runs; run++)); do
  # A fresh user each time: no settings, profiles or instance of an earlier run.
  user=$work/user$run
  mkdir -p "$user/home" "$user/config" "$user/data" "$user/cache" "$user/runtime" "$work/out$run"
  chmod 700 "$user/runtime"
  HOME=$user/home XDG_CONFIG_HOME=$user/config XDG_DATA_HOME=$user/data XDG_CACHE_HOME=$user/cache \
    XDG_RUNTIME_DIR=$user/runtime QT_QPA_PLATFORM=offscreen \
    "$program" "$work/in" -w=1920 -h=1280 -action=zip -dest="$work/out$run/photos.zip" -ForceDest -run -autoclose \
    >"$work/log$run" 2>&1 &
  pid=$!
  sleep "$delay"
  signalled=$(date +%s%N)
  kill -TERM "$pid" 2>/dev/null || true
  code=0
  wait "$pid" || code=$?
  ended=$(date +%s%N)
  ms=$(((ended - signalled) / 1000000))
  times+=("$ms")
  left=$(find "$work/out$run" -mindepth 1 | wc -l)
  ended_first=""
  if grep -q 'processed in' "$work/log$run"; then ended_first=" (the run had ended before the signal)"; fi
  printf 'run %d: %5d ms from SIGTERM to the end, exit code %d, %d files left in the destination%s\n' \
    "$run" "$ms" "$code" "$left" "$ended_first"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }')
echo "median time from SIGTERM to the end: $median ms (target at most 2000 ms)"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
