// The renderer's font (a family, a pixel height, a colour and style bits, as a window font is)
// and its conversion to the font layer's GDI and GDI+ fonts; 32-bit ARGB colours.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/profiles/Colors.h"
#include "platform/FontLayer.h"

namespace stt {

// $AARRGGBB; the alpha byte is the opacity (255 opaque).
using TColor32 = uint32_t;

// Style bits, as the profile's font keeps them.
enum : int32_t { fsBold = platform::fsBold, fsItalic = platform::fsItalic, fsUnderline = platform::fsUnderline,
                 fsStrikeOut = platform::fsStrikeOut };

inline constexpr foundation::TColor kClWindowText = foundation::TColor(0xFF000008);

// Round to nearest, halves to the even neighbour, held to the 64-bit range (NaN gives 0).
int64_t RoundHalfEven(double value);

class TFont {
 public:
  std::string Name = "Arial";
  foundation::TColor Color = kClWindowText;
  int32_t Style = 0;
  int32_t PixelsPerInch = 96;

  // Negative: character height in pixels; positive: cell height; 0: the default. Held to
  // -kMaxFontPixels..kMaxFontPixels.
  int32_t Height() const { return fHeight; }
  void SetHeight(int64_t height);
  // Points: -Height x 72 / PixelsPerInch, rounded halves away from zero.
  int32_t Size() const;
  void SetSize(int64_t points);

  friend bool operator==(const TFont&, const TFont&) = default;

 private:
  int32_t fHeight = -16;
};

// The font layer's fonts for a renderer font.
platform::TFontDesc ToFontDesc(const TFont& font, bool rightToLeft = false);
platform::TGdipFont ToGdipFont(const TFont& font, bool rightToLeft = false);

}  // namespace stt
