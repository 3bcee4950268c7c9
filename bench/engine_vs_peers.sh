#!/usr/bin/env bash
# A whole batch through the engine against its peers: eight camera-like JPEGs (6000 x 4000,
# quality 92, Exif with an orientation, an sRGB ICC profile; two stored turned, orientation 6
# and 8) fitted into 1920 x 1920 with Lanczos 3 and written at quality 85 with the Exif kept,
#   - by our engine through the runprofile driver, 8 tasks and 1 task,
#   - by vipsthumbnail (VIPS_CONCURRENCY=1): 8 processes at once, and one process for all files,
#   - by ImageMagick convert -auto-orient -resize (MAGICK_THREAD_LIMIT=1), 8 processes at once.
# Prints each wall time, our ratio to each peer and the outputs' sizes.
#   bench/engine_vs_peers.sh [BUILD_DIR] [COUNT] [WIDTHxHEIGHT]
#   (defaults build/release, 8 files, 6000x4000; fewer or smaller files for a quick look)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
count=${2:-8}
size=${3:-6000x4000}
driver=$build/tests/tools/runprofile
[[ -x $driver ]] || { echo "no $driver: build the release preset first" >&2; exit 1; }
for tool in convert exiftool vipsthumbnail; do
  command -v $tool >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done
icc=/usr/share/color/icc/sRGB.icc
[[ -f $icc ]] || icc=/usr/share/color/icc/colord/sRGB.icc

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/ours8" "$work/ours1" "$work/vips8" "$work/vips1" "$work/magick"

# Camera-like pictures: plasma with sensor noise, each from its own seed.
for ((i = 0; i < count; i++)); do
  f=$work/in/img$i.jpg
  convert -seed $((i + 11)) -size "$size" plasma:fractal -blur 0x1 -attenuate 0.4 +noise Gaussian \
    -sampling-factor 2x2 -quality 92 "$f"
  orientation=1
  ((i == 1)) && orientation=6
  ((i == 5)) && orientation=8
  exiftool -q -q -overwrite_original -Make=Bench -Model=Camera "-Orientation#=$orientation" \
    -DateTimeOriginal="2024:05:01 12:00:00" ${icc:+"-ICC_Profile<=$icc"} "$f"
done

cat >"$work/profiles.ini" <<EOF
[Bench]
Width=1920
Height=1920
ResUnit=RU_Pixel
Scaler=FI_Lanczos
Format=FM_Jpeg
PixelFormat=PF_Auto
Quality=85
QualityType=QT_Quality
KeepQuality=FALSE
CopyExif=TRUE
CopyXmp=TRUE
CopyIptc=TRUE
CopyIcc=TRUE
FilenameMask=%F
Mode=RM_Fit
Policy=RP_Always
OverwriteBehavior=OW_Overwrite
EOF

# wall CMD...: the wall time of one run in milliseconds.
wall() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

files=("$work"/in/*.jpg)
ours8=$(wall "$driver" --profiles "$work/profiles.ini" --profile Bench --threads 8 --dest "$work/ours8" "$work/in")
ours1=$(wall "$driver" --profiles "$work/profiles.ini" --profile Bench --threads 1 --dest "$work/ours1" "$work/in")
vips_each() {
  for f in "${files[@]}"; do
    VIPS_CONCURRENCY=1 vipsthumbnail "$f" --size 1920x1920 -o "$work/vips8/%s.jpg[Q=85]" &
  done
  wait
}
vips8=$(wall vips_each)
vips1=$(wall env VIPS_CONCURRENCY=1 vipsthumbnail "${files[@]}" --size 1920x1920 -o "$work/vips1/%s.jpg[Q=85]")
magick_each() {
  for f in "${files[@]}"; do
    MAGICK_THREAD_LIMIT=1 convert "$f" -auto-orient -filter Lanczos -resize 1920x1920 -quality 85 \
      "$work/magick/$(basename "$f")" &
  done
  wait
}
magick8=$(wall magick_each)

n=$(ls "$work/ours8" | wc -l)
((n == count)) || { echo "our 8-task run wrote $n of $count outputs" >&2; exit 1; }
echo "$count JPEGs of $size fitted into 1920x1920, Lanczos 3, quality 85, Exif kept; one run each"
printf "  ours, 8 tasks:                    %6d ms\n" "$ours8"
printf "  ours, 1 task:                     %6d ms\n" "$ours1"
printf "  vipsthumbnail, %d processes:       %6d ms\n" "$count" "$vips8"
printf "  vipsthumbnail, one process:       %6d ms\n" "$vips1"
printf "  ImageMagick convert, %d processes: %6d ms\n" "$count" "$magick8"
awk -v a="$ours8" -v b="$ours1" -v v8="$vips8" -v v1="$vips1" -v m="$magick8" 'BEGIN {
  printf "  ImageMagick (%s) / ours 8 tasks:     %.2f (target at least 3)\n", "8 procs", m / a
  printf "  vipsthumbnail 8 procs / ours 8 tasks: %.2f (target at least 1)\n", v8 / a
  printf "  vipsthumbnail 1 proc / ours 1 task:   %.2f (target at least 1)\n", v1 / b
}'
echo "  output sizes (bytes, first file's orientation turned upright):"
for d in ours8 vips8 magick; do
  total=$(du -cb "$work/$d"/* | tail -1 | cut -f1)
  first=$(identify -format '%wx%h' "$(ls -d "$work/$d"/* | sed -n 2p)")
  printf "    %-7s total %10d, file 2 is %s\n" "$d" "$total" "$first"
done
