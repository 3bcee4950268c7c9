// Where a line of text may end: the Unicode line-breaking opportunities (CJK breaks between
// ideographs, Thai between words), and after every break character of the renderer's split set;
// and the visual order of the pieces of a line's runs by the bidirectional algorithm.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

namespace stt {

// One flag per position 0..size: true at e when a line may end after the first e characters
// (0 and size never are).
std::vector<uint8_t> LineBreakOpportunities(std::u32string_view text, const std::bitset<256>& splitCharset);

// One flag per position 0..size: true at e when e begins a user-perceived character (a base
// with its marks, an Indic cluster); 0 and size always are.
std::vector<uint8_t> CharacterBoundaries(std::u32string_view text);

// A stretch of one of a line's runs at one embedding level.
struct TVisualPiece {
  size_t Run = 0;
  size_t Start = 0, End = 0;  // characters of the run
  bool RightToLeft = false;  // the level is odd
  bool operator==(const TVisualPiece&) const = default;
};

// The pieces of a line's runs (given in logical order) in the order they are shown from left
// to right, by the bidirectional algorithm over the line as one text with the paragraph
// direction given. Empty when the line needs no reordering.
std::vector<TVisualPiece> VisualPieces(const std::vector<std::u32string_view>& runs, bool rightToLeft);

// The pieces of each line of a paragraph (its lines' runs in logical order) in the order they
// are shown: the levels are resolved over the paragraph as one text, its direction that of its
// first strong character (left to right without one), then each line is reordered on its own,
// its trailing blanks at the paragraph's level. Empty for a line that needs no reordering.
std::vector<std::vector<TVisualPiece>> ParagraphVisualPieces(
    const std::vector<std::vector<std::u32string_view>>& lines);

}  // namespace stt
