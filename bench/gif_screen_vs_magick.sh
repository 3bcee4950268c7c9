#!/usr/bin/env bash
# Reads the 35-byte GIF whose logical screen is S x S pixels with one 1 x 1 frame
# (S = 16000, 20000, 30000) with imgtool (the picture composed on its screen), runs the
# program over it (resized to 800 x 600, written as PNG, as a user's run does), and
# has ImageMagick decode the same file; prints the median wall time and the median
# peak resident memory (GNU time) of RUNS runs of each. A refusal is printed as such
# (ours names the memory it lacks; ImageMagick's resource policy may refuse such a
# screen too). Target: the screen held once, at most 4 bytes a pixel, one while the
# frames share the file's table (the run resamples it through that table without a
# true-colour copy), and a picture that does not fit the memory free refused before
# it is allocated.
# Then GIFs of two 1 x 1 frames at opposite corners of the same screens, their two-colour
# tables the file's one table (66 bytes) or each frame's own (72 bytes): the program's run to
# 800 x 600 written as GIF (an animation of two frames, as the file's own format) beside
# ImageMagick composing, resizing and writing the same (-coalesce -resize 800x600).
# Each in the resizing modes MODES: fit (-resize 800x600), crop (the centre 800 x 600 cut out:
# -gravity center -crop 800x600+0+0) and center (fitted, then padded to 800 x 600 about the
# centre: -resize 800x600 -gravity center -extent 800x600).
# Target: frames with their own tables make a true-colour screen held once, at 4 bytes a
# pixel, never copied between the frames, in every mode; one table keeps it at one byte a
# pixel where the run resamples through that table (fit), else at four as well.
#   bench/gif_screen_vs_magick.sh [BUILD_DIR] [RUNS] [SIZES] [MODES]
#   (default build/release, 3, "16000 20000 30000", "fit crop center")
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${2:-3}
sizes=${3:-16000 20000 30000}
modes=${4:-fit crop center}
tool=$build/tests/tools/imgtool
program=$build/app/tarnowell
[[ -x $tool ]] || { echo "no $tool: build the release preset first" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The file: header, a screen of S x S with a table of red and blue, one blue 1 x 1 frame,
# trailer: 35 bytes.
bomb() {
  local s=$1 lo hi
  lo=$(printf '\\x%02x' $((s & 255)))
  hi=$(printf '\\x%02x' $((s >> 8)))
  printf "GIF89a${lo}${hi}${lo}${hi}\x80\x00\x00"
  printf '\xff\x00\x00\x00\x00\xff'
  printf '\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x4c\x01\x00\x3b'
}

# The 72-byte file: an S x S screen without a global table, two 1 x 1 frames at (0, 0) and
# (S-1, S-1) with a table of red and blue each (own), or the same table as the file's (one).
two_frames() {
  local s=$1 kind=$2 at lo hi alo ahi
  lo=$(printf '\\x%02x' $((s & 255)))
  hi=$(printf '\\x%02x' $((s >> 8)))
  if [[ $kind == own ]]; then
    printf "GIF89a${lo}${hi}${lo}${hi}\x70\x00\x00"
  else
    printf "GIF89a${lo}${hi}${lo}${hi}\x80\x00\x00"
    printf '\xff\x00\x00\x00\x00\xff'
  fi
  for at in 0 $((s - 1)); do
    alo=$(printf '\\x%02x' $((at & 255)))
    ahi=$(printf '\\x%02x' $((at >> 8)))
    printf "\x21\xf9\x04\x00\x0a\x00\x00\x00\x2c${alo}${ahi}${alo}${ahi}\x01\x00\x01\x00"
    if [[ $kind == own ]]; then
      printf '\x80\xff\x00\x00\x00\x00\xff'
    else
      printf '\x00'
    fi
    printf '\x02\x02\x44\x01\x00'
  done
  printf '\x3b'
}

# median_of CMD ARGS... prints "SECONDS PEAK_MB STATUS": the medians of $runs runs, and
# "ok" or the last line the command wrote to stderr when it failed.
median_of() {
  local times=() peaks=() status=ok out
  for ((i = 0; i < runs; i++)); do
    out=$(/usr/bin/time -f "TIME %e %M" "$@" 2>&1 >/dev/null || true)
    read -r _ t m < <(grep '^TIME ' <<<"$out" | tail -1)
    times+=("$t")
    peaks+=("$m")
    if grep -q 'exited with non-zero status' <<<"$out"; then
      status="refused: $(grep -v -e '^TIME ' -e 'exited with non-zero' <<<"$out" | tail -1)"
    fi
  done
  local mt mp
  mt=$(printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  mp=$(printf '%s\n' "${peaks[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%d", v[int((NR + 1) / 2)] / 1024 }')
  echo "$mt $mp $status"
}

# The program's whole run over the file: resized to 800 x 600 and written as PNG, in a fresh
# configuration.
program_run() {
  program_run_as png "$1"
}

# The same run written as FORMAT, in resizing mode MODE (fit unless given).
program_run_as() {
  local user=$work/user mode=${3:-fit}
  rm -rf "$user" "$work/out"
  mkdir -p "$user/home" "$user/config" "$user/data" "$user/cache" "$user/runtime" "$work/out"
  chmod 700 "$user/runtime"
  HOME=$user/home XDG_CONFIG_HOME=$user/config XDG_DATA_HOME=$user/data XDG_CACHE_HOME=$user/cache \
    XDG_RUNTIME_DIR=$user/runtime QT_QPA_PLATFORM=offscreen \
    "$program" "$2" -w=800 -h=600 -format="$1" -mode="$mode" -dest="$work/out" -ForceDest -run -autoclose
}

# ImageMagick's operations for resizing mode MODE to 800 x 600.
magick_mode() {
  case $1 in
    crop) echo "-gravity center -crop 800x600+0+0 +repage" ;;
    center) echo "-resize 800x600 -gravity center -background none -extent 800x600" ;;
    *) echo "-resize 800x600" ;;
  esac
}
export -f program_run program_run_as
export work program

