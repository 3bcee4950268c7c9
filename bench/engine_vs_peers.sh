#!/usr/bin/env bash
# Whole batches through the engine against vipsthumbnail, measured in one run: camera-like
# JPEGs (6000 x 4000, quality 92, Exif with an orientation and an sRGB ICC profile; two of
# each eight stored turned, orientation 6 and 8) fitted into 1920 x 1920 with Lanczos 3 and
# written at quality 85 with the Exif kept,
#   - by our engine through the runprofile driver on 8 tasks,
#   - by vipsthumbnail (VIPS_CONCURRENCY=1) as 8 processes at once, each taking its share,
# for 8 files on all cores, 8 files on two cores (taskset -c 0,1) and 32 files on all cores;
# besides, 8 files by our engine on 1 task against one vipsthumbnail process for all of them,
# and against ImageMagick convert -auto-orient -resize (MAGICK_THREAD_LIMIT=1) as 8 processes.
# The same 8 files are also written as PNG (zlib level 5 here, 6 for vipsthumbnail, no row
# filter for either) and as WebP at quality 75, ours on 8 tasks against vipsthumbnail as 8
# processes, with the total size of each side's outputs. Real photographs behave otherwise than
# the plasma pictures (fine detail and sensor grain cost the encoders more), so the nature photos
# of Debian's mate-backgrounds, enlarged to 6000 x 4000 with grain added, run the JPEG batch on
# all cores and on two, and the WebP batch with the sizes of both sides' outputs. At the end
# bench/tiff_write_vs_tiffcp.sh times our TIFF writer against tiffcp.
# Each figure is the median of RUNS runs (default 5), ours and the peer's taking turns so
# that both see the same load. Prints the medians, the ratios ours / peer, our processor time
# (user + system) against the peer's, our system time against our user time, page faults and
# context switches, the load of the machine, and the checksums of our outputs; with
# BEFORE=path/to/an/older/runprofile that build runs as well and the script says whether its
# JPEG outputs are the same bytes and its PNG outputs the same pixels.
#   bench/engine_vs_peers.sh [BUILD_DIR]           (default build/release)
#   RUNS=9 BEFORE=old/runprofile bench/engine_vs_peers.sh
#
# Where a batch spends time besides computing, as measured on 8 cores shared with other work
# (perf record/stat, strace -c, getrusage; 8 and 32 files of 24 MP on 8 tasks):
# - Faulting in fresh memory. Every task needs a 72 MB source raster (a second one for a
#   turned picture) and a 7 MB output. The kernel zeroes each fresh page on first touch, and
#   in a virtual machine that first touch is the dearest thing a task does: 0.3 to 1.4 s per
#   72 MB with eight threads faulting at once, against 2 to 6 ms for clearing a block that is
#   already mapped; clear_page_erms was a third of all samples. Huge pages keep the number of
#   faults small (4 KiB pages cost three times as much again). The blocks of a finished
#   picture are now kept for the task's next one and cleared in place (raster/core/PxBlockPool),
#   so only the first picture of each task pays; unmapping, with its shoot-downs of every
#   core's address cache, happens once per run. On one task over the 8 files that took the
#   system time from 0.97 to 0.42 s and the wall time from 5.05 to 3.89 s (medians of 4,
#   same outputs). An 8-file run on 8 tasks has nothing to hand on: its system time is the
#   first touch of its pictures, all tasks at once, which is dearest of all (the kernel has
#   to find free huge pages for everyone; a page freed a moment ago refaults 10-25 times
#   cheaper), so there it stays at about its user time on a loaded machine.
# - Why a fresh page is so dear here: this machine is a guest of a paging-based hypervisor that
#   takes back the memory the guest frees (free page reporting, in blocks of 8 MiB, a few
#   seconds after the free). A page the host took back must be found, zeroed and mapped by
#   host and guest on its next first touch: about 2 ms per MB when eight threads touch at once.
#   The 8-file run must touch about 800 MB (eight 72 MB sources, the 72 MB turns of the two
#   turned pictures, the outputs), and the peers' runs before it free gigabytes for the host to
#   take back. Measured on 8 idle cores (wall, user, sys in seconds, 8 files, 8 tasks):
#     after another program freed 3 GB and 5 s passed   0.58-0.69  1.67-1.69  1.54-1.60
#     right after another run of ours                    0.35-0.39  1.66-1.77  0.15-0.21
#     the same without huge pages (madvise refused)      0.96-1.31  3.20-3.64  1.82-1.93
#   The peer pays the same toll: vipsthumbnail's system time is 40-50 % of its user time in
#   the same runs. So the script prints our system share twice: as measured in turn with the
#   peers, and for a run right after one of ours, when the pages of the run are the guest's.
# - The saving lock. Encoding, metadata and writing of an output run one task at a time (at
#   most one encoding at once is a rule of the engine). The lock is held 15-20 ms per output
#   on a quiet core, 70-120 ms when the holder is preempted on a loaded machine; in a 32-file
#   run tasks waited 2.1 s for it in total, in an 8-file run 0.3-0.4 s, mostly at the end
#   when every task reaches its save at once.
# - Everything else is small: the memory wait never slept (the working set stays under its
#   limit; kept idle blocks are not counted against it), its lock waits 1-10 ms in a run, the
#   output list and overwrite locks below 1 ms, fsync of each output 2-12 ms outside any wait
#   of other tasks. Raster operations inside a task run on that task alone (the engine sets
#   the raster thread limit to one), so eight busy tasks never start more threads.
# - Of the user time, the quarter turn of the two turned pictures costs about as much as
#   resizing all eight (it writes the new raster column by column).
# - PNG and WebP outputs: a PNG or WebP output cannot keep the source's colour space with its
#   ICC profile, so each source with a profile is decoded with colour management. lcms turns a
#   pixel (through 16-bit entries) in about 40 ns, a second of processor time per 24 MP picture
#   and most of such a run's work; so once a conversion between two profiles has seen 4 million
#   pixels, its answer for every 8-bit colour is kept in a 48 MB table that all tasks share
#   (filled in slabs of 4,096 colours where the pictures need them, each entry the conversion's
#   own answer, so the pixels stay the same) and the rest of the batch reads the table, at about
#   10 ns a pixel, mostly the table's cache misses. vipsthumbnail attaches the profile to its
#   output and leaves the pixels alone. The same pictures without their profile (as many cameras
#   write them) are timed too: there the encoders decide. Our PNG image data is compressed by
#   libdeflate in bands of about a mebibyte on the cores the other tasks leave idle (the saving
#   lock lets one task encode at a time), and written with a synced temporary file; WebP is
#   encoded at effort 2 (within a few per cent of effort 4's size on grainy photographs too).
# - Files start only while a core is free: with more tasks than cores (8 tasks on 2 cores) the
#   files are staggered instead of all reaching the saving lock at the same moment, so saving
#   one file overlaps the others' decoding.
# - The real photographs on two cores, per picture (perf and timestamps, load 17-26 from builds
#   on the other cores): decoding 130-150 ms, most of it the JPEG library's entropy decoding;
#   the resize 75 ms; the turn of the turned one 40-200 ms, mostly the first touch of its new
#   raster; under the saving lock encoding with the Exif block 12 ms, writing with fsync 12 ms.
#   The resampler now adds two products per AVX2 instruction (pmaddwd: the same integer sums)
#   and writes each block's rows through a byte transpose: 75 -> 40 ms. Writing the Exif block
#   reads the image back into the storage it has instead of a zero-filled copy, which halved
#   its time under the lock. Same JPEG bytes. Two cores, ours right after a vipsthumbnail run
#   each time, medians of 10: 1.54 -> 1.39 s wall (0.38 -> 0.34 of vipsthumbnail's 4.03 s),
#   user 1.83 -> 1.57 s. Whole script (RUNS=5, load 19-26), before -> after: real photos on
#   8 cores 0.45 -> 0.34, on 2 cores 0.35 -> 0.27; real photos to WebP time 0.56 -> 0.55, size
#   0.943 both (the resize is a small part of a WebP run).
#   Left: the 72 MB source raster a task fills before resizing; its first touch is most of the
#   system time (0.7-1.2 s on two cores right after the peer's run, more on eight). Resampling
#   the rows as they are decoded would need only a few of them.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
runs=${RUNS:-5}
before=${BEFORE:-}
driver=$build/tests/tools/runprofile
[[ -x $driver ]] || { echo "no $driver: build the release preset first" >&2; exit 1; }
[[ -z $before || -x $before ]] || { echo "BEFORE=$before is not a program" >&2; exit 1; }
for tool in convert exiftool vipsthumbnail taskset md5sum; do
  command -v $tool >/dev/null || { echo "$tool is not installed (vipsthumbnail: apt-get install libvips-tools)" >&2; exit 1; }
