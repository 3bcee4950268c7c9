// Automatic tone and colour enhancement: a local contrast equalisation worked
// out on a small copy of the picture and carried back through each pixel's neighbourhood.
#pragma once

#include <cstdint>

#include "raster/core/ImageProc.h"
#include "raster/core/PxBitmap.h"

namespace raster {

// The largest number of pixels of the analysed copy: the analysis visits every
// pair of its pixels.
inline constexpr int64_t kPxEnhanceMaxPixels = 14400;

// The reduction factor for a picture: Trunc(width / SubsampledSize), at least
// 1, raised until the copy has at most kPxEnhanceMaxPixels pixels.
int32_t PxEnhanceReduction(int32_t width, int32_t height, int32_t SubsampledSize);

// px24RGB (the frame converts other formats). The batch engine passes
// (60, 20, 25, 2). A channel that is the same everywhere is left unchanged.
bool AutoImageEnhance1(TImageProc& Proc, int32_t SubsampledSize, int32_t Slope, int32_t Cut, int32_t Neightbour);

}  // namespace raster
