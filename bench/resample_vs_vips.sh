#!/usr/bin/env bash
# Resizes one 6000 x 4000 photo to 1920 x 1280 with Lanczos 3 on one thread,
# with our resampler (tests/tools/resample_tool) and with `vips reduce`, both
# reading and writing binary PPM, and prints the ratio of the best wall times
# and of the best processor times (the fairer figure on a busy machine).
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

# best_of CMD...: the smallest wall time and the smallest processor time (user
# + system, all threads) of $runs runs, in milliseconds: "WALL CPU".
best_of() {
  local wall=0 cpu=0 w c
  for ((i = 0; i < runs; i++)); do
    read -r w c < <(/usr/bin/time -f "%e %U %S" "$@" 2>&1 >/dev/null | tail -1 |
                    awk '{ printf "%d %d\n", $1 * 1000, ($2 + $3) * 1000 }')
    if (( wall == 0 || w < wall )); then wall=$w; fi
    if (( cpu == 0 || c < cpu )); then cpu=$c; fi
  done
  echo "$wall $cpu"
}

read -r ours ours_cpu < <(best_of "$tool" "$work/in.ppm" "$work/ours.ppm" 1920 1280 rfLanczos3 --threads 1)
read -r theirs theirs_cpu < <(best_of env VIPS_CONCURRENCY=1 vips reduce "$work/in.ppm" "$work/vips.ppm" 3.125 3.125 \
                               --kernel lanczos3)
resize=$("$tool" "$work/in.ppm" "$work/ours.ppm" 1920 1280 rfLanczos3 --threads 1 2>&1 | sed -n 's/^resize \([0-9.]*\) ms$/\1/p')

[[ $(head -c 20 "$work/ours.ppm" | sed -n 2p) == "1920 1280" ]] || { echo "our output has the wrong size" >&2; exit 1; }
echo "6000x4000 PPM to 1920x1280, Lanczos 3, one thread, best of $runs runs"
echo "  ours (read, resize, write): ${ours} ms wall, ${ours_cpu} ms processor   (the resize alone: ${resize} ms)"
echo "  vips reduce:                ${theirs} ms wall, ${theirs_cpu} ms processor"
awk -v a="$ours" -v b="$theirs" -v c="$ours_cpu" -v d="$theirs_cpu" \
  'BEGIN { printf "  time ratio ours / vips:     %.2f wall, %.2f processor\n", a / b, c / d }'
