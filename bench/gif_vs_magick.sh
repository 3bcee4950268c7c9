#!/usr/bin/env bash
# Reads every frame of a 300-frame 480 x 270 animation in order as the batch
# engine does (imgtool frames: one image I/O object per frame, the GIF
# loader's state kept between them) against ImageMagick's coalescing of the
# same file, and the first 150 frames against all 300; prints the ratios of
# the best wall times. Targets: at most 1.5 times ImageMagick, and 300 frames
# at most 2.5 times 150 (reading stays linear in the frame count).
#   bench/gif_vs_magick.sh [BUILD_DIR] [RUNS]   (default build/release, 3)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-3}
tool=$build/tests/tools/imgtool
[[ -x $tool ]] || { echo "no $tool: build the release preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 300 frames of one plasma picture, each rolled a little further, optimised
# into frames with offsets and transparency as animation tools write them.
/usr/bin/convert -seed 5 -size 480x270 plasma:fractal -depth 8 "$work/base.png"
args=("$work/base.png")
for ((k = 1; k < 300; k++)); do args+=("(" -clone 0 -roll "+$((k * 3))+$((k % 7))" ")"); done
/usr/bin/convert "${args[@]}" -delay 4 -loop 0 -layers Optimize "$work/anim.gif"

best_of() {
  local best=0 t
  for ((i = 0; i < runs; i++)); do
    t=$(/usr/bin/time -f "%e" "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%d", $1 * 1000 }')
    if (( best == 0 || t < best )); then best=$t; fi
  done
  echo "$best"
}

[[ $("$tool" frames "$work/anim.gif") == 300 ]] || { echo "our reader did not read 300 frames" >&2; exit 1; }
all=$(best_of "$tool" frames "$work/anim.gif")
half=$(best_of "$tool" frames "$work/anim.gif" 150)
magick=$(best_of /usr/bin/convert "$work/anim.gif" -coalesce null:)
echo "300-frame 480x270 GIF ($(stat -c %s "$work/anim.gif") bytes), best of $runs runs"
echo "  ours, every frame in order: ${all} ms   (first 150 frames: ${half} ms)"
echo "  convert -coalesce null:     ${magick} ms"
awk -v a="$all" -v b="$magick" -v h="$half" \
  'BEGIN { printf "  ours / ImageMagick: %.2f   300 / 150 frames: %.2f\n", a / b, a / (h > 0 ? h : 1) }'
