// Where a line of text may end: the Unicode line-breaking opportunities (CJK breaks between
// ideographs, Thai between words), and after every break character of the renderer's split set;
// and the visual order of the runs of a line by the bidirectional algorithm.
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

// The order a line's runs (in logical order) are shown in from left to right: each run takes the
// embedding level of its first strong character in the line as a whole (the paragraph's level
// when it has none). Empty when the line needs no reordering.
std::vector<size_t> VisualRunOrder(const std::vector<std::u32string_view>& runs, bool rightToLeft);

}  // namespace stt
