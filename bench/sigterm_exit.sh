#!/usr/bin/env bash
# How long the program takes to end after SIGTERM, in two parts; each prints the median over
# several runs of the time from the signal to the program's end (the target: within 2 s), each
# run's exit code (3) and whether anything of the output stayed in the destination (nothing
# should).
# 1. A ZIP run of 24 camera-size JPEGs (6000 x 4000), the signal sent DELAY_S after the start
#    (on a quiet machine of 8 cores the whole run takes about 1.4 s, so the default is 0.5 s).
# 2. One 108-megapixel picture (12000 x 9000) in work: an XPM (read by the system decoders in a
#    child), a PNG, a TIFF and a JPEG (our own readers; a single-page TIFF goes to the system
#    decoders first), in ZIP, PDF and copy runs, the signal sent at each of LARGE_DELAYS seconds
#    after the start (decoding, resizing, encoding or writing, whichever is at work then); the
#    median and the longest time of each case. Beside them the peer: ImageMagick's convert
#    resizing the same PNG, killed the same way.
#   bench/sigterm_exit.sh [BUILD_DIR] [RUNS] [DELAY_S]
#   (defaults build/release, 5 runs, 0.5 s)
# Environment: LARGE=0 skips part 2; LARGE_DELAYS (default "3 4 6 9 13"; on a loaded machine
# the program may still be starting within the first seconds, and a signal then is acted on
# once its window is up); LOAD=N keeps N busy processes running through part 2 (a machine at
# load N; default 0).
# A run that had already written its output when the signal came is named as such.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-5}
delay=${3:-0.5}
program=$build/app/tarnowell
[[ -x $program ]] || { echo "no $program: build the release preset first" >&2; exit 1; }
command -v convert >/dev/null || { echo "convert (ImageMagick) is not installed" >&2; exit 1; }
large=${LARGE:-1}
if [[ $large != 0 ]]; then
  for tool in vips ppmtoxpm; do
    command -v $tool >/dev/null || { echo "$tool is not installed (Debian packages libvips-tools, netpbm)" >&2; exit 1; }
  done
fi

work=$(mktemp -d)
busy=()
stop_busy() { for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done; busy=(); }
trap 'stop_busy; rm -rf "$work"' EXIT

# median N...: the median of whole numbers.
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

# run_once LABEL SOURCE_FOLDER ACTION DEST DELAY: one run of the program, signalled DELAY seconds
# after its start; prints its line and leaves the milliseconds in $ms.
run_once() {
  local label=$1 in=$2 action=$3 dest=$4 delay=$5
  local user=$work/user.$RANDOM$RANDOM out=$work/out.$RANDOM$RANDOM
  mkdir -p "$user/home" "$user/config" "$user/data" "$user/cache" "$user/runtime" "$out"
  chmod 700 "$user/runtime"
  [[ $dest == . ]] && dest=$out || dest=$out/$dest
  HOME=$user/home XDG_CONFIG_HOME=$user/config XDG_DATA_HOME=$user/data XDG_CACHE_HOME=$user/cache \
    XDG_RUNTIME_DIR=$user/runtime QT_QPA_PLATFORM=offscreen \
    "$program" "$in" -w=1920 -h=1280 -action="$action" -dest="$dest" -ForceDest -run -autoclose \
    >"$user/log" 2>&1 &
  local pid=$!
  sleep "$delay"
  local signalled
  signalled=$(date +%s%N)
  kill -TERM "$pid" 2>/dev/null || true
  local code=0
  wait "$pid" || code=$?
  ms=$((($(date +%s%N) - signalled) / 1000000))
  local left ended_first=""
  left=$(find "$out" -mindepth 1 | wc -l)
  if grep -q 'processed in' "$user/log"; then ended_first=" (the run had ended before the signal)"; fi
  printf '  %-10s signal at %4s s: %5d ms to the end, exit code %d, %d files left%s\n' \
    "$label" "$delay" "$ms" "$code" "$left" "$ended_first"
  rm -rf "$user" "$out"
}

