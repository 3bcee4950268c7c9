// SSA override blocks: "{\b1\fs30\an8}" and the other backslash codes, read locale-free
// (the decimal separator is the point) and held to safe ranges when applied.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "text/SrtBloc.h"
#include "text/TagNumbers.h"
#include "platform/Utf8.h"

namespace stt {

namespace {

// Leaving out the lowest int32 value keeps the range symmetric, so std::abs on a result of ToInt
// cannot overflow.
constexpr double kIntLimit = 2147483647.0;

// The ASCII characters of a text; anything else becomes a character no number contains.
std::string Narrow(std::u32string_view text) {
  std::string narrow;
  narrow.reserve(text.size());
  // Each code point gives exactly one byte, so positions in both texts agree: ReadCode tests
  // prefixes on the narrow text and cuts some arguments from the original.
  for (char32_t c : text) narrow.push_back(c < 0x80 ? char(c) : '\x7F');
  return narrow;
}

std::optional<double> RealNumber(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up, so "12px" is no number; the finite test turns away "inf" and
  // "nan", which from_chars accepts.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// Only digits, "-" and the rightmost "," or "." (read as the decimal point) are kept.
double LenientNumber(std::string_view text, double fallback) {
  // In "1,234.5" the rightmost separator is the point, so the comma is dropped and 1234.5 remains.
  // A minus in the middle, as in "12-3", fails in RealNumber and gives the fallback.
  const size_t separator = text.find_last_of(",.");
  std::string kept;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((text[i] >= '0' && text[i] <= '9') || text[i] == '-') kept.push_back(text[i]);
    else if (i == separator) kept.push_back('.');
  }
  return RealNumber(kept).value_or(fallback);
}

int32_t ToInt(double value) { return int32_t(RoundHalfEven(std::clamp(value, -kIntLimit, kIntLimit))); }

// Numpad alignment (\an) to the legacy code (\a).
constexpr int32_t kNumpadToLegacy[10] = {0, 1, 2, 3, 9, 10, 11, 5, 6, 7};

}  // namespace

// Codes 1 to 3 are the bottom row; 4 more gives the top row and 8 more the middle one. The gaps,
// such as 4 and 8, give no alignment.
std::optional<E_Subtitle_Align> SsaLegacyAlign(int32_t code) {
  switch (code) {
    case 1: return STTA_BOTTOM_LEFT;
    case 2: return STTA_BOTTOM_CENTER;
    case 3: return STTA_BOTTOM_RIGHT;
    case 5: return STTA_TOPLEFT;
    case 6: return STTA_TOPCENTER;
    case 7: return STTA_TOPRIGHT;
    case 9: return STTA_MIDDLE_LEFT;
    case 10: return STTA_MIDDLE_CENTER;
    case 11: return STTA_MIDDLE_RIGHT;
    default: return std::nullopt;
  }
}

TSsaTag::TSsaTag() : fClosing([](std::u32string_view text, size_t at) { return text[at] == U'}'; }) {}

bool TSsaTag::parse(std::u32string_view text, size_t i, size_t m) {
  if (i >= text.size() || text[i] != U'{') return false;
  const size_t k = i + 1 < m && text[i + 1] == U'/' ? i + 2 : i + 1;
  if (!MatchTag(text, k, m)) return false;
  // The whole braced text, a "/" after "{" included.
  FSize = fClosing.Next(text, k) - i + 1;
  return true;
}

bool TSsaTag::MatchTag(std::u32string_view text, size_t k, size_t m) {
  // Cleared before the closing brace is sought, so a failed match leaves no codes from an earlier
  // one.
  static_cast<TSsaCodes&>(*this) = TSsaCodes();
  FEndTag = false;
  const size_t close = fClosing.Next(text, std::min(k, text.size()));
  if (close == std::u32string_view::npos || close >= m) return false;
  // Counts the closing brace and one character before k: "{\b1}" has k = 1 and close = 4, hence 5.
  // After "{/" this would be one short, so parse sets the size again from i.
  FSize = close - k + 2;
  std::u32string_view block = text.substr(k, close - k);
  while (!block.empty() && block.front() <= U' ') block.remove_prefix(1);
  const size_t first = block.find(U'\\');
  // A block without a backslash still matches, so "{note}" is a tag that carries no codes.
  if (first == std::u32string_view::npos) return true;
  block.remove_prefix(first + 1);
  bool stop = false;
  while (!stop) {
    const size_t next = block.find(U'\\');
    ReadCode(block.substr(0, next), stop);
    if (next == std::u32string_view::npos) break;
    block.remove_prefix(next + 1);
  }
  return true;
}

// Sets the flag and value of one code; a repeated code overwrites the earlier one. Longer prefixes
// must be tested before the shorter ones they contain: "an" before "a", "fscx" and "fsp" before
// "fs".
void TSsaTag::ReadCode(std::u32string_view code, bool& stop) {
  const std::string text = Narrow(code);
  const std::string_view c = text;
  if (c.starts_with("pos(")) {
    // In "pos(10,20)" the comma is at 6 and the bracket at 9, which cuts out "10" and "20".
    const size_t comma = c.find(',', 4), close = c.find(')', comma == c.npos ? 4 : comma);
    const std::optional<double> x = comma == c.npos ? std::nullopt : RealNumber(c.substr(4, comma - 4));
    const std::optional<double> y =
        comma == c.npos || close == c.npos ? std::nullopt : RealNumber(c.substr(comma + 1, close - comma - 1));
    PosX = x.has_value();
    PosXValue = x ? ToInt(*x) : 0;
    PosY = y.has_value();
    PosYValue = y ? std::abs(ToInt(*y)) : 0;
    if (!y) PosX = false;
  } else if (c.size() == 2 && c[0] != 'a') {
    // A two-character code without a digit is skipped, and reading goes on. Of the digits only 1
    // switches a style on.
    if (c[1] < '0' || c[1] > '9') return;
    const bool on = c[1] == '1';
    switch (c[0]) {
      case 'b': Bold = true, BoldValue = on; break;
      case 'i': Italic = true, ItalicValue = on; break;
      case 's': Strikeout = true, StrikeoutValue = on; break;
      case 'u': Underline = true, UnderlineValue = on; break;
      default: break;
    }
  } else if (c.starts_with("an")) {
    const std::optional<int32_t> n = WholeNumber(code.substr(2));
    // The range test guards the table index below: \an8 becomes legacy code 6, top centre.
    Align = n && *n >= 1 && *n <= 9;
    AlignValue = Align ? kNumpadToLegacy[*n] : 0;
  } else if (c.starts_with("a")) {
    const std::optional<int32_t> n = WholeNumber(code.substr(1));
    Align = n.has_value();
    AlignValue = n.value_or(0);
  } else if (c.starts_with("fn")) {
    FontName = true;
    // Cut from the original text, because Narrow has replaced the characters outside ASCII.
    FontNameValue = platform::FromUtf32(code.substr(2));
  } else if (c.starts_with("frz") || c.starts_with("fr")) {
    Rotation = true;
    RotationValue = ToInt(LenientNumber(c.substr(c.starts_with("frz") ? 3 : 2), 0));
  } else if (c.starts_with("fscx") || c.starts_with("fscy")) {
    // An unreadable scale still counts as given, at 100 per cent.
    const int32_t value = ToInt(LenientNumber(c.substr(4), 100));
    (c[3] == 'x' ? ScaleX : ScaleY) = true;
    (c[3] == 'x' ? ScaleXValue : ScaleYValue) = value;
  } else if (c.starts_with("fsp")) {
    const std::optional<int32_t> n = WholeNumber(code.substr(3));
    Spacing = n.has_value();
    SpacingValue = n.value_or(0);
  } else if (c.starts_with("fs")) {
    const std::optional<int32_t> n = WholeNumber(code.substr(2));
    FontSize = n.has_value();
    FontSizeValue = n.value_or(0);
  } else if (!(c.starts_with("f") && c.size() >= 3)) {
    // An unknown code ends the reading of the block, but the codes already read stay. Unknown
    // codes of three or more characters that begin with "f" are passed over instead.
    stop = true;
  }
}

std::unique_ptr<TSrtTag> TSsaTag::Clone() const {
  auto clone = std::make_unique<TSsaTag>();
  // Copies just the code fields; the clone keeps the closing-brace search its own constructor
  // made.
  static_cast<TSsaCodes&>(*clone) = *this;
  clone->FSize = FSize;
  return clone;
}

// Changes only what the block named, so the other context values carry on from before. Position
// and alignment are not applied here.
void TSsaTag::Transform(TDrawContext& context) const {
  const auto style = [&context](bool present, bool on, int32_t bit) {
    if (present) context.Font.Style = on ? (context.Font.Style | bit) : (context.Font.Style & ~bit);
  };
  style(Bold, BoldValue, fsBold);
  style(Italic, ItalicValue, fsItalic);
  style(Underline, UnderlineValue, fsUnderline);
  style(Strikeout, StrikeoutValue, fsStrikeOut);
  // Held to the byte range before the cast, as 300 would otherwise wrap to 44.
  if (Spacing) context.Spacing = uint8_t(std::clamp(SpacingValue, 0, 255));
  if (FontName) context.Font.Name = FontNameValue;
  if (FontSize) context.Font.SetSize(std::clamp(FontSizeValue, 1, platform::kMaxFontPixels));
  if (Rotation) context.Rotation = RotationValue;
  if (ScaleX) context.ScaleX = std::clamp(ScaleXValue, 0, kMaxScalePercent);
  if (ScaleY) context.ScaleY = std::clamp(ScaleYValue, 0, kMaxScalePercent);
}

}  // namespace stt
