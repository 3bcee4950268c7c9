#!/usr/bin/env bash
# Times in one run a 6000 x 4000 RGB page written as LZW with predictor and as
# Deflate by our writer (tw_bench, from the decoded raster, on all cores: large
# pages code their strips and bands at once) against tiffcp (one thread, which
# also reads the uncompressed source), and prints the medians of RUNS runs, the
# ratios (targets: LZW 1.5, Deflate 1.2 at most) and the sizes of both outputs.
# Our Deflate page is one strip of the whole height holding one zlib stream,
# coded by libdeflate in bands of about a mebibyte that are joined as a full
# flush joins them; tiffcp cuts the page into 8 KB strips, each coded at once
# by libdeflate at the same level. The Deflate row is also timed on one thread,
# and against tiffcp writing our layout (-r with the whole height), where it
# streams through zlib.
#   bench/tiff_write_vs_tiffcp.sh [BUILD_DIR] [RUNS]   (default build/release, 5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/best_of.sh
source "$here/bench/best_of.sh"
bench_arguments "${1:-}" "${2:-}" 5
command -v tiffcp >/dev/null || { echo "tiffcp is not installed (Debian package libtiff-tools)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A camera-like page: plasma enlarged from its own seed, with sensor noise.
/usr/bin/convert -seed 7 -size 1500x1000 plasma:fractal -resize 6000x4000 -attenuate 0.4 +noise Gaussian \
  -depth 8 -compress none "$work/base.tif"


ours=$(median_of_bench "$bench" 'BM_EncodeTIFF_(lzw|zip|zip_one_thread)$' "$work")
echo "6000x4000 RGB TIFF written, medians of $runs runs; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "  %-22s %8s %9s %6s %11s %11s %6s\n" "" "ours ms" "tiffcp ms" "ratio" "ours bytes" "tiffcp bytes" "ratio"
for kind in lzw zip zip_one_thread zip-one-strip; do
  case $kind in
    lzw) theirs=(-c lzw:2) label="LZW, predictor" target=1.5 ;;
    zip) theirs=(-c zip) label="Deflate" target=1.2 ;;
    zip_one_thread) theirs=(-c zip) label="Deflate, our 1 thread" target= ;;
    zip-one-strip) theirs=(-c zip -r 4000) label="Deflate, tiffcp 1 strip" target= ;;
  esac
  read -r mine size < <(awk -v k="BM_EncodeTIFF_${kind%-one-strip}" '$1 == k { print $2, $3 }' <<<"$ours")
  peer=$(median_of tiffcp "${theirs[@]}" "$work/base.tif" "$work/tiffcp_$kind.tif")
  peer_size=$(stat -c %s "$work/tiffcp_$kind.tif")
  awk -v l="$label" -v a="$mine" -v b="$peer" -v s="$size" -v t="$peer_size" -v g="$target" \
    'BEGIN { printf "  %-22s %8d %9d %6.2f %11d %11d %6.3f%s\n", l, a, b, a / b, s, t, s / t,
             g == "" ? "" : "  (target: time at most " g ")" }'
done
