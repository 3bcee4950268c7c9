// Per-pixel conversions between 24-bit RGB and the three bytes of the pxCIELab
// pixel format (L scaled by 2.5, a and b as signed bytes; sRGB, D65 white).
#pragma once

#include <cstdint>

#include "raster/core/PxBitmap.h"

namespace raster {

// Writes the three pxCIELab bytes of colour to Dest.
void RGBToCIELab(uint8_t* Dest, TRGB Colour);
// The colour of three pxCIELab bytes.
void CIELabToRGB(TRGB& Dest, const uint8_t* Lab);

}  // namespace raster
