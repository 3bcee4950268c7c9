#!/usr/bin/env bash
# Times in one run a 5000 x 7000 bilevel page written as Group 4 and a Group 4
# page read, by our coder (tw_bench: encoding from the decoded raster, decoding
# through the image I/O object) against tiffcp (uncompressed to Group 4, and
# Group 4 to uncompressed), and prints the ratios (target: 1.5 at most).
#   bench/fax_vs_tiffcp.sh [BUILD_DIR] [RUNS]   (default build/release, 3)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/best_of.sh
source "$here/bench/best_of.sh"
bench_arguments "${1:-}" "${2:-}" 3
command -v tiffcp >/dev/null || { echo "tiffcp is not installed (Debian package libtiff-tools)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A page like a scanned letter: lines of text, a frame and some noise.
lines=()
for ((y = 300; y < 6800; y += 120)); do lines+=(-draw "text 300,$y 'Lorem ipsum dolor sit amet 0123456789 fax page'"); done
/usr/bin/convert -size 5000x7000 xc:white -fill black -pointsize 60 "${lines[@]}" \
  -draw "rectangle 200,200 4800,230" -attenuate 0.05 +noise Impulse -threshold 50% -alpha off -depth 1 -compress none \
  "$work/page.tif"


tiffcp -c g4 "$work/page.tif" "$work/g4.tif"
ours=$(best_of_bench "$bench" 'BM_(En|De)codeTIFF_g4$' "$work")
write_ours=$(awk '$1 == "BM_EncodeTIFF_g4" { print $2 }' <<<"$ours")
read_ours=$(awk '$1 == "BM_DecodeTIFF_g4" { print $2 }' <<<"$ours")
write_theirs=$(best_of tiffcp -c g4 "$work/page.tif" "$work/theirs.tif")
read_theirs=$(best_of tiffcp -c none "$work/g4.tif" "$work/back.tif")
echo "5000x7000 bilevel page, Group 4, one thread, best of $runs runs"
awk -v a="$write_ours" -v b="$write_theirs" \
  'BEGIN { printf "  write  ours %6d ms   tiffcp %6d ms   ratio %.2f\n", a, b, a / b }'
awk -v a="$read_ours" -v b="$read_theirs" \
  'BEGIN { printf "  read   ours %6d ms   tiffcp %6d ms   ratio %.2f\n", a, b, a / b }'
