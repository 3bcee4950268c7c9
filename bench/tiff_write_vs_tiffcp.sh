#!/usr/bin/env bash
# Times in one run a 6000 x 4000 RGB page written as LZW with predictor and as
# Deflate by our writer (tw_bench, from the decoded raster) against tiffcp
# (which also reads the uncompressed source), and prints the ratios (target:
# 1.5 at most).
# Our Deflate page is one strip of the whole height coded by one zlib stream,
# the layout our readers and the page operations expect. tiffcp by default cuts
# the page into 8 KB strips, each coded at once by libdeflate, which is faster
# than any streaming zlib coder; so the Deflate row is also timed against
# tiffcp writing our layout (-r with the whole height), where it too streams
# through zlib.
#   bench/tiff_write_vs_tiffcp.sh [BUILD_DIR] [RUNS]   (default build/release, 3)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-3}
bench=$build/bench/tw_bench
[[ -x $bench ]] || { echo "no $bench: build the release preset first" >&2; exit 1; }
command -v tiffcp >/dev/null || { echo "tiffcp is not installed (Debian package libtiff-tools)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/convert -seed 7 -size 6000x4000 plasma:fractal -depth 8 -compress none "$work/base.tif"

# shellcheck source=bench/best_of.sh
source "$here/bench/best_of.sh"

ours=$(best_of_bench "$bench" 'BM_EncodeTIFF_(lzw|zip)$' "$work")
echo "6000x4000 RGB TIFF written, one thread, best of $runs runs"
for kind in lzw zip zip-one-strip; do
  case $kind in
    lzw) theirs=(-c lzw:2) ;;
    zip) theirs=(-c zip) ;;
    zip-one-strip) theirs=(-c zip -r 4000) ;;
  esac
  mine=$(awk -v k="BM_EncodeTIFF_${kind%-one-strip}" '$1 == k { print $2 }' <<<"$ours")
  peer=$(best_of tiffcp "${theirs[@]}" "$work/base.tif" "$work/tiffcp_$kind.tif")
  awk -v k="$kind" -v a="$mine" -v b="$peer" \
    'BEGIN { printf "  %-13s ours %6d ms   tiffcp %6d ms   ratio %.2f\n", k, a, b, a / b }'
done
