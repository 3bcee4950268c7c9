#!/usr/bin/env bash
# Runs the tarnowell program headless over a batch of camera-sized JPEGs made with
# ImageMagick: a profile "Web" (JPEG at quality 85, fitted into 1920 x 1920) is written into
# a scratch configuration, the program processes the folder and closes, and the summary it
# printed and its exit code are shown. The program's exit code is the script's.
#
#   scripts/headless_run.sh BUILD_DIR [--count N] [--cut-one]
#
# --cut-one adds a JPEG cut inside its header, which the run skips with an error.
set -uo pipefail

build=${1:?usage: headless_run.sh BUILD_DIR [--count N] [--cut-one]}
shift
count=8
cut_one=0
while [ $# -gt 0 ]; do
  case $1 in
    --count) count=$2; shift 2 ;;
    --cut-one) cut_one=1; shift ;;
    *) echo "headless_run.sh: unknown option $1" >&2; exit 3 ;;
  esac
done
program=$build/app/tarnowell
[ -x "$program" ] || { echo "headless_run.sh: $program not built" >&2; exit 3; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A fresh user, so nothing of the real configuration is read or changed.
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_CONFIG_DIRS=$scratch/etc \
       XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/run \
       TMPDIR=$scratch/tmp QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS" "$XDG_DATA_HOME/Pemberlake" "$XDG_CACHE_HOME" \
         "$XDG_RUNTIME_DIR" "$TMPDIR" "$scratch/photos" "$scratch/out"
chmod 700 "$XDG_RUNTIME_DIR"

echo "Making $count JPEGs of 4000 x 3000 pixels..."
for i in $(seq 1 "$count"); do
  convert -size 4000x3000 "gradient:#d08040-#203060" -attenuate 0.4 +noise Gaussian -quality 92 \
    "$scratch/photos/photo_$i.jpg" || exit 3
done
if [ "$cut_one" = 1 ]; then
  head -c 200 "$scratch/photos/photo_1.jpg" > "$scratch/photos/photo_0_cut.jpg"
fi

cat > "$XDG_DATA_HOME/Pemberlake/vorpex5_profiles.ini" <<INI
[Web]
Width=1920
Height=1920
ResUnit=RU_Pixel
Format=FM_Jpeg
Quality=85
Mode=RM_Fit
Destination=$scratch/out
FilenameMask=%F
OverwriteBehavior=OW_Overwrite
INI

echo "Running: tarnowell photos/ -profile=Web -run -autoclose"
"$program" "$scratch/photos/" -profile=Web -run -autoclose
code=$?
echo "Exit code: $code"
echo "Outputs: $(ls "$scratch/out" | wc -l) files in out/"
if [ -f "$XDG_DATA_HOME/Pemberlake/Tarnowell.log" ]; then
  echo "Tarnowell.log (errors and the summary):"
  grep -E "processed|rror" "$XDG_DATA_HOME/Pemberlake/Tarnowell.log" | sed 's/^/log: /'
fi
exit $code
