#!/usr/bin/env bash
# "Create PDF" over 10 and over 100 camera-size JPEGs (6000 x 4000, quality 92) through the
# runprofile driver, pages at the images' own size: the time per page and the driver's peak
# resident size (GNU time's %M) of each run. The document keeps the image data in a
# temporary file, so the peak of 100 pages should stay within 1.2 times that of 10.
#   bench/pdf_run.sh [BUILD_DIR] [WIDTHxHEIGHT]
#   (defaults build/release and 6000x4000; smaller images for a quick look)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
size=${2:-6000x4000}
driver=$build/tests/tools/runprofile
[[ -x $driver ]] || { echo "no $driver: build the release preset first" >&2; exit 1; }
command -v convert >/dev/null || { echo "convert (ImageMagick) is not installed" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
width=${size%x*}
height=${size#*x}

# One camera-like picture (plasma with sensor noise), copied under 100 names.
mkdir -p "$work/all"
convert -seed 7 -size "$size" plasma:fractal -blur 0x1 -attenuate 0.4 +noise Gaussian \
  -sampling-factor 2x2 -quality 92 "$work/all/img000.jpg"
for ((i = 1; i < 100; i++)); do cp "$work/all/img000.jpg" "$work/all/img$(printf %03d $i).jpg"; done

cat >"$work/profiles.ini" <<EOF2
[Pdf]
Width=$width
Height=$height
ResUnit=RU_Pixel
Mode=RM_Fit
Policy=RP_Always
Format=FM_Jpeg
Quality=85
QualityType=QT_Quality
KeepQuality=FALSE
Action=AC_Pdf
OverwriteBehavior=OW_Overwrite
EOF2

# run COUNT: Create PDF over the first COUNT pictures; prints pages, ms per page and peak KB.
run() {
  local count=$1 folder=$work/in$1 start end peak
  mkdir -p "$folder"
  for ((i = 0; i < count; i++)); do ln -s "$work/all/img$(printf %03d $i).jpg" "$folder/"; done
  sed -i "s|^Destination=.*||" "$work/profiles.ini"
  echo "Destination=$work/out$count.pdf" >>"$work/profiles.ini"
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/peak$count" "$driver" --profiles "$work/profiles.ini" --profile Pdf "$folder" \
    >/dev/null 2>&1 || true
  end=$(date +%s%N)
  peak=$(tail -1 "$work/peak$count")
  echo "$count $(((end - start) / 1000000 / count)) $peak"
}

read -r n10 ms10 peak10 < <(run 10)
read -r n100 ms100 peak100 < <(run 100)
printf '%4s pages: %6s ms per page, peak %8s KB\n' "$n10" "$ms10" "$peak10" "$n100" "$ms100" "$peak100"
awk -v a="$peak10" -v b="$peak100" 'BEGIN { printf "peak of 100 pages / peak of 10: %.2f (target at most 1.20)\n", b / a }'
ls -l "$work/out10.pdf" "$work/out100.pdf" | awk '{ print $5, $9 }'