# One camera-like picture (plasma with sensor noise), copied under 24 names.
mkdir -p "$work/in"
convert -seed 7 -size 6000x4000 plasma:fractal -blur 0x1 -attenuate 0.4 +noise Gaussian \
  -sampling-factor 2x2 -quality 92 "$work/in/img00.jpg"
for ((i = 1; i < 24; i++)); do cp "$work/in/img00.jpg" "$work/in/img$(printf %02d $i).jpg"; done

echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "24 camera-size JPEGs, ZIP run:"
times=()
for ((run = 1; run <= runs; run++)); do
  run_once "zip" "$work/in" zip photos.zip "$delay"
  times+=("$ms")
done
echo "median time from SIGTERM to the end: $(median "${times[@]}") ms (target at most 2000 ms)"
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
[[ $large == 0 ]] && exit 0

# ---- part 2: one 108-megapixel picture in work
mkdir -p "$work/big"
convert -seed 7 -size 1500x1125 plasma:fractal -depth 8 "$work/small.png"
vips resize "$work/small.png" "$work/smooth.v" 8
vips gaussnoise "$work/noise.v" 12000 9000 --sigma 10 --mean 0
vips add "$work/smooth.v" "$work/noise.v" "$work/sum.v"
vips cast "$work/sum.v" "$work/big.v" uchar
rm -f "$work/smooth.v" "$work/noise.v" "$work/sum.v"
for kind in png tif jpg; do
  mkdir -p "$work/big/$kind"
  vips copy "$work/big.v" "$work/big/$kind/big.$kind"
done
# The XPM in 64 colours (one character a pixel), as netpbm writes it.
vips linear "$work/big.v" "$work/q.v" 0.0156863 0.5
vips cast "$work/q.v" "$work/q8.v" uchar
vips linear "$work/q8.v" "$work/post.v" 85 0 --uchar
vips copy "$work/post.v" "$work/post.ppm"
mkdir -p "$work/big/xpm"
ppmtoxpm "$work/post.ppm" >"$work/big/xpm/big.xpm" 2>/dev/null
rm -f "$work/q.v" "$work/q8.v" "$work/post.v" "$work/post.ppm" "$work/big.v"

for ((i = 0; i < ${LOAD:-0}; i++)); do
  sh -c 'while :; do :; done' &
  busy+=($!)
done
read -r -a delays <<<"${LARGE_DELAYS:-3 4 6 9 13}"
echo
echo "one 12000 x 9000 picture in work, ${LOAD:-0} busy processes beside it;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for entry in xpm:zip xpm:pdf xpm:copy png:zip png:pdf tif:pdf tif:copy jpg:zip jpg:copy; do
  kind=${entry%%:*} action=${entry##*:}
  case $action in zip) dest=photos.zip ;; pdf) dest=photos.pdf ;; *) dest=. ;; esac
  times=()
  for d in "${delays[@]}"; do
    run_once "$kind $action" "$work/big/$kind" "$action" "$dest" "$d"
    times+=("$ms")
  done
  longest=$(printf '%s\n' "${times[@]}" | sort -n | tail -1)
  printf '%-10s median %5d ms, longest %5d ms from SIGTERM to the end\n' "$kind $action" \
    "$(median "${times[@]}")" "$longest"
done

# The peer: ImageMagick resizing the same PNG into a JPEG, killed the same way.
times=()
for d in "${delays[@]}"; do
  convert "$work/big/png/big.png" -resize 1920x1280 "$work/peer.jpg" >/dev/null 2>&1 &
  pid=$!
  sleep "$d"
  signalled=$(date +%s%N)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  ms=$((($(date +%s%N) - signalled) / 1000000))
  printf '  %-10s signal at %4s s: %5d ms to the end\n' "convert" "$d" "$ms"
  times+=("$ms")
  rm -f "$work/peer.jpg"
done
printf '%-10s median %5d ms, longest %5d ms from SIGTERM to the end\n' "convert" "$(median "${times[@]}")" \
  "$(printf '%s\n' "${times[@]}" | sort -n | tail -1)"
stop_busy
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
