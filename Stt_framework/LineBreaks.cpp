// Line-break and character boundaries from ICU's break iterators, over whole code points, and
// the order of a line's runs from ICU's bidirectional algorithm.
#include "Stt_framework/LineBreaks.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <memory>
#include <string>

namespace stt {

namespace {

// Finds where text may be cut and in which order its pieces are shown, by handing ICU a UTF-16
// copy and translating the answers back to code point positions. Boundaries serves both the line
// and the character query, which then set the two end flags themselves. VisualPieces works on a
// whole line, since the direction of one run depends on its neighbours. ICU failures are not
// reported: they yield cleared flags or an empty order.
struct TBidiFree {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

// Surrogates and values above 0x10FFFF become U+FFFD, one character for one, so positions still
// match the caller's text.
char32_t Valid(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) ? c : 0xFFFD; }

bool RightToLeftClass(UCharDirection d) {
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_RIGHT_TO_LEFT_EMBEDDING ||
         d == U_RIGHT_TO_LEFT_OVERRIDE || d == U_RIGHT_TO_LEFT_ISOLATE;
}

struct TBreakFree {
  void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// The boundaries ICU's iterator of a kind finds, as flags per character position.
std::vector<uint8_t> Boundaries(std::u32string_view text, UBreakIteratorType kind) {
  std::vector<uint8_t> flags(text.size() + 1, 0);
  if (text.empty()) return flags;
  std::u16string units;
  // A character above 0xFFFF takes two units, and both map to its index. For "a" and U+1F600 the
  // units are 0061 D83D DE00 and the map is 0, 1, 1, 2, so ICU's boundary at unit 3 becomes
  // position 2.
  std::vector<uint32_t> toText;  // per UTF-16 unit and one past the end: its character
  units.reserve(text.size());
  toText.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char32_t c = text[i];
    const char32_t v = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF) ? c : 0xFFFD;
    if (v >= 0x10000) {
      units.push_back(char16_t(0xD800 + ((v - 0x10000) >> 10)));
      units.push_back(char16_t(0xDC00 + ((v - 0x10000) & 0x3FF)));
      toText.push_back(uint32_t(i));
    } else {
      units.push_back(char16_t(v));
    }
    toText.push_back(uint32_t(i));
  }
  toText.push_back(uint32_t(text.size()));
  if (units.size() > size_t(INT32_MAX)) return flags;
  UErrorCode error = U_ZERO_ERROR;
  // The iterator reads units in place; being declared later, it is closed before units is
  // destroyed.
  std::unique_ptr<UBreakIterator, TBreakFree> iterator(
      ubrk_open(kind, "", units.data(), int32_t(units.size()), &error));
  if (!iterator || U_FAILURE(error)) return flags;
  for (int32_t at = ubrk_first(iterator.get()); at != UBRK_DONE; at = ubrk_next(iterator.get()))
    if (at >= 0 && size_t(at) < toText.size()) flags[toText[size_t(at)]] = 1;
  return flags;
}

}  // namespace

// If ICU fails, the split set alone still gives breaks. For empty text the single flag is both
// front and back, and stays 0.
std::vector<uint8_t> LineBreakOpportunities(std::u32string_view text, const std::bitset<256>& splitCharset) {
  std::vector<uint8_t> breaks = Boundaries(text, UBRK_LINE);
  // The split set's characters end a line wherever they stand (a comma between digits too).
  for (size_t e = 1; e < text.size(); ++e)
    if (text[e - 1] < 256 && splitCharset.test(size_t(text[e - 1]))) breaks[e] = 1;
  breaks.front() = 0;
  breaks.back() = 0;
  return breaks;
}

// An empty result means that the logical order stands: no right-to-left character in a
// left-to-right line, no text, or an ICU failure. Otherwise pieces come from left to right, each
// naming its run and a range of characters within it.
std::vector<TVisualPiece> VisualPieces(const std::vector<std::u32string_view>& runs, bool rightToLeft) {
  bool anyRtl = false;
  // No character below U+0590 has a right-to-left class, so plain Latin text skips the ICU lookup.
  for (std::u32string_view run : runs)
    for (char32_t c : run) anyRtl = anyRtl || (c >= 0x0590 && RightToLeftClass(u_charDirection(UChar32(Valid(c)))));
  if (!anyRtl && !rightToLeft) return {};
  // The line as one text in UTF-16.
  std::u16string units;
  for (std::u32string_view run : runs)
    for (char32_t c : run) {
      const char32_t v = Valid(c);
      if (v >= 0x10000) {
        units.push_back(char16_t(0xD800 + ((v - 0x10000) >> 10)));
        units.push_back(char16_t(0xDC00 + ((v - 0x10000) & 0x3FF)));
      } else {
        units.push_back(char16_t(v));
      }
    }
  if (units.empty() || units.size() > size_t(INT32_MAX)) return {};
  const UBiDiLevel paragraph = rightToLeft ? 1 : 0;
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, TBidiFree> bidi(ubidi_openSized(int32_t(units.size()), 0, &error));
  if (!bidi || U_FAILURE(error)) return {};
  ubidi_setPara(bidi.get(), units.data(), int32_t(units.size()), paragraph, nullptr, &error);
  const UBiDiLevel* levels = U_SUCCESS(error) ? ubidi_getLevels(bidi.get(), &error) : nullptr;
  if (!levels || U_FAILURE(error)) return {};
  // Each run cut where the level changes.
  std::vector<TVisualPiece> pieces;
  std::vector<UBiDiLevel> pieceLevels;
  size_t at = 0;
  for (size_t r = 0; r < runs.size(); ++r)
    for (size_t i = 0; i < runs[r].size(); ++i) {
      // Levels are per UTF-16 unit, so the index moves by two past a surrogate pair; runs count
      // whole characters.
      const UBiDiLevel level = levels[at];
      at += Valid(runs[r][i]) >= 0x10000 ? 2 : 1;
      // The test on i starts a new piece with each run even when the level goes on, so a piece
      // never spans two runs. Empty runs give no piece.
      if (i > 0 && pieceLevels.back() == level) {
        pieces.back().End = i + 1;
        continue;
      }
      // An odd level means right to left.
      pieces.push_back({r, i, i + 1, (level & 1) != 0});
      pieceLevels.push_back(level);
    }
  if (pieces.size() > size_t(INT32_MAX)) return {};
  std::vector<int32_t> map(pieces.size());
  // The map holds the logical index for each visual place: piece levels 0, 1, 2, 0 give the order
  // 0, 2, 1, 3.
  ubidi_reorderVisual(pieceLevels.data(), int32_t(pieces.size()), map.data());
  std::vector<TVisualPiece> visual;
  visual.reserve(pieces.size());
  for (int32_t logical : map) visual.push_back(pieces[size_t(logical)]);
  return visual;
}

// Both ends are set whatever ICU answers, so after a failure the whole text counts as one
// character.
std::vector<uint8_t> CharacterBoundaries(std::u32string_view text) {
  std::vector<uint8_t> boundaries = Boundaries(text, UBRK_CHARACTER);
  boundaries.front() = 1;
  boundaries.back() = 1;
  return boundaries;
}

}  // namespace stt
