#!/usr/bin/env bash
# Resizes one 6000 x 4000 photo to 1920 x 1280 with Lanczos 3 on one thread,
# with our resampler (tests/tools/resample_tool) and with `vips reduce`, both
# reading and writing binary PPM, and prints the ratio of the best wall times.
#   bench/resample_vs_vips.sh [BUILD_DIR] [RUNS]   (default build/release, 5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-5}
tool=$build/tests/tools/resample_tool
[[ -x $tool ]] || { echo "no $tool: build the release preset first" >&2; exit 1; }
command -v vips >/dev/null || { echo "vips is not installed (Debian package libvips-tools)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A photo-like picture: smooth plasma with fine detail, the same on every run.
/usr/bin/convert -seed 7 -size 6000x4000 plasma:fractal -depth 8 "$work/in.ppm"

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# best_of CMD...: the smallest wall time of $runs runs, in milliseconds.
best_of() {
  local best=0 start took
  for ((i = 0; i < runs; i++)); do
    start=$(now_ms)
    "$@" >/dev/null 2>&1
    took=$(( $(now_ms) - start ))
    if (( best == 0 || took < best )); then best=$took; fi
  done
  echo "$best"
}

ours=$(best_of "$tool" "$work/in.ppm" "$work/ours.ppm" 1920 1280 rfLanczos3 --threads 1)
theirs=$(best_of env VIPS_CONCURRENCY=1 vips reduce "$work/in.ppm" "$work/vips.ppm" 3.125 3.125 --kernel lanczos3)
resize=$("$tool" "$work/in.ppm" "$work/ours.ppm" 1920 1280 rfLanczos3 --threads 1 2>&1 | sed -n 's/^resize \([0-9.]*\) ms$/\1/p')

[[ $(head -c 20 "$work/ours.ppm" | sed -n 2p) == "1920 1280" ]] || { echo "our output has the wrong size" >&2; exit 1; }
echo "6000x4000 PPM to 1920x1280, Lanczos 3, one thread, best of $runs runs"
echo "  ours (read, resize, write): ${ours} ms   (the resize alone: ${resize} ms)"
echo "  vips reduce:                ${theirs} ms"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "  time ratio ours / vips:     %.2f\n", a / b }'
