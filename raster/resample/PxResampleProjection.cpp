// The projection methods: a 1-bit target pixel turns black (or white) when
// any source pixel of its window is black (or white), so that thin lines of
// that colour survive a reduction.
#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/resample/PxResample.h"
#include "raster/resample/PxResampleRows.h"

namespace raster {

using namespace resample_detail;

namespace {

// The source window [lo, hi] of every target index: index 0 reads source 0
// only, index k reads Trunc(ratio (k - 1)) to Trunc(ratio k).
void ProjectionWindows(double ratio, int32_t count, int32_t n, std::vector<int32_t>& lo, std::vector<int32_t>& hi) {
  lo.assign(size_t(count), 0);
  hi.assign(size_t(count), 0);
  for (int32_t k = 1; k < count; ++k) {
    lo[size_t(k)] = std::min(int32_t(ratio * (k - 1)), n - 1);
    hi[size_t(k)] = std::clamp(int32_t(ratio * k), lo[size_t(k)], n - 1);
  }
}

// 1 where a source pixel has the colour that mode keeps: black for mode 0
// (all channels below 128, or a clear bit), white for mode 1 (all above 128,
// or a set bit).
void MarkRow(const uint8_t* row, int32_t width, bool bits, int32_t mode, uint8_t* marks) {
  for (int32_t x = 0; x < width; ++x) {
    bool hit;
    if (bits) {
      const bool set = row[x >> 3] & (0x80 >> (x & 7));
      hit = mode == 0 ? !set : set;
    } else {
      const uint8_t* p = row + 3 * size_t(x);
      hit = mode == 0 ? (p[0] < 128 && p[1] < 128 && p[2] < 128) : (p[0] > 128 && p[1] > 128 && p[2] > 128);
    }
    marks[x] |= uint8_t(hit);
  }
}

void Project(TPxBaseBitmap& Source, TPxBaseBitmap& Target, int32_t Mode, bool bits,
             const TResampleProgress& OnProgress) {
  const int32_t srcW = Source.Width(), srcH = Source.Height(), dstW = Target.Width(), dstH = Target.Height();
  if (srcW <= 0 || srcH <= 0 || dstW <= 0 || dstH <= 0) return;
  if (!ReallocateAs(Target, px1g)) return;
  std::vector<int32_t> colLo, colHi, rowLo, rowHi;
  ProjectionWindows(double(srcW) / dstW, dstW, srcW, colLo, colHi);
  ProjectionWindows(double(srcH) / dstH, dstH, srcH, rowLo, rowHi);
  TResampleAccess access(Source, Target);
  TRowTable src(Source);
  TRowTable dst(Target);
  std::vector<uint8_t> marks(static_cast<size_t>(srcW));
  std::vector<int32_t> prefix(size_t(srcW) + 1);
  std::vector<uint8_t> out(static_cast<size_t>(Target.RowLen()));
  for (int32_t j = 0; j < dstH; ++j) {
    std::fill(marks.begin(), marks.end(), 0);
    for (int32_t y = rowLo[size_t(j)]; y <= rowHi[size_t(j)]; ++y) MarkRow(src.Row(y), srcW, bits, Mode, marks.data());
    for (int32_t x = 0; x < srcW; ++x) prefix[size_t(x) + 1] = prefix[size_t(x)] + marks[size_t(x)];
    std::fill(out.begin(), out.end(), Mode == 0 ? 0xFF : 0x00);
    for (int32_t k = 0; k < dstW; ++k) {
      if (prefix[size_t(colHi[size_t(k)]) + 1] == prefix[size_t(colLo[size_t(k)])]) continue;
      const auto bit = uint8_t(0x80 >> (k & 7));
      if (Mode == 0) out[size_t(k >> 3)] &= uint8_t(~bit);
      else out[size_t(k >> 3)] |= bit;
    }
    std::memcpy(dst.Row(j), out.data(), out.size());
    if (OnProgress) OnProgress(int32_t(100 / (dstH + 0.5) * j));
  }
}

}  // namespace

void ResampleProjection(TPxBaseBitmap& Source, TPxBaseBitmap& Target, int32_t Mode,
                        const TResampleProgress& OnProgress) {
  if (Source.PixelFormat() == px24RGB) Project(Source, Target, Mode, false, OnProgress);
}

void ResampleProjection1Bit(TPxBaseBitmap& Source, TPxBaseBitmap& Target, int32_t Mode,
                            const TResampleProgress& OnProgress) {
  if (Source.PixelFormat() == px1g) Project(Source, Target, Mode, true, OnProgress);
}

}  // namespace raster