echo "35-byte GIF, one 1 x 1 frame on an S x S screen; medians of $runs runs (seconds, peak MB)"
for s in $sizes; do
  bomb "$s" >"$work/screen.gif"
  read -r ot om ostatus < <(median_of "$tool" frames "$work/screen.gif")
  printf '  %5d x %-5d  ours, read:           %7.2f s %7d MB  %s\n' "$s" "$s" "$ot" "$om" "$ostatus"
  if [[ -x $program ]]; then
    read -r pt pm pstatus < <(median_of bash -c 'program_run "$1"' _ "$work/screen.gif")
    printf '  %13s  ours, run to 800x600: %7.2f s %7d MB  %s\n' "" "$pt" "$pm" "$pstatus"
  fi
  read -r mt mm mstatus < <(median_of /usr/bin/convert "$work/screen.gif" -coalesce null:)
  printf '  %13s  ImageMagick, read:    %7.2f s %7d MB  %s\n' "" "$mt" "$mm" "$mstatus"
done

echo
echo "GIFs of two 1 x 1 frames on an S x S screen (one table, a table each), as GIF to 800 x 600 in the modes $modes; medians of $runs runs (seconds, peak MB)"
for s in $sizes; do
  for kind in one own; do
    two_frames "$s" "$kind" >"$work/two.gif"
    for mode in $modes; do
      printf '  %5d x %-5d  %s table%s, %s\n' "$s" "$s" "$kind" "$([[ $kind == own ]] && echo "s" || echo "")" "$mode"
      if [[ -x $program ]]; then
        read -r pt pm pstatus < <(median_of bash -c 'program_run_as gif "$1" "$2"' _ "$work/two.gif" "$mode")
        printf '  %13s  ours, run:            %7.2f s %7d MB  %s\n' "" "$pt" "$pm" "$pstatus"
      fi
      # shellcheck disable=SC2046 # the mode's operations are separate words
      read -r mt mm mstatus < <(median_of /usr/bin/convert "$work/two.gif" -coalesce $(magick_mode "$mode") "$work/magick.gif")
      printf '  %13s  ImageMagick:          %7.2f s %7d MB  %s\n' "" "$mt" "$mm" "$mstatus"
    done
  done
done
