#!/usr/bin/env bash
# Writes raster/CoatedCMYK.icc.z: the program's built-in CMYK profile, a coated-press
# output profile made by ArgyllCMS's colprof from the FOGRA39L characterization data
# that Debian's icc-profiles-free ships (zlib licence), zlib-compressed.
# It is used for every CMYK colour that comes without a profile of its own.
#
# usage: scripts/make_cmyk_profile.sh   (needs the packages argyll and icc-profiles-free)
set -euo pipefail
cd "$(dirname "$0")/.."
data=${1:-/usr/share/color/icc/FOGRA39L.ti3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data" "$work/coated.ti3"
# Low-resolution tables keep the profile small; black by the default rule, total ink 330 %
# as the printing condition allows, relative colorimetric for the device tables.
(cd "$work" && colprof -ql -kr -l330 -L320 -S /usr/share/color/argyll/ref/sRGB.icm -cmt -dpp \
  -D "Coated CMYK (FOGRA39)" -C "Made from the FOGRA39L characterization data (zlib licence)" coated)
python3 -c 'import sys, zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], "rb").read(), 9))' \
  "$work/coated.icc" > raster/CoatedCMYK.icc.z
ls -l raster/CoatedCMYK.icc.z
