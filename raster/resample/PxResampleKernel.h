// Internals of the kernel-filter resampler shared by its entry points: the
// dense contributor lists of one axis, the exact divisor and the two passes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "raster/resample/PxResample.h"

namespace raster::resample_detail {

// Truncating division of a weighted sum by the sum of its weights, clamped
// into 0..255. Small positive divisors use an exact multiply and shift.
struct TDivisor {
  explicit TDivisor(int32_t w = 256);
  uint8_t Divide(int32_t s) const {
    if (Fast) {
      s = s < 0 ? 0 : s > Limit ? Limit : s;
      return uint8_t((uint64_t(uint32_t(s)) * M) >> 32);
    }
    const int32_t q = s / W;
    return uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
  }
  void DivideRow(const int32_t* sums, int32_t n, uint8_t* out) const {
    if (W == 1) {
      for (int32_t x = 0; x < n; ++x) out[x] = uint8_t(sums[x] < 0 ? 0 : sums[x] > 255 ? 255 : sums[x]);
      return;
    }
    if (!Fast) {
      for (int32_t x = 0; x < n; ++x) out[x] = Divide(sums[x]);
      return;
    }
    for (int32_t x = 0; x < n; ++x) {
      int32_t s = sums[x];
      s = s < 0 ? 0 : s;
      s = s > Limit ? Limit : s;
      out[x] = uint8_t((uint64_t(uint32_t(s)) * M) >> 32);
    }
  }
  int32_t W;
  bool Fast = false;
  uint32_t M = 0;
  int32_t Limit = 0;
};

// The contributor lists of one axis: for each destination index the weights
// (in 1/256) of Taps consecutive source positions from First on; positions
// outside 0..Positions-1 stand for their mirrored pixels. A list whose
// weights sum to 0 divides by 256.
struct TKernelAxis {
  int32_t Positions = 0;  // source length
  int32_t Taps = 0;
  int32_t Low = 0, High = 0;  // lowest and highest position any list reads
  std::vector<int32_t> First;
  std::vector<int16_t> Weights;  // Taps per destination index
  std::vector<TDivisor> Total;
};

// The source index of position j: mirrored about the first pixel on the left,
// with the last pixel repeated on the right, then clamped into 0..n-1.
int32_t MirrorIndex(int64_t j, int32_t n);
// The lists for n source and m destination pixels with the corner-aligned scale.
TKernelAxis BuildKernelAxis(int32_t n, int32_t m, const TResampleFilterEntry& filter);

// Indexed: a byte an index, each looked up in a table of 256 entries of 3 bytes (B, G, R) or
// of 1 byte as the rows are read, so that no converted copy of the source is made. Mapped:
// px24RGB whose every byte is looked up in a table of 256 bytes as the rows are read.
enum class TKernelSource : uint8_t { Rgb24, Gray8, Bits1, Indexed, Mapped };
// The two passes: px24RGB to px24RGB, px8g to px8g, px1g to grey px24RGB, indices to
// px24RGB (a table of 768 bytes) or to px8g (a table of 256), or mapped px24RGB to px24RGB
// (a table of 256).
void KernelResample(TPxBaseBitmap& Source, TPxBaseBitmap& Target, TKernelSource kind,
                    const TResampleFilterEntry& filter, const TResampleProgress& OnProgress,
                    std::span<const uint8_t> table = {});

}  // namespace raster::resample_detail
