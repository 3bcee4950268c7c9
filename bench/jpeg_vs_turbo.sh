#!/usr/bin/env bash
# Our JPEG driver against libjpeg-turbo's own tools on the same files, in one run:
#   - a 6000 x 4000 photo-like JPEG (quality 92, 4:2:0) decoded whole, at 1/2
#     and at 1/4 scale: our load into a raster (bench/jpeg_bench.cpp, through
#     the image I/O object) against `djpeg [-scale 1/N] -outfile /dev/null`.
#     djpeg passes rows on and never holds the picture; our raster does, so
#     it is kept from one run to the next, and one more row shows the full
#     decode into a fresh raster, whose first touch of every page of memory
#     counts as well;
#   - a 1920 x 1280 raster encoded at quality 85 to a file: our save against
#     `cjpeg -quality 85` of the same pixels as a PPM.
# Both sides use the library's defaults (integer DCT, fancy upsampling, 4:2:0,
# no Huffman optimisation). The tools' times are the best of RUNS timed batches
# less the start-up of the same tool on an 8 x 8 file; ours are the best
# repetition of the benchmark. Prints the ratios ours / tool of wall and processor times.
#   bench/jpeg_vs_turbo.sh [BUILD_DIR] [RUNS]   (default build/release, 5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/best_of.sh
source "$here/bench/best_of.sh"
bench_arguments "${1:-}" "${2:-}" 5
for tool in djpeg cjpeg /usr/bin/convert /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian: libjpeg-turbo-progs, imagemagick, time)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Smooth plasma with a little grain, the same on every run.
/usr/bin/convert -seed 7 -size 6000x4000 plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 "$work/src.ppm"
/usr/bin/convert "$work/src.ppm" -quality 92 -sampling-factor 2x2 "$work/big.jpg"
/usr/bin/convert "$work/src.ppm" -resize 1920x1280! -quality 92 -sampling-factor 2x2 "$work/mid.jpg"
djpeg -outfile "$work/mid.ppm" "$work/mid.jpg"
/usr/bin/convert -size 8x8 xc:gray -depth 8 "$work/tiny.ppm"
cjpeg -outfile "$work/tiny.jpg" "$work/tiny.ppm"
rm "$work/src.ppm"

# best_of N CMD...: CMD run N times in a row under one timer; the smallest wall
# time and processor time (user + system) per run over $runs such timers, in
# microseconds: "WALL CPU". The repetition lifts short runs above the timer's
# 10 ms resolution.
best_of() {
  local n=$1 wall=0 cpu=0 w c; shift
  for ((i = 0; i < runs; i++)); do
    read -r w c < <(/usr/bin/time -f "%e %U %S" sh -c 'n=$1; shift; while [ "$n" -gt 0 ]; do "$@"; n=$((n - 1)); done' \
                      sh "$n" "$@" 2>&1 >/dev/null | tail -1 |
                    awk -v n="$n" '{ printf "%d %d\n", $1 * 1000000 / n, ($2 + $3) * 1000000 / n }')
    if (( wall == 0 || w < wall )); then wall=$w; fi
    if (( cpu == 0 || c < cpu )); then cpu=$c; fi
  done
  echo "$wall $cpu"
}

# tool_time N STARTUP_CMD... -- CMD...: best_of N CMD less best_of N STARTUP_CMD, in ms.
tool_time() {
  local n=$1 start=(); shift
  while [[ $1 != -- ]]; do start+=("$1"); shift; done; shift
  local sw sc w c
  read -r sw sc < <(best_of "$n" "${start[@]}")
  read -r w c < <(best_of "$n" "$@")
  awk -v w="$w" -v c="$c" -v sw="$sw" -v sc="$sc" 'BEGIN { printf "%.1f %.1f\n", (w - sw) / 1000, (c - sc) / 1000 }'
}

dstart=(djpeg -outfile /dev/null "$work/tiny.jpg")
cstart=(cjpeg -quality 85 -outfile /dev/null "$work/tiny.ppm")
read -r d1 d1c < <(tool_time 4 "${dstart[@]}" -- djpeg -outfile /dev/null "$work/big.jpg")
read -r d2 d2c < <(tool_time 8 "${dstart[@]}" -- djpeg -scale 1/2 -outfile /dev/null "$work/big.jpg")
read -r d4 d4c < <(tool_time 16 "${dstart[@]}" -- djpeg -scale 1/4 -outfile /dev/null "$work/big.jpg")
read -r e85 e85c < <(tool_time 40 "${cstart[@]}" -- cjpeg -quality 85 -outfile /dev/null "$work/mid.ppm")

# Ours: the best of $runs repetitions, "NAME WALL CPU" in ms.
ours=$(TW_JPEG_BENCH_DIR=$work "$bench" --benchmark_filter='^BM_Jpeg' --benchmark_repetitions="$runs" \
         --benchmark_format=csv 2>/dev/null |
       awk -F, '$1 ~ /^"BM_Jpeg[A-Za-z0-9]*"$/ && $3 != "" {
                  n = $1; gsub(/"/, "", n)
                  if (!(n in w) || $3 < w[n]) w[n] = $3
                  if (!(n in c) || $4 < c[n]) c[n] = $4 }
                END { for (n in w) printf "%s %.1f %.1f\n", n, w[n], c[n] }')
ours_of() { awk -v n="$1" -v f="$2" '$1 == n { print $f }' <<<"$ours"; }
[[ -n $(ours_of BM_JpegDecodeFull 2) ]] || { echo "the benchmark gave no times" >&2; exit 1; }

echo "JPEG, ours (image I/O object) / libjpeg-turbo $(djpeg -version 2>&1 | sed -n 's/.*version \([0-9.]*\).*/\1/p'), best of $runs runs, ms"
printf "  %-34s %9s %9s %9s %9s %7s %7s\n" "" "ours" "ours cpu" "tool" "tool cpu" "wall" "cpu"
row() {
  awk -v t="$1" -v a="$2" -v ac="$3" -v b="$4" -v bc="$5" \
    'BEGIN { printf "  %-34s %9.1f %9.1f %9.1f %9.1f %7.2f %7.2f\n", t, a, ac, b, bc, a / b, ac / bc }'
}
row "decode 6000x4000 q92 (djpeg)" "$(ours_of BM_JpegDecodeFull 2)" "$(ours_of BM_JpegDecodeFull 3)" "$d1" "$d1c"
row "  the same into a fresh raster" "$(ours_of BM_JpegDecodeFullFreshRaster 2)" \
    "$(ours_of BM_JpegDecodeFullFreshRaster 3)" "$d1" "$d1c"
row "decode at 1/2 (djpeg -scale 1/2)" "$(ours_of BM_JpegDecodeHalf 2)" "$(ours_of BM_JpegDecodeHalf 3)" "$d2" "$d2c"
row "decode at 1/4 (djpeg -scale 1/4)" "$(ours_of BM_JpegDecodeQuarter 2)" "$(ours_of BM_JpegDecodeQuarter 3)" "$d4" "$d4c"
row "encode 1920x1280 q85 (cjpeg)" "$(ours_of BM_JpegEncodeQ85 2)" "$(ours_of BM_JpegEncodeQ85 3)" "$e85" "$e85c"
echo "  (ratio columns: ours / tool; the target is 1.10 or less)"
