// Small decode limits for the fuzz harnesses, so that a hostile header cannot
// make a harness spend its time and memory on one huge picture; decoders of
// third-party libraries run in the harness's own process, where the fuzzer sees them.
#pragma once

#include <cstdint>

#include "platform/IsolatedRun.h"
#include "raster/core/PxLimits.h"

namespace fuzzsupport {

inline void SetDecodeLimits(int32_t maxSide, int64_t maxPixels, int64_t maxBlobSize) {
  raster::TPxDecodeLimits limits;
  limits.MaxSide = maxSide;
  limits.MaxPixels = maxPixels;
  limits.MaxBlobSize = maxBlobSize;
  raster::SetPxDecodeLimits(limits);
}

// The limits of the harnesses that call one codec directly, set on the first call.
inline void SetCodecLimitsOnce() {
  static const bool limited = [] {
    SetDecodeLimits(1024, int64_t(1) << 18, int64_t(1) << 20);
    return true;
  }();
  (void)limited;
}

inline void DecodeInProcess() { platform::SetDecoderIsolation(false); }

}  // namespace fuzzsupport
