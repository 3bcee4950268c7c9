// Small decode limits for the fuzz harnesses, so that a hostile header cannot
// make a harness spend its time and memory on one huge picture.
#pragma once

#include <cstdint>

#include "raster/PxLimits.h"

namespace fuzzsupport {

inline void SetDecodeLimits(int32_t maxSide, int64_t maxPixels, int64_t maxBlobSize) {
  raster::TPxDecodeLimits limits;
  limits.MaxSide = maxSide;
  limits.MaxPixels = maxPixels;
  limits.MaxBlobSize = maxBlobSize;
  raster::SetPxDecodeLimits(limits);
}

}  // namespace fuzzsupport
