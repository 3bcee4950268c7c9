// Exact quarter and half turns of any pixel format, and mirroring in place.
// Quarter turns gather bands of target rows while reading each source row once
// per band, so rows in a file are read in order and memory is walked in lines.
#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/PxAccessScope.h"
#include "raster/PxBits.h"
#include "raster/PxRotateParts.h"

namespace raster {
namespace {

// Bytes of target rows gathered per band: small enough to stay in the cache,
// large for rows in a file so that the source is read few times.
constexpr int64_t kBandBytesMemory = 256 << 10;
constexpr int64_t kBandBytesFile = 64 << 20;

inline bool GetBit(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, int64_t x) { row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7))); }

// Target row k of the band takes source column first + k * step; the source
// row's pixels go to column x of every band row.
template <int N>
void ScatterBytes(const uint8_t* src, int64_t first, int64_t step, uint8_t* band, int64_t rowLen, int32_t rows,
                  int64_t x) {
  uint8_t* out = band + x * N;
  const uint8_t* in = src + first * N;
  for (int32_t k = 0; k < rows; ++k, out += rowLen, in += step * N) std::memcpy(out, in, N);
}

void ScatterBits(const uint8_t* src, int64_t first, int64_t step, uint8_t* band, int64_t rowLen, int32_t rows,
                 int64_t x) {
  for (int32_t k = 0; k < rows; ++k)
    if (GetBit(src, first + k * step)) SetBit(band + k * rowLen, x);
}

using TScatter = void (*)(const uint8_t*, int64_t, int64_t, uint8_t*, int64_t, int32_t, int64_t);

TScatter ScatterFor(int32_t bits) {
  switch (bits) {
    case 1:
      return ScatterBits;
    case 8:
      return ScatterBytes<1>;
    case 16:
      return ScatterBytes<2>;
    case 24:
      return ScatterBytes<3>;
    case 32:
      return ScatterBytes<4>;
    case 48:
      return ScatterBytes<6>;
    default:
      return nullptr;
  }
}

bool TurnInto(TPxBitmap& src, TPxBitmap& dst, bool clockwise) {
  const TScatter scatter = ScatterFor(src.BitCount());
  if (src.IsEmpty() || !scatter) return false;
  const int32_t w = src.Width(), h = src.Height();
  if (!PxNewTargetLike(dst, src, h, w)) return false;
  const int64_t rowLen = dst.RowLen();
  const bool inFile = src.Location() == pxFile || dst.Location() == pxFile;
  const int64_t bandRows = std::clamp<int64_t>((inFile ? kBandBytesFile : kBandBytesMemory) / rowLen, 8, w);
  std::vector<uint8_t> band(size_t(bandRows * rowLen));
  TPxAccessScope readSource(src, TPxDataAccess::pxdRead), writeTarget(dst, TPxDataAccess::pxdWrite);
  for (int32_t y0 = 0; y0 < w; y0 += int32_t(bandRows)) {
    const int32_t rows = int32_t(std::min<int64_t>(bandRows, w - y0));
    std::fill_n(band.begin(), size_t(rows * rowLen), uint8_t(0));
    // Clockwise: target (x, y) = source (y, h - 1 - x); counter-clockwise: source (w - 1 - y, x).
    const int64_t first = clockwise ? y0 : w - 1 - y0, step = clockwise ? 1 : -1;
    for (int32_t r = 0; r < h; ++r)
      scatter(src.GetScanline(r), first, step, band.data(), rowLen, rows, clockwise ? h - 1 - r : r);
    for (int32_t k = 0; k < rows; ++k) std::memcpy(dst.GetScanline(y0 + k), band.data() + k * rowLen, size_t(rowLen));
  }
  src.ReleaseScanline();
  dst.ReleaseScanline();
  return true;
}

// Mirrors the first width bits of a row.
void MirrorBits(uint8_t* row, int32_t width) {
  const int64_t n = (int64_t(width) + 7) / 8;
  std::reverse(row, row + n);
  for (int64_t i = 0; i < n; ++i) row[i] = ReversedBits(row[i]);
  const int pad = int(n * 8 - width);
  if (pad == 0) return;
  for (int64_t i = 0; i < n; ++i) row[i] = uint8_t((row[i] << pad) | (i + 1 < n ? row[i + 1] >> (8 - pad) : 0));
}

void MirrorPixels(uint8_t* row, int32_t width, int32_t bytes) {
  for (int64_t i = 0, j = int64_t(width) - 1; i < j; ++i, --j)
    std::swap_ranges(row + i * bytes, row + (i + 1) * bytes, row + j * bytes);
}

}  // namespace

bool PxNewTargetLike(TPxBitmap& target, TPxBitmap& model, int32_t width, int32_t height) {
  target.FreeImage(true);
  target.SetMinFileSize(model.MinFileSize());
  target.SetOrigin(model.Origin());
  target.SetBitAlignment(model.BitAlignment());
  if (!target.Allocate(std::max(width, 1), std::max(height, 1), model.PixelFormat())) return false;
  if (model.PaletteLength() > 0) model.CopyPaletteTo(target);
  return true;
}

bool RotateClockwise90(TPxBitmap& Source, TPxBitmap& Target) { return TurnInto(Source, Target, true); }
bool RotateCounterClockwise90(TPxBitmap& Source, TPxBitmap& Target) { return TurnInto(Source, Target, false); }

bool PxTurnQuarters(TPxBitmap& b, int32_t quarters) {
  if (b.IsEmpty()) return false;
  const int32_t turns = ((quarters % 4) + 4) % 4;
  switch (turns) {
    case 0:
      return true;
    case 2:
      PxFlipPixels(b, 1);
      PxFlipPixels(b, 0);
      return true;
    default: {
      TPxBitmap turned;
      if (!TurnInto(b, turned, turns == 3)) return false;
      turned.SwitchTo(b);
      return true;
    }
  }
}

void PxFlipPixels(TPxBitmap& b, int32_t mode) {
  if (b.IsEmpty() || (mode != 0 && mode != 1)) return;
  const int32_t h = b.Height(), rowLen = b.RowLen();
  if (mode == 1) {
    // Rows y and h - 1 - y change places; the stored order is reversed the same way.
    for (int32_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
      uint8_t* a = b.GetRow(top);
      uint8_t* c = b.GetRow(bottom);
      std::swap_ranges(a, a + rowLen, c);
      b.FreeRow(top);
      b.FreeRow(bottom);
    }
    return;
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    if (b.PixelFormat() == px1g)
      MirrorBits(row, b.Width());
    else
      MirrorPixels(row, b.Width(), b.BitCount() / 8);
  }
  b.ReleaseScanline();
}

}  // namespace raster
