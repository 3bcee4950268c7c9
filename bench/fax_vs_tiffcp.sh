#!/usr/bin/env bash
# Times in one run a 5000 x 7000 bilevel page written as Group 4 and read back
# by our coder against tiffcp: uncompressed to Group 4, and Group 4 to
# uncompressed, by imgtool convert and by tiffcp (each reads and writes a
# TIFF); prints the ratios (target: 1.5 at most).
#   bench/fax_vs_tiffcp.sh [BUILD_DIR] [RUNS]   (default build/release, 3)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-3}
imgtool=$build/tests/tools/imgtool
[[ -x $imgtool ]] || { echo "no $imgtool: build the release preset first" >&2; exit 1; }
command -v tiffcp >/dev/null || { echo "tiffcp is not installed (Debian package libtiff-tools)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A page like a scanned letter: lines of text, a frame and some noise.
/usr/bin/convert -size 5000x7000 xc:white -fill black -font DejaVu-Sans -pointsize 60 \
  $(for ((y = 300; y < 6800; y += 120)); do echo "-draw" "text 300,$y 'Lorem ipsum dolor sit amet 0123456789 fax page line'"; done) \
  -draw "rectangle 200,200 4800,230" -attenuate 0.05 +noise Impulse -threshold 50% -type bilevel -compress none \
  "$work/page.tif"

# shellcheck source=bench/best_of.sh
source "$here/bench/best_of.sh"

tiffcp -c g4 "$work/page.tif" "$work/theirs.tif"
write_ours=$(best_of "$imgtool" convert "$work/page.tif" "$work/ours.tif" TIFF_Compression=ioTIFF_G4FAX \
  BitsPerSample=1 SamplesPerPixel=1)
write_theirs=$(best_of tiffcp -c g4 "$work/page.tif" "$work/theirs.tif")
read_ours=$(best_of "$imgtool" convert "$work/theirs.tif" "$work/back_ours.tif" TIFF_Compression=ioTIFF_UNCOMPRESSED \
  BitsPerSample=1 SamplesPerPixel=1)
read_theirs=$(best_of tiffcp -c none "$work/theirs.tif" "$work/back.tif")
echo "5000x7000 bilevel page, Group 4, one thread, best of $runs runs"
awk -v a="$write_ours" -v b="$write_theirs" -v sa="$(stat -c %s "$work/ours.tif")" -v sb="$(stat -c %s "$work/theirs.tif")" \
  'BEGIN { printf "  write  ours %6d ms %9d bytes   tiffcp %6d ms %9d bytes   ratio %.2f\n", a, sa, b, sb, a / b }'
awk -v a="$read_ours" -v b="$read_theirs" \
  'BEGIN { printf "  read   ours %6d ms   tiffcp %6d ms   ratio %.2f\n", a, b, a / b }'
