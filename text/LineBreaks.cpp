// Line-break and character boundaries from ICU's break iterators, over whole code points, and
// the order of a line's runs from ICU's bidirectional algorithm.
#include "text/LineBreaks.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <string>

namespace stt {

namespace {

struct TBidiFree {
  void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};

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
  std::unique_ptr<UBreakIterator, TBreakFree> iterator(
      ubrk_open(kind, "", units.data(), int32_t(units.size()), &error));
  if (!iterator || U_FAILURE(error)) return flags;
  for (int32_t at = ubrk_first(iterator.get()); at != UBRK_DONE; at = ubrk_next(iterator.get()))
    if (at >= 0 && size_t(at) < toText.size()) flags[toText[size_t(at)]] = 1;
  return flags;
}

}  // namespace

std::vector<uint8_t> LineBreakOpportunities(std::u32string_view text, const std::bitset<256>& splitCharset) {
  std::vector<uint8_t> breaks = Boundaries(text, UBRK_LINE);
  // The split set's characters end a line wherever they stand (a comma between digits too).
  for (size_t e = 1; e < text.size(); ++e)
    if (text[e - 1] < 256 && splitCharset.test(size_t(text[e - 1]))) breaks[e] = 1;
  breaks.front() = 0;
  breaks.back() = 0;
  return breaks;
}

namespace {

// Runs of text as one UTF-16 text.
std::u16string Units(const std::vector<std::u32string_view>& runs) {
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
  return units;
}

bool AnyRightToLeft(const std::vector<std::u32string_view>& runs) {
  for (std::u32string_view run : runs)
    for (char32_t c : run)
      if (c >= 0x0590 && RightToLeftClass(u_charDirection(UChar32(Valid(c))))) return true;
  return false;
}

// The runs (one line's, in logical order) cut where their levels (one per UTF-16 unit) change,
// in the order they are shown from left to right.
std::vector<TVisualPiece> PiecesByLevel(const std::vector<std::u32string_view>& runs, const UBiDiLevel* levels) {
  std::vector<TVisualPiece> pieces;
  std::vector<UBiDiLevel> pieceLevels;
  size_t at = 0;
  for (size_t r = 0; r < runs.size(); ++r)
    for (size_t i = 0; i < runs[r].size(); ++i) {
      const UBiDiLevel level = levels[at];
      at += Valid(runs[r][i]) >= 0x10000 ? 2 : 1;
      if (i > 0 && pieceLevels.back() == level) {
        pieces.back().End = i + 1;
        continue;
      }
      pieces.push_back({r, i, i + 1, (level & 1) != 0});
      pieceLevels.push_back(level);
    }
  if (pieces.size() > size_t(INT32_MAX)) return {};
  std::vector<int32_t> map(pieces.size());
  ubidi_reorderVisual(pieceLevels.data(), int32_t(pieces.size()), map.data());
  std::vector<TVisualPiece> visual;
  visual.reserve(pieces.size());
  for (int32_t logical : map) visual.push_back(pieces[size_t(logical)]);
  return visual;
}

}  // namespace

std::vector<TVisualPiece> VisualPieces(const std::vector<std::u32string_view>& runs, bool rightToLeft) {
  if (!rightToLeft && !AnyRightToLeft(runs)) return {};
  const std::u16string units = Units(runs);
  if (units.empty() || units.size() > size_t(INT32_MAX)) return {};
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, TBidiFree> bidi(ubidi_openSized(int32_t(units.size()), 0, &error));
  if (!bidi || U_FAILURE(error)) return {};
  ubidi_setPara(bidi.get(), units.data(), int32_t(units.size()), rightToLeft ? 1 : 0, nullptr, &error);
  const UBiDiLevel* levels = U_SUCCESS(error) ? ubidi_getLevels(bidi.get(), &error) : nullptr;
  if (!levels || U_FAILURE(error)) return {};
  return PiecesByLevel(runs, levels);
}

std::vector<std::vector<TVisualPiece>> ParagraphVisualPieces(const std::vector<std::vector<std::u32string_view>>& lines) {
  std::vector<std::vector<TVisualPiece>> pieces(lines.size());
  std::vector<std::u32string_view> all;
  std::vector<int32_t> starts;  // each line's first UTF-16 unit, and the end
  for (const std::vector<std::u32string_view>& line : lines) all.insert(all.end(), line.begin(), line.end());
  // A paragraph of left-to-right letters, or none, shows as it is stored.
  if (!AnyRightToLeft(all)) return pieces;
  const std::u16string units = Units(all);
  if (units.empty() || units.size() > size_t(INT32_MAX)) return pieces;
  int32_t start = 0;
  for (const std::vector<std::u32string_view>& line : lines) {
    starts.push_back(start);
    start += int32_t(Units(line).size());
  }
  starts.push_back(start);
  UErrorCode error = U_ZERO_ERROR;
  std::unique_ptr<UBiDi, TBidiFree> paragraph(ubidi_openSized(int32_t(units.size()), 0, &error));
  std::unique_ptr<UBiDi, TBidiFree> line(ubidi_openSized(int32_t(units.size()), 0, &error));
  if (!paragraph || !line || U_FAILURE(error)) return pieces;
  // The paragraph's direction is its first strong character's (rules P2 and P3).
  ubidi_setPara(paragraph.get(), units.data(), int32_t(units.size()), UBIDI_DEFAULT_LTR, nullptr, &error);
  if (U_FAILURE(error)) return pieces;
  const bool rightToLeft = (ubidi_getParaLevel(paragraph.get()) & 1) != 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (starts[k] == starts[k + 1]) continue;
    // Levels of the line with its trailing blanks at the paragraph's level (rule L1).
    UErrorCode lineError = U_ZERO_ERROR;
    ubidi_setLine(paragraph.get(), starts[k], starts[k + 1], line.get(), &lineError);
    const UBiDiLevel* levels = U_SUCCESS(lineError) ? ubidi_getLevels(line.get(), &lineError) : nullptr;
    if (!levels || U_FAILURE(lineError)) {
      // A line the paragraph cannot give (a paragraph separator inside it) is ordered alone.
      pieces[k] = VisualPieces(lines[k], rightToLeft);
      continue;
    }
    const int32_t length = starts[k + 1] - starts[k];
    if (!rightToLeft && std::all_of(levels, levels + length, [](UBiDiLevel level) { return level == 0; })) continue;
    pieces[k] = PiecesByLevel(lines[k], levels);
  }
  return pieces;
}

std::vector<uint8_t> CharacterBoundaries(std::u32string_view text) {
  std::vector<uint8_t> boundaries = Boundaries(text, UBRK_CHARACTER);
  boundaries.front() = 1;
  boundaries.back() = 1;
  return boundaries;
}

}  // namespace stt
