#!/usr/bin/env bash
# Marked-up texts of many tags: our parse alone (BM_MarkupParse) and our watermark at 20 pixels,
# measured and drawn on a 6000 x 4000 picture in a frame of the text's size
# (BM_MarkupWatermark20px), for 1,000, 8,000 and 64,000 bold runs "<b>wN</b> " and 200,000 line
# breaks "<br>". Prints the medians of RUNS runs and the time per tag. Target: 8,000 runs well
# under 1 s, and the time per tag about the same at every size (a parse that copied the rest of
# the text at each tag took 1 s for 8,000 runs, 89 s a picture for the line breaks).
#
# No peer: ImageMagick reads no markup, and its -annotate takes a text from its command line,
# where one argument is held to 128 KB (64,000 runs are 440 KB), reading it from a file ("@")
# being forbidden by Debian's policy.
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

echo "Marked-up texts, medians of $runs runs ($(uptime | sed 's/.*load average/load average/'))"
printf "  %-20s %12s %14s %16s %18s\n" "text" "parse ms" "parse us/tag" "watermark ms" "watermark us/tag"
for case in "0 1000" "0 8000" "0 64000" "1 200000"; do
  read -r kind tags <<< "$case"
  label=$([[ $kind == 0 ]] && echo "$tags bold runs" || echo "$tags line breaks")
  awk -v l="$label" -v n="$tags" -v p="$(ours BM_MarkupParse "$kind" "$tags")" \
    -v m="$(ours BM_MarkupWatermark20px "$kind" "$tags")" \
    'BEGIN { printf "  %-20s %12.2f %14.3f %16.1f %18.2f\n", l, p / 1000, p / n, m / 1000, m / n }'
done
