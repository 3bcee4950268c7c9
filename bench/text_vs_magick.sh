#!/usr/bin/env bash
# Long texts set at 20 pixels: our text renderer (BM_LongTextWrapped20px, measured and drawn, in
# the GDI and the GDI+ path) against ImageMagick drawing the same texts in DejaVu Sans on one
# thread. Texts: 40,000 characters (10,000 of words and a 30,000-letter word) and 100,000
# characters of words, the benchmark's own (the generator below is the same). Prints the median
# of RUNS runs of each and the ratios ours / ImageMagick. Targets for ours: at most 3 s for the
# first text, at most 2 s for the second.
#
# ImageMagick's caption: cannot serve as the peer: it sets a text on one line before wrapping it,
# so a text beyond a few hundred characters passes Debian's 16K-pixel width limit, and with the
# limit raised it takes 2.5 s for 1,000 characters and 13 s for 4,000 (it grows faster than the
# text). The peer therefore gets the text wrapped beforehand (fold -s -w 80: our renderer also
# breaks at 80 characters, the style's character count, before it wraps to the pixel width) and
# draws it with -annotate onto a canvas of the text's size, under a policy that allows pictures
# that tall; its time covers reading the font, drawing and no encoding (null:).
#   bench/text_vs_magick.sh [BUILD_DIR] [RUNS]   (default build/release, 5)
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/best_of.sh
source "$here/bench/best_of.sh"
bench_arguments "${1:-}" "${2:-}" 5
magick=/usr/bin/convert
[[ -x $magick ]] || { echo "no $magick: install imagemagick" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The benchmark's words: two to nine letters and a blank, from its 32-bit linear congruential
# generator (the multiplication split so that awk's doubles stay exact).
words() {
  awk -v n="$1" 'function next_seed(s) { return ((s * 16838) % 65536 * 65536 + s * 20077 + 12345) % 4294967296 }
    BEGIN { seed = 12345; len = 0
      while (len < n) {
        seed = next_seed(seed); letters = 2 + int(seed / 65536) % 8
        for (i = 0; i < letters && len < n; ++i) { printf "%c", 97 + int(seed / (2 ^ (i % 16))) % 26; ++len }
        if (len < n) { printf " "; ++len }
      } }'
}
{ words 10000; head -c 30000 /dev/zero | tr '\0' w; } > "$work/long-word.txt"
words 100000 > "$work/words.txt"

cat > "$work/policy.xml" <<'EOF'
<policymap>
  <policy domain="resource" name="width" value="1MP"/>
  <policy domain="resource" name="height" value="1MP"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="memory" value="4GiB"/>
  <policy domain="resource" name="disk" value="8GiB"/>
</policymap>
EOF


# Median milliseconds of ImageMagick on a text file.
magick_ms() {
  fold -s -w 80 "$1" > "$work/folded.txt"
  local lines
  lines=$(wc -l < "$work/folded.txt")
  median_of env MAGICK_CONFIGURE_PATH="$work" MAGICK_THREAD_LIMIT=1 "$magick" -size "1200x$(((lines + 2) * 24))" \
    xc:none -font DejaVu-Sans -pointsize 20 -fill white -annotate +0+20 "$(cat "$work/folded.txt")" null:
}

# Our medians (ms) by text (0: long word, 1: words) and path (1: GDI, 0: GDI+).
median_of_bench "$bench" 'BM_LongTextWrapped20px/text:[01]/draw:1/' "$work" > "$work/ours.txt"
ours() { awk -v name="BM_LongTextWrapped20px/text:$1/draw:1/gdi:$2" '$1 == name { print $2 }' "$work/ours.txt"; }

echo "Long texts at 20 px, medians of $runs runs ($(uptime | sed 's/.*load average/load average/'))"
for text in 0 1; do
  file=$([[ $text == 0 ]] && echo long-word.txt || echo words.txt)
  peer=$(magick_ms "$work/$file")
  if [[ $text == 0 ]]; then label="40,000 characters with a 30,000-letter word" target=3000
  else label="100,000 characters of words" target=2000; fi
  echo "  $label (target for ours: $target ms):"
  for gdi in 1 0; do
    mine=$(ours "$text" "$gdi")
    awk -v m="$mine" -v p="$peer" -v path="$([[ $gdi == 1 ]] && echo 'GDI path ' || echo 'GDI+ path')" \
      'BEGIN { printf "    ours, %s: %6d ms   ImageMagick -annotate: %6d ms   ours / ImageMagick: %.2f\n", path, m, p, m / p }'
  done
done
