// The renderer's font and its conversions.
#include "text/SttFont.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stt {

namespace {

// a x b / c rounded halves away from zero, as the window system's MulDiv.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  // The product is formed in long double because it could overflow 64 bits.
  const long double exact = static_cast<long double>(a) * b / c;
  return static_cast<int64_t>(std::clamp<long double>(std::round(exact), -9.0e18L, 9.0e18L));
}

}  // namespace

int64_t RoundHalfEven(double value) {
  if (std::isnan(value)) return 0;
  constexpr double kLimit = 9.0e18;
  if (value >= kLimit) return int64_t(kLimit);
  if (value <= -kLimit) return -int64_t(kLimit);
  const double whole = std::floor(value), rest = value - whole;
  int64_t result = static_cast<int64_t>(whole);
  // The floor is raised when the rest exceeds one half, or equals it and the floor is odd: 2.5
  // gives 2, and -2.5 goes from -3 to -2.
  if (rest > 0.5 || (rest == 0.5 && (result & 1) != 0)) ++result;
  return result;
}

void TFont::SetHeight(int64_t height) {
  fHeight = int32_t(std::clamp<int64_t>(height, -platform::kMaxFontPixels, platform::kMaxFontPixels));
}

int32_t TFont::Size() const { return int32_t(-MulDiv(fHeight, 72, PixelsPerInch > 0 ? PixelsPerInch : 96)); }

void TFont::SetSize(int64_t points) {
  points = std::clamp<int64_t>(points, -int64_t(1) << 31, int64_t(1) << 31);
  // The minus makes it a character height: 12 points at 96 pixels per inch give -16. A resolution
  // of zero or less counts as 96.
  SetHeight(-MulDiv(points, PixelsPerInch > 0 ? PixelsPerInch : 96, 72));
}

platform::TFontDesc ToFontDesc(const TFont& font, bool rightToLeft) {
  return {font.Name, font.Height(), font.Style, rightToLeft};
}

platform::TGdipFont ToGdipFont(const TFont& font, bool rightToLeft) {
  // A positive cell height yields a negative point size, hence the absolute value.
  return {font.Name, std::abs(double(font.Size())), font.Style, rightToLeft};
}

}  // namespace stt
