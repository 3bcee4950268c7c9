#!/usr/bin/env bash
# Times in one run the rewrite of a 6000 x 4000 uncompressed RGB TIFF to LZW
# with predictor and to Deflate by our writer (imgtool convert: our reader,
# then our writer) against tiffcp (libtiff's reader and writer), and prints
# the ratios (target: 1.5 at most).
#   bench/tiff_write_vs_tiffcp.sh [BUILD_DIR] [RUNS]   (default build/release, 3)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-3}
imgtool=$build/tests/tools/imgtool
[[ -x $imgtool ]] || { echo "no $imgtool: build the release preset first" >&2; exit 1; }
command -v tiffcp >/dev/null || { echo "tiffcp is not installed (Debian package libtiff-tools)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/convert -seed 7 -size 6000x4000 plasma:fractal -depth 8 -compress none "$work/base.tif"

# shellcheck source=bench/best_of.sh
source "$here/bench/best_of.sh"

echo "6000x4000 RGB TIFF rewritten, one thread, best of $runs runs"
for kind in lzw zip; do
  case $kind in
    lzw) ours=ioTIFF_LZW; theirs=lzw:2 ;;
    zip) ours=ioTIFF_ZIP; theirs=zip ;;
  esac
  mine=$(best_of "$imgtool" convert "$work/base.tif" "$work/ours_$kind.tif" TIFF_Compression=$ours)
  peer=$(best_of tiffcp -c $theirs "$work/base.tif" "$work/tiffcp_$kind.tif")
  size_ours=$(stat -c %s "$work/ours_$kind.tif")
  size_peer=$(stat -c %s "$work/tiffcp_$kind.tif")
  awk -v k="$kind" -v a="$mine" -v b="$peer" -v sa="$size_ours" -v sb="$size_peer" \
    'BEGIN { printf "  %-4s ours %6d ms %9d bytes   tiffcp %6d ms %9d bytes   ratio %.2f\n", k, a, sa, b, sb, a / b }'
done
