// Window-system colour values ($00BBGGRR, system colours resolved to their
// RGB value) as the raster's blue-green-red pixels.
#pragma once

#include <cstdint>

#include "platform/SystemColors.h"
#include "raster/core/ImageProc.h"

namespace raster {

inline int32_t TColorToRGBValue(TColor color) {
  return platform::IsSystemColor(color) ? platform::SystemColorRGB(uint32_t(color) & 0xFFu) : color;
}

inline TRGB TColorToTRGB(TColor color) {
  const auto v = uint32_t(TColorToRGBValue(color));
  return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// A 3-byte pixel of red, green and blue (stored blue, green, red).
inline void MakeRGB(uint8_t r, uint8_t g, uint8_t b, TRGB& pixel) { pixel = {b, g, r}; }

// A 32-bit value of four bytes, b0 the lowest.
constexpr uint32_t PackRGBA(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}

// The colour (system colours resolved) as blue, green, red and alpha from the lowest byte up.
inline uint32_t TColorToBGRA(TColor color, uint8_t alpha) {
  const TRGB c = TColorToTRGB(color);
  return PackRGBA(c.b, c.g, c.r, alpha);
}

// Bytes 0 and 2 exchanged; byte 3 stays.
constexpr uint32_t SwapRedBlue(uint32_t v) { return (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu); }

// Equal in the lowest three bytes.
constexpr bool SameRGB(uint32_t a, uint32_t b) { return ((a ^ b) & 0xFFFFFFu) == 0; }

}  // namespace raster
