#!/usr/bin/env bash
# Marked-up texts of many tags: our parse alone (BM_MarkupParse) and our watermark at 20 pixels,
# measured and drawn on a 6000 x 4000 picture in a frame of the text's size
# (BM_MarkupWatermark20px), for 1,000, 8,000 and 64,000 bold runs "<b>wN</b> ", 200,000 line
# breaks "<br>", and 8,000 and 64,000 font runs "<font face=... size=...>wN</font> " (four faces
# and five sizes taking turns). Prints the medians of RUNS runs, the time per tag, and for the
# font runs the ratio to as many bold runs. Targets: 8,000 runs well under 1 s, the time per tag
# about the same at every size (a parse that copied the rest of the text at each tag took 1 s
# for 8,000 runs, 89 s a picture for the line breaks), and font runs within a few times bold
# ones (sizing each run's face anew and loading its glyphs' advances again took 2.7-3.9 s for
# 8,000 font runs).
#
# Peer: pango-view (pango1.0-tools) lays out and draws the same runs as Pango markup ("<b>",
# "<span face size>") at 72 dpi in a 6000-pixel-wide layout and writes a PNG; its time
# includes its start and the PNG's encoding. It runs at 1,000 and 8,000 tags only (64,000 bold
# runs take it about a minute a run); without pango-view the peer columns stay empty.
# ImageMagick reads no markup, and its -annotate takes a text from its command line, where one
# argument is held to 128 KB (64,000 runs are 440 KB), reading it from a file ("@") being
# forbidden by Debian's policy.
#   bench/markup_bench.sh [BUILD_DIR] [RUNS]   (default build/release, 5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/best_of.sh
source "$here/bench/best_of.sh"
bench_arguments "${1:-}" "${2:-}" 5

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Medians in microseconds.
median_of_bench "$bench" 'BM_Markup' "$work" > "$work/ours.txt"
ours() { awk -v name="$1/kind:$2/tags:$3" '$1 == name { print $2 }' "$work/ours.txt"; }

# The peer's markup for a kind and a count: the runs of text_render_bench.cpp's Markup.
pango_markup() {
  awk -v kind="$1" -v n="$2" 'BEGIN {
    split("DejaVu Sans,DejaVu Serif,Liberation Sans,Liberation Serif", faces, ",")
    split("14 17 20 23 26", sizes, " ")
    for (i = 0; i < n; i++)
      if (kind == 0) printf "<b>w%d</b> ", i
      else printf "<span face=\"%s\" size=\"%d\">w%d</span> ", faces[i % 4 + 1], sizes[i % 5 + 1] * 1024, i
  }'
}
# Milliseconds, empty without pango-view or beyond 8,000 tags.
peer() {
  command -v pango-view > /dev/null && (( $2 <= 8000 )) || return 0
  pango_markup "$1" "$2" > "$work/markup.txt"
  median_of pango-view --no-display -q --markup --dpi=72 --font="DejaVu Sans 20px" --width=6000 --wrap=word \
    -o "$work/peer.png" "$work/markup.txt"
}

echo "Marked-up texts, medians of $runs runs ($(uptime | sed 's/.*load average/load average/'))"
printf "  %-17s %10s %13s %13s %17s %11s %13s %12s\n" "text" "parse ms" "parse us/tag" "watermark ms" \
  "watermark us/tag" "x bold runs" "pango-view ms" "ours/pango"
for case in "0 1000" "0 8000" "0 64000" "1 200000" "2 8000" "2 64000"; do
  read -r kind tags <<< "$case"
  case $kind in
    0) label="$tags bold runs" ;;
    1) label="$tags line breaks" ;;
    *) label="$tags font runs" ;;
  esac
  mark=$(ours BM_MarkupWatermark20px "$kind" "$tags")
  bold=$([[ $kind == 2 ]] && ours BM_MarkupWatermark20px 0 "$tags" || true)
  theirs=$([[ $kind == 1 ]] || peer "$kind" "$tags")
  awk -v l="$label" -v n="$tags" -v p="$(ours BM_MarkupParse "$kind" "$tags")" -v m="$mark" -v b="$bold" \
    -v t="$theirs" 'BEGIN {
      printf "  %-17s %10.2f %13.3f %13.1f %17.2f %11s %13s %12s\n", l, p / 1000, p / n, m / 1000, m / n,
        b == "" ? "" : sprintf("%.2f", m / b), t == "" ? "" : t, t == "" ? "" : sprintf("%.2f", m / 1000 / t)
    }'
done
