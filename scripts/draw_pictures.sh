#!/usr/bin/env bash
# Draws the program's own pictures (left-menu items, file-toolbar buttons, the two logos)
# with ImageMagick into app/pictures/. The PNGs are committed; run again after a change.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/app/pictures"
mkdir -p "$out"
blue='#2f6fb5'; dark='#1d3f66'; orange='#e8862a'; grey='#6b7280'; green='#3c9a4f'; red='#c4423a'

# draw NAME SIZE COMMANDS: a transparent square of SIZE pixels, drawn on a 96-pixel canvas and
# scaled down, so each picture has one drawing for every size.
draw() {
  local name=$1 size=$2
  shift 2
  convert -size 96x96 xc:none -strokewidth 6 "$@" -resize "${size}x${size}" -strip "PNG32:$out/${name}_${size}.png"
}

for size in 16 24 32; do
  # Images: a photo with a mountain and a sun.
  draw images $size -fill white -stroke "$blue" -draw "roundrectangle 8,18 88,80 8,8" \
    -stroke none -fill "$green" -draw "polygon 14,74 40,42 58,64 68,54 82,74" \
    -fill "$orange" -draw "circle 68,34 68,42"
  # Options: three sliders.
  draw options $size -stroke "$grey" -draw "line 12,24 84,24" -draw "line 12,48 84,48" -draw "line 12,72 84,72" \
    -fill "$blue" -stroke "$dark" -strokewidth 4 -draw "circle 32,24 32,33" -draw "circle 64,48 64,57" \
    -draw "circle 44,72 44,81"
  # Preview: a magnifying glass.
  draw preview $size -fill none -stroke "$blue" -strokewidth 10 -draw "circle 40,40 40,66" \
    -stroke "$dark" -strokewidth 14 -draw "line 60,60 86,86"
  # Settings: a gear.
  draw settings $size -fill "$grey" -stroke none \
    -draw "polygon 42,6 54,6 56,18 66,22 76,14 84,22 76,32 80,42 92,44 92,54 80,56 76,66 84,76 76,84 66,76 56,80 54,92 42,92 40,80 30,76 20,84 12,76 20,66 16,56 4,54 4,44 16,42 20,32 12,22 20,14 30,22 40,18" \
    -fill white -draw "circle 48,49 48,62"
  # About: an "i" in a circle.
  draw info $size -fill "$blue" -stroke none -draw "circle 48,48 48,90" -fill white \
    -draw "circle 48,26 48,33" -draw "roundrectangle 41,40 55,76 3,3"
  # File toolbar: clear (a cross), sort (arrows), view (a grid).
  draw clear $size -stroke "$red" -strokewidth 12 -draw "line 20,20 76,76" -draw "line 76,20 20,76"
  draw sort $size -fill "$dark" -stroke none -draw "polygon 26,8 46,34 34,34 34,88 18,88 18,34 6,34" \
    -draw "polygon 70,88 90,62 78,62 78,8 62,8 62,62 50,62"
  draw view $size -fill "$blue" -stroke none -draw "rectangle 10,10 42,42" -draw "rectangle 54,10 86,42" \
    -draw "rectangle 10,54 42,86" -draw "rectangle 54,54 86,86"
done

# The logos: the product's at the top of the logo area, the maker's at the very bottom.
convert -size 140x44 xc:none -fill "$blue" -draw "roundrectangle 0,4 36,40 8,8" -fill white \
  -draw "polygon 6,34 16,20 24,28 30,22 32,34" -fill "$orange" -draw "circle 26,13 26,17" \
  -fill "$dark" -font DejaVu-Sans-Bold -pointsize 17 -annotate +42+29 'Tarnowell' -strip "PNG32:$out/tnwlogo.png"
convert -size 140x24 xc:none -fill "$grey" -font DejaVu-Sans -pointsize 12 -gravity center \
  -annotate +0+0 'Pemberlake' -strip "PNG32:$out/pmbklogo.png"
# The program's icon for the desktop: the product logo's mark on a square.
convert "$out/tnwlogo.png" -crop 37x37+0+4 +repage -resize 48x48 -background none -gravity center \
  -extent 48x48 -strip "PNG32:$out/tarnowell_48.png"

# The resource file that lists them.
{
  echo '<!DOCTYPE RCC>'
  echo '<RCC version="1.0">'
  echo '  <qresource prefix="/pictures">'
  for f in "$out"/*_*.png; do
    b=$(basename "$f" .png)
    echo "    <file alias=\"$b\">pictures/$b.png</file>"
  done
  echo '    <file alias="TNWLOGO">pictures/tnwlogo.png</file>'
  echo '    <file alias="PMBKLOGO">pictures/pmbklogo.png</file>'
  echo '  </qresource>'
  echo '</RCC>'
} > "$out/../pictures.qrc"
