#!/usr/bin/env bash
# Writes one 6000 x 4000 RGB photo as TIFF with tiffcp (uncompressed, LZW
# with predictor, Deflate with predictor, PackBits), then times in one run our
# decode of each (tw_bench, through the image I/O object) against
# `vips avg` on one thread, and prints the ratios (target: 1.3 at most).
#   bench/tiff_vs_vips.sh [BUILD_DIR] [RUNS]   (default build/release, 5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/best_of.sh
source "$here/bench/best_of.sh"
bench_arguments "${1:-}" "${2:-}" 5
command -v vips >/dev/null || { echo "vips is not installed (Debian package libvips-tools)" >&2; exit 1; }
command -v tiffcp >/dev/null || { echo "tiffcp is not installed (Debian package libtiff-tools)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/convert -seed 7 -size 6000x4000 plasma:fractal -depth 8 -compress none "$work/base.tif"
tiffcp -c none "$work/base.tif" "$work/none.tif"
tiffcp -c lzw:2 "$work/base.tif" "$work/lzw.tif"
tiffcp -c zip:2 "$work/base.tif" "$work/zip.tif"
tiffcp -c packbits "$work/base.tif" "$work/packbits.tif"


ours=$(TW_TIFF_BENCH_DIR=$work "$bench" --benchmark_filter='BM_DecodeTIFF_' --benchmark_repetitions="$runs" \
         --benchmark_report_aggregates_only=false --benchmark_format=csv 2>/dev/null |
       awk -F, '/^"BM_DecodeTIFF_[a-z]*",/ { gsub(/"|BM_DecodeTIFF_/, "", $1);
                                                if (!($1 in best) || $3 < best[$1]) best[$1] = $3 }
                END { for (k in best) printf "%s %.0f\n", k, best[k] }')
echo "6000x4000 RGB TIFF, decode, one thread, best of $runs runs"
for kind in none lzw zip packbits; do
  mine=$(awk -v k="$kind" '$1 == k { print $2 }' <<<"$ours")
  theirs=$(best_of env VIPS_CONCURRENCY=1 vips avg "$work/$kind.tif")
  awk -v k="$kind" -v a="$mine" -v b="$theirs" \
    'BEGIN { printf "  %-9s ours %6d ms   vips avg %6d ms   ratio %.2f\n", k, a, b, a / b }'
done
