// The one set of decode limits: every raster allocation and every decoder
// checks sizes that come from a file against these before allocating.
#pragma once

#include <atomic>
#include <cstdint>

namespace raster {

struct TPxDecodeLimits {
  int64_t MaxSide = 65535;                  // largest width or height in pixels
  int64_t MaxPixels = int64_t(1) << 30;     // width x height
  int64_t MaxBlobSize = int64_t(1) << 30;   // one metadata block, profile or compressed chunk
  int64_t MaxFrames = 65535;                // frames or pages one decoder hands over
};

// Process-wide limits; set once at start-up (tests may lower them).
TPxDecodeLimits PxDecodeLimits();
void SetPxDecodeLimits(const TPxDecodeLimits& limits);

// True when a width x height image lies inside the limits (both at least 1).
bool PxWithinDecodeLimits(int64_t width, int64_t height);
// True when a blob of this many bytes may be allocated.
bool PxBlobWithinLimits(int64_t bytes);
// True when a decoder may hand over this many frames (at least 1).
bool PxFrameCountWithinLimits(int64_t count);

}  // namespace raster