done
[[ -d /usr/share/backgrounds/mate/nature ]] || { echo "no photos: apt-get install mate-backgrounds" >&2; exit 1; }
icc=/usr/share/color/icc/sRGB.icc
[[ -f $icc ]] || icc=/usr/share/color/icc/colord/sRGB.icc
[[ -f $icc ]] || icc=

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in8" "$work/in32" "$work/plain8"

# Camera-like pictures: plasma from its own seed, enlarged, with sensor noise.
make_picture() {
  local i=$1 f=$work/in8/img$1.jpg orientation=1
  convert -limit thread 1 -seed $((i + 11)) -size 1500x1000 plasma:fractal -resize 6000x4000 \
    -attenuate 0.4 +noise Gaussian -sampling-factor 2x2 -quality 92 "$f"
  ((i == 1)) && orientation=6
  ((i == 5)) && orientation=8
  exiftool -q -q -overwrite_original -Make=Bench -Model=Camera "-Orientation#=$orientation" \
    -DateTimeOriginal="2024:05:01 12:00:00" ${icc:+"-ICC_Profile<=$icc"} "$f"
}
for i in 0 1 2 3 4 5 6 7; do make_picture $i & done
wait
for k in 0 1 2 3; do
  for i in 0 1 2 3 4 5 6 7; do cp "$work/in8/img$i.jpg" "$work/in32/img${k}_$i.jpg"; done
