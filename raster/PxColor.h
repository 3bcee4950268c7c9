// Window-system colour values ($00BBGGRR, system colours resolved to their
// RGB value) as the raster's blue-green-red pixels.
#pragma once

#include <cstdint>

#include "platform/SystemColors.h"
#include "raster/ImageProc.h"

namespace raster {

inline int32_t TColorToRGBValue(TColor color) {
  return platform::IsSystemColor(color) ? platform::SystemColorRGB(uint32_t(color) & 0xFFu) : color;
}

inline TRGB TColorToTRGB(TColor color) {
  const auto v = uint32_t(TColorToRGBValue(color));
  return {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

}  // namespace raster
