// Small helpers the editing and rotation operations share: fill values to
// whole numbers and colours, and the clipping of a rectangle copy.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "raster/core/PxBitmap.h"

namespace raster {

// Trunc(value) as a whole number; values beyond +-2^62 saturate, NaN gives 0.
inline int64_t PxTruncValue(double value) {
  constexpr double kLimit = 4611686018427387904.0;
  if (!(value == value)) return 0;
  return int64_t(std::trunc(std::clamp(value, -kLimit, kLimit)));
}

// The colour of a fill value: the low three bytes of Trunc(value) as $00BBGGRR
// (system colours, $FF000000 + index, are not resolved here).
TRGB PxFillColour(double value);

// One axis of a rectangle copy: start s in the source, d in the target and
// length n, cut to what lies inside both. False when nothing is left.
inline bool PxClipAxis(int64_t& s, int64_t& d, int64_t& n, int64_t srcLen, int64_t dstLen) {
  if (s < 0) d -= s, n += s, s = 0;
  if (d < 0) s -= d, n += d, d = 0;
  n = std::min({n, srcLen - s, dstLen - d});
  return n > 0;
}

}  // namespace raster