done
# The same pictures without their ICC profile, as many cameras write them.
cp "$work"/in8/*.jpg "$work/plain8/"
exiftool -q -q -overwrite_original -ICC_Profile= "$work"/plain8/*.jpg

# Real photographs from mate-backgrounds, each filled into 6000 x 4000 with sensor grain added
# and written as a camera would (quality 92, 4:2:0, Exif with a date; one stored turned).
photos=/usr/share/backgrounds/mate/nature
real=(Blinds Dune Garden LadyBird RainDrops Storm TwoWings Wood)
mkdir -p "$work/real8"
make_real() {
  local i=$1 f=$work/real8/real$1.jpg orientation=1
  convert -limit thread 1 "$photos/${real[$i]}.jpg" -resize 6000x4000^ -gravity center -extent 6000x4000 \
    -seed $((i + 31)) -attenuate 0.6 +noise Gaussian -sampling-factor 2x2 -quality 92 "$f"
  ((i == 3)) && orientation=6
  exiftool -q -q -overwrite_original -Make=Bench -Model=Camera "-Orientation#=$orientation" \
    -DateTimeOriginal="2024:05:01 12:00:00" "$f"
}
for i in 0 1 2 3 4 5 6 7; do make_real $i & done
wait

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
# The same settings written as PNG and as WebP at quality 75.
for format in Png WebP; do
  sed -n '/^\[Bench\]/,$p' "$work/profiles.ini" |
    sed -e "s/^\[Bench\]/[Bench$format]/" -e "s/^Format=.*/Format=FM_$format/" -e 's/^Quality=.*/Quality=75/' \
      >>"$work/profiles.more"
done
cat "$work/profiles.more" >>"$work/profiles.ini"

# timed NAME CMD...: runs the command once and appends "NAME wall user sys minflt nvcsw nivcsw"
# (seconds; the counts of the command and its children) to the results.
timed() {
  local name=$1
  shift
  /usr/bin/time -f "$name %e %U %S %R %w %c" -a -o "$work/results" "$@" >/dev/null 2>&1
}

