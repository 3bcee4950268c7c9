// Black-and-white threshold with a fixed level for the automatic thresholds;
// the average-colour and maximum-entropy levels replace it in this one function.
#include "raster/PxThresholdToBW.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/PxConvertRows.h"

namespace raster {

namespace {
constexpr int32_t kFixedThreshold = 128;
}

void ThresholdToBW(TPxBitmap& Source, TPxBitmap& Target, int32_t Threshold, const TPxProgressEvent& progress) {
  if (Source.IsEmpty() || Target.PixelFormat() != px1g || Target.Width() != Source.Width() ||
      Target.Height() != Source.Height())
    return;
  // The sign is tested before the cast, because -1 cast straight to unsigned would give 4294967295
  // as the level.
  const uint32_t level = uint32_t(Threshold < 0 ? kFixedThreshold : Threshold);
  const bool copy = Source.PixelFormat() == px1g;
  TPxRowContext context;
  context.Prepare(Source, Target);
  std::vector<TRGB> colours(size_t(Source.Width()));
  const int32_t width = Source.Width(), height = Source.Height();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = Source.GetScanline(y);
    if (!copy) PxRowToRGB24(Source.PixelFormat(), src, colours.data(), context);
    uint8_t* dst = Target.GetScanline(y);
    if (copy) {
      // The shorter row length bounds the copy, so neither row is overrun if their lengths differ.
      std::memcpy(dst, src, size_t(std::min(Source.RowLen(), Target.RowLen())));
    } else {
      // Clearing the row first makes black the default, so the loop below needs to set just the
      // white bits.
      std::memset(dst, 0, size_t(Target.RowLen()));
      for (int32_t x = 0; x < width; ++x) {
        const TRGB p = colours[size_t(x)];
        // The leftmost pixel takes the top bit: x = 10 lands in byte 1 with mask 0x80 >> 2 = 0x20.
        if (PxGrey(p.r, p.g, p.b, context.Weights) >= level) dst[x >> 3] = uint8_t(dst[x >> 3] | (0x80 >> (x & 7)));
      }
    }
    // The 0.5 forces floating-point division and keeps the result under 100: the last of 100 rows
    // reports 99.
    if (progress) progress(nullptr, int32_t((y + 1) * 100 / (height + 0.5)));
  }
  Source.ReleaseScanline();
  Target.ReleaseScanline();
}

}  // namespace raster
