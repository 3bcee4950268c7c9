// Filling a 24-bit raster from rows of red, green, blue samples, as the
// system decoders, camera raw, plug-ins and the metafile renderer deliver them.
#pragma once

#include <cstdint>
#include <functional>

#include "raster/core/PxBitmap.h"

namespace imageio {

// The source row Y (from the top): Width pixels of PixelStride bytes, red,
// green and blue first.
using TPxRGBRowSource = std::function<const uint8_t*(int32_t Y)>;

// Allocates Bitmap as Width x Height px24RGB (its alpha plane dropped) and
// copies the rows in, turning red, green, blue into the raster's blue, green,
// red. False, with the raster empty, when it cannot be allocated.
bool PxRGBRowsToBitmap(raster::TPxBitmap& Bitmap, int32_t Width, int32_t Height, int32_t PixelStride,
                       const TPxRGBRowSource& RowAt);

}  // namespace imageio