# ours NAME CPUS FOLDER [DRIVER] [TASKS]: one run of our driver over a folder (8 tasks), with
# the profile $PROFILE (default Bench, the JPEG outputs).
ours() {
  local out=$work/out/$1
  rm -rf "$out"
  mkdir -p "$out"
  timed "$1" taskset -c "$2" "${4:-$driver}" --profiles "$work/profiles.ini" --profile "${PROFILE:-Bench}" \
    --threads "${5:-8}" --dest "$out" "$work/$3"
}
# vips NAME CPUS FOLDER [OUTPUT]: vipsthumbnail as 8 processes, the files dealt out among them,
# writing OUTPUT (default "jpg[Q=85]").
vips_batch() {
  mkdir -p "$work/out/$1"
  ls "$work/$3"/*.jpg | xargs -P 8 -n $(($(ls "$work/$3" | wc -l) / 8)) \
    env VIPS_CONCURRENCY=1 vipsthumbnail --size 1920x1920 -o "$work/out/$1/%s.$4"
}
vips() {
  rm -rf "$work/out/$1"
  timed "$1" taskset -c "$2" bash -c "$(declare -f vips_batch); work='$work'; vips_batch $1 $2 $3 '${4:-jpg[Q=85]}'"
}
magick_batch() {
  mkdir -p "$work/out/magick"
  for f in "$work"/in8/*.jpg; do
    MAGICK_THREAD_LIMIT=1 convert "$f" -auto-orient -filter Lanczos -resize 1920x1920 -quality 85 \
      "$work/out/magick/$(basename "$f")" &
  done
  wait
}

all=0-$(($(nproc) - 1))
load_before=$(uptime)
for ((r = 0; r < runs; r++)); do
  ours ours8 "$all" in8
  ours ours8again "$all" in8
  vips vips8 "$all" in8
  ours ours8_2 0,1 in8
  vips vips8_2 0,1 in8
  ours ours32 "$all" in32
  vips vips32 "$all" in32
  [[ -z $before ]] || ours before8 "$all" in8 "$before"
  ours ours1 "$all" in8 "$driver" 1
  mkdir -p "$work/out/vips1"
  timed vips1 env VIPS_CONCURRENCY=1 vipsthumbnail --size 1920x1920 -o "$work/out/vips1/%s.jpg[Q=85]" "$work"/in8/*.jpg
  timed magick8 bash -c "$(declare -f magick_batch); work='$work'; magick_batch"
  PROFILE=BenchPng ours png8 "$all" in8
  vips vipspng8 "$all" in8 png
  PROFILE=BenchWebP ours webp8 "$all" in8
  vips vipswebp8 "$all" in8 "webp[Q=75]"
  PROFILE=BenchPng ours plainpng8 "$all" plain8
  vips vipsplainpng8 "$all" plain8 png
  PROFILE=BenchWebP ours plainwebp8 "$all" plain8
  vips vipsplainwebp8 "$all" plain8 "webp[Q=75]"
  ours real8 "$all" real8
  vips vipsreal8 "$all" real8
  ours real8_2 0,1 real8
  vips vipsreal8_2 0,1 real8
  PROFILE=BenchWebP ours realwebp8 "$all" real8
  vips vipsrealwebp8 "$all" real8 "webp[Q=75]"
  [[ -z $before ]] || PROFILE=BenchPng ours beforepng8 "$all" in8 "$before"
done
load_after=$(uptime)

# median NAME FIELD: the median of one field (2 wall, 3 user, 4 sys, 5 faults, 6 and 7 switches).
median() {
  awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$work/results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# The median over the runs of sys / user of one name.
sys_share() {
  awk -v n="$1" '$1 == n && $3 > 0 { print $4 / $3 }' "$work/results" | sort -g |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

n=$(ls "$work/out/ours8" | wc -l)
((n == 8)) || { echo "our 8-file run wrote $n of 8 outputs" >&2; exit 1; }
n=$(ls "$work/out/ours32" | wc -l)
((n == 32)) || { echo "our 32-file run wrote $n of 32 outputs" >&2; exit 1; }
for name in png8 webp8 vipspng8 vipswebp8 plainpng8 plainwebp8 vipsplainpng8 vipsplainwebp8 real8 vipsreal8 \
  realwebp8 vipsrealwebp8; do
  n=$(ls "$work/out/$name" | wc -l)
  ((n == 8)) || { echo "the $name run wrote $n of 8 outputs" >&2; exit 1; }
done
# cpu NAME: the median over the runs of user + system time.
cpu() {
  awk -v n="$1" '$1 == n { print $3 + $4 }' "$work/results" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# bytes NAME: the total size of one run's outputs.
bytes() { cat "$work/out/$1"/* | wc -c; }

echo "JPEGs of 6000x4000 fitted into 1920x1920, Lanczos 3, quality 85, Exif kept; medians of $runs runs"
echo "  load before: ${load_before#*load}"
echo "  load after:  ${load_after#*load}"
printf "  %-34s %8s %8s %8s %9s %9s\n" "" "wall s" "user s" "sys s" "faults" "switches"
for name in ours8 ours8again vips8 ours8_2 vips8_2 ours32 vips32 ours1 vips1 magick8 png8 vipspng8 webp8 vipswebp8 \
  plainpng8 vipsplainpng8 plainwebp8 vipsplainwebp8 real8 vipsreal8 real8_2 vipsreal8_2 realwebp8 vipsrealwebp8 \
  ${before:+before8 beforepng8}; do
  case $name in
    ours8) label="ours, 8 files, 8 tasks" ;;
    ours8again) label="  the same right after it" ;;
    vips8) label="vipsthumbnail, 8 files, 8 procs" ;;
    ours8_2) label="ours, 8 files, 8 tasks, 2 cores" ;;
    vips8_2) label="vipsthumbnail, 8 files, 2 cores" ;;
    ours32) label="ours, 32 files, 8 tasks" ;;
    vips32) label="vipsthumbnail, 32 files, 8 procs" ;;
    ours1) label="ours, 8 files, 1 task" ;;
    vips1) label="vipsthumbnail, 8 files, 1 proc" ;;
    magick8) label="ImageMagick, 8 files, 8 procs" ;;
    before8) label="BEFORE build, 8 files, 8 tasks" ;;
    beforepng8) label="BEFORE build, 8 files to PNG" ;;
    png8) label="ours, 8 files to PNG, 8 tasks" ;;
    vipspng8) label="vipsthumbnail, 8 files to PNG" ;;
    webp8) label="ours, 8 files to WebP, 8 tasks" ;;
    vipswebp8) label="vipsthumbnail, 8 files to WebP" ;;
    plainpng8) label="ours, the same without ICC, PNG" ;;
    vipsplainpng8) label="vipsthumbnail, without ICC, PNG" ;;
    plainwebp8) label="ours, the same without ICC, WebP" ;;
    vipsplainwebp8) label="vipsthumbnail, without ICC, WebP" ;;
    real8) label="ours, 8 real photos, 8 tasks" ;;
    vipsreal8) label="vipsthumbnail, 8 real photos" ;;
    real8_2) label="ours, 8 real photos, 2 cores" ;;
    vipsreal8_2) label="vipsthumbnail, real photos, 2 cores" ;;
    realwebp8) label="ours, 8 real photos to WebP" ;;
    vipsrealwebp8) label="vipsthumbnail, real photos, WebP" ;;
  esac
  printf "  %-34s %8s %8s %8s %9s %9s\n" "$label" "$(median $name 2)" "$(median $name 3)" "$(median $name 4)" \
    "$(median $name 5)" "$(awk -v a="$(median $name 6)" -v b="$(median $name 7)" 'BEGIN { print a + b }')"
done
awk -v o8="$(median ours8 2)" -v v8="$(median vips8 2)" -v o2="$(median ours8_2 2)" -v v2="$(median vips8_2 2)" \
  -v o32="$(median ours32 2)" -v v32="$(median vips32 2)" -v s="$(sys_share ours8)" -v s2="$(sys_share ours8again)" \
  -v o1="$(median ours1 2)" -v v1="$(median vips1 2)" -v m8="$(median magick8 2)" \
  -v c8="$(cpu ours8)" -v cv8="$(cpu vips8)" 'BEGIN {
  printf "  ours / vipsthumbnail, 8 files:          %.2f (target at most 0.45)\n", o8 / v8
  printf "  ours / vipsthumbnail, 8 files, 2 cores: %.2f (target at most 0.45)\n", o2 / v2
  printf "  our processor time / theirs, 8 files:   %.2f (user + system, target at most 0.5)\n", c8 / cv8
  printf "  ours / vipsthumbnail, 32 files:         %.2f (target at most 0.85)\n", o32 / v32
  printf "  our system time / user time, 8 files:   %.2f (target at most 0.15)\n", s
  printf "    the same right after a run of ours:    %.2f (pages still the guest'"'"'s)\n", s2
  printf "  ours 1 task / vipsthumbnail 1 proc:      %.2f (target at most 1)\n", o1 / v1
  printf "  ImageMagick 8 procs / ours 8 tasks:      %.2f (target at least 3)\n", m8 / o8
}'
awk -v o="$(median real8 2)" -v v="$(median vipsreal8 2)" -v o2="$(median real8_2 2)" -v v2="$(median vipsreal8_2 2)" 'BEGIN {
  printf "  real photos, ours / vipsthumbnail, 8 files:          %.2f (target at most 0.45)\n", o / v
  printf "  real photos, ours / vipsthumbnail, 8 files, 2 cores: %.2f (target at most 0.45)\n", o2 / v2
}'
echo "  the 8 files as PNG and as WebP (quality 75), ours on 8 tasks / vipsthumbnail as 8 processes"
echo "  (with ICC: our decode applies the profile, vipsthumbnail attaches it to its output):"
printf "    %-13s %7s %7s %6s %8s %8s %11s %11s %6s\n" "" "ours s" "vips s" "ratio" "ours cpu" "vips cpu" \
  "ours bytes" "vips bytes" "ratio"
for kind in png webp plainpng plainwebp realwebp; do
  case $kind in
    *png) target="targets: time 1.0, size 1.05" ;;
    realwebp) target="targets: time 1.0, size 1.05" ;;
    *webp) target="targets: time 1.0, size 1.10" ;;
  esac
  awk -v k="$kind" -v o="$(median ${kind}8 2)" -v v="$(median vips${kind}8 2)" -v co="$(cpu ${kind}8)" \
    -v cv="$(cpu vips${kind}8)" -v bo="$(bytes ${kind}8)" -v bv="$(bytes vips${kind}8)" -v t="$target" \
    'BEGIN { if (sub(/^plain/, "", k)) k = k ", no ICC"; if (sub(/^real/, "", k)) k = k ", real"
             printf "    %-13s %7.2f %7.2f %6.2f %8.2f %8.2f %11d %11d %6.3f  (%s)\n", k, o, v, o / v, co, cv, bo, bv, bo / bv, t }'
done
echo "  checksums of our outputs (md5 of each file's md5, then per file):"
(cd "$work/out/ours8" && md5sum * | tee "$work/ours8.md5" | md5sum | sed 's/^/    all 8: /')
sed 's/^/    /' "$work/ours8.md5"
(cd "$work/out/ours32" && md5sum * | md5sum | sed 's/^/    all 32: /')
# pixels NAME: per output the md5 of its pixels as ImageMagick decodes them (8-bit RGBA).
pixels() {
  for f in "$work/out/$1"/*; do
    echo "$(convert "$f" -depth 8 rgba:- | md5sum | cut -d' ' -f1)  $(basename "$f")"
  done
}
pixels png8 >"$work/png8.pixels"
md5sum <"$work/png8.pixels" | sed 's/^/    decoded pixels of all 8 PNG: /'
sed 's/^/      /' "$work/png8.pixels"
(cd "$work/out/webp8" && md5sum * | md5sum | sed 's/^/    all 8 WebP: /')
(cd "$work/out/real8" && md5sum * | md5sum | sed 's/^/    all 8 real photos, JPEG: /')
if [[ -n $before ]]; then
  # JPEG outputs are compared byte for byte, PNG outputs by their decoded pixels (the
  # compression of their data may differ); WebP outputs depend on the encoder's effort.
  same=yes
  (cd "$work/out/before8" && md5sum * | cmp -s - "$work/ours8.md5") || same=
  pixels beforepng8 | cmp -s - "$work/png8.pixels" || same=
  if [[ -n $same ]]; then
    echo "  BEFORE build: the same JPEG bytes and the same PNG pixels in every output"
  else
    echo "  BEFORE build: outputs DIFFER"
    exit 1
  fi
fi
"$here/bench/tiff_write_vs_tiffcp.sh" "$build" "$runs"
