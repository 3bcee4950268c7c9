// The nearest-neighbour stretch of rfNone: every target pixel is a copy of
// one source pixel, in any pixel format.
#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/resample/PxResample.h"
#include "raster/resample/PxResampleRows.h"

namespace raster {

using namespace resample_detail;

void PxBmpStretchEx(TPxBitmap& Source, TPxBitmap& Target, const TResampleProgress& OnProgress) {
  const int32_t srcW = Source.Width(), srcH = Source.Height(), dstW = Target.Width(), dstH = Target.Height();
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
  // Pixels are copied as raw bits or bytes without conversion, so the formats must match;
  // otherwise the target stays untouched.
  if (Source.PixelFormat() != Target.PixelFormat() || Source.BitCount() <= 0) return;
  if (Source.PixelFormat() == px8p) Source.CopyPaletteTo(Target);
  const double rx = double(srcW) / dstW;
  const double ry = double(srcH) / dstH;
  std::vector<int32_t> columns(static_cast<size_t>(dstW));
  // Truncation picks the source column: 10 pixels to 4 gives a ratio of 2.5 and columns 0, 2, 5
  // and 7. The minimum keeps a rounded product inside the row.
  for (int32_t k = 0; k < dstW; ++k) columns[size_t(k)] = std::min(int32_t(rx * k), srcW - 1);
  const bool bits = Source.BitCount() == 1;
  const size_t bytes = size_t(Source.BitCount() / 8);
  TChangedProgress progress(OnProgress);
  TResampleAccess access(Source, Target);
  TRowTable src(Source);
  TRowTable dst(Target);
  std::vector<uint8_t> out(static_cast<size_t>(Target.RowLen()));
  for (int32_t j = 0; j < dstH; ++j) {
    const uint8_t* from = src.Row(std::min(int32_t(ry * j), srcH - 1));
    if (bits) {
      // The loop below only sets bits, so without this the set bits of the previous row would
      // remain.
      std::fill(out.begin(), out.end(), 0);
      for (int32_t k = 0; k < dstW; ++k) {
        const int32_t x = columns[size_t(k)];
        if (from[x >> 3] & (0x80 >> (x & 7))) out[size_t(k >> 3)] |= uint8_t(0x80 >> (k & 7));
      }
    } else {
      for (int32_t k = 0; k < dstW; ++k)
        std::memcpy(out.data() + size_t(k) * bytes, from + size_t(columns[size_t(k)]) * bytes, bytes);
    }
    // The row is finished in the buffer first, then copied whole, including any bytes past the
    // last pixel.
    std::memcpy(dst.Row(j), out.data(), out.size());
    // The added 0.5 keeps the value below 100: four rows report 0, 22, 44 and 66.
    progress.Report(int32_t(100 / (dstH + 0.5) * j));
  }
}

}  // namespace raster
