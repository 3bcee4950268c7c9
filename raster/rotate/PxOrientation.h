// Turning a raster upright by its TIFF and Exif orientation code: mirrors and
// exact quarter turns of every pixel format, the alpha plane with the picture.
#pragma once

#include <cstdint>

#include "raster/core/PxBitmap.h"

namespace raster {

// Orientation codes 2 to 8 (2 mirror left-right, 3 half turn, 4 mirror
// top-bottom, 5 transpose, 6 quarter turn clockwise, 7 transverse, 8 quarter
// turn counter-clockwise); 1 and any other value leave the raster unchanged.
// The caller resets its orientation field to 1 where the image is then stored upright.
void ApplyOrientation(TPxBitmap& Bitmap, int32_t Orientation);

}  // namespace raster
