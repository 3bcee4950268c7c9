// Exact quarter and half turns of any pixel format, and mirroring in place.
// Quarter turns gather bands of target rows while reading each source row once
// per band, so rows in a file are read in order and memory is walked in lines.
// Three- and four-byte pixels in memory go tile by tile instead: a few source rows at a
// time, each target row of the band taking their pixels as one run, all within the cache.
#include <algorithm>
#include <cstring>
#include <vector>

#include "raster/core/PxAccessScope.h"
#include "raster/core/PxBits.h"
#include "raster/core/PxRasterThreads.h"
#include "raster/rotate/PxRotateParts.h"

namespace raster {
namespace {

// Bytes of target rows gathered per band: small enough to stay in the cache,
// large for rows in a file so that the source is read few times.
constexpr int64_t kBandBytesMemory = 256 << 10;
constexpr int64_t kBandBytesFile = 64 << 20;
// Target rows per band of the tiled turn, in bytes of one source row's share, and the
// source rows read per tile.
constexpr int64_t kTileBandBytes = 256;
constexpr int32_t kTileRows = 32;
// Pixels per thread below which starting another thread costs more than it saves.
constexpr int64_t kPixelsPerThread = 1 << 17;

inline bool GetBit(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void SetBit(uint8_t* row, int64_t x) { row[x >> 3] = uint8_t(row[x >> 3] | (0x80 >> (x & 7))); }

// Target row k of the band takes source column first + k * step; the source
// row's pixels go to column x of every band row.
template <int N>
void ScatterBytes(const uint8_t* src, int64_t first, int64_t step, uint8_t* const* rows, int32_t count, int64_t x) {
  const uint8_t* in = src + first * N;
  for (int32_t k = 0; k < count; ++k, in += step * N) std::memcpy(rows[k] + x * N, in, N);
}

void ScatterBits(const uint8_t* src, int64_t first, int64_t step, uint8_t* const* rows, int32_t count, int64_t x) {
  for (int32_t k = 0; k < count; ++k)
    if (GetBit(src, first + k * step)) SetBit(rows[k], x);
}

using TScatter = void (*)(const uint8_t*, int64_t, int64_t, uint8_t* const*, int32_t, int64_t);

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

// Target rows [y0, y0 + count) from every source row, into rows (the target's
// own rows, or a zeroed buffer).
void TurnBand(TPxBitmap& src, TScatter scatter, bool clockwise, int32_t y0, int32_t count, uint8_t* const* rows) {
  const int32_t w = src.Width(), h = src.Height();
  // Clockwise: target (x, y) = source (y, h - 1 - x); counter-clockwise: source (w - 1 - y, x).
  const int64_t first = clockwise ? y0 : w - 1 - y0, step = clockwise ? 1 : -1;
  for (int32_t r = 0; r < h; ++r) scatter(src.GetScanline(r), first, step, rows, count, clockwise ? h - 1 - r : r);
}

// The same target rows as TurnBand for N-byte pixels, tile by tile: kTileRows source rows
// (target columns) at a time, each target row of the band copying their pixels of its column.
template <int N>
void TurnBandTiled(TPxBitmap& src, bool clockwise, int32_t y0, int32_t count, uint8_t* const* rows) {
  const int32_t w = src.Width(), h = src.Height();
  // The band's share of a source row, as it lies in memory: fetched a tile ahead.
  const int64_t first = int64_t(clockwise ? y0 : w - y0 - count) * N, bytes = int64_t(count) * N;
  const uint8_t* in[kTileRows];
  for (int32_t x0 = 0; x0 < h; x0 += kTileRows) {
    const int32_t n = std::min(kTileRows, h - x0);
    for (int32_t i = 0; i < n; ++i) in[i] = src.GetScanline(clockwise ? h - 1 - (x0 + i) : x0 + i);
    for (int32_t i = 0, ahead = x0 + kTileRows; i < kTileRows && ahead + i < h; ++i) {
      const uint8_t* row = src.GetScanline(clockwise ? h - 1 - (ahead + i) : ahead + i) + first;
      for (int64_t b = 0; b < bytes; b += 64) __builtin_prefetch(row + b);
      __builtin_prefetch(row + bytes - 1);
    }
    for (int32_t k = 0; k < count; ++k) {
      const int64_t column = int64_t(clockwise ? y0 + k : w - 1 - (y0 + k)) * N;
      uint8_t* out = rows[k] + int64_t(x0) * N;
      for (int32_t i = 0; i < n; ++i) std::memcpy(out + int64_t(i) * N, in[i] + column, N);
    }
  }
}

using TTurnBand = void (*)(TPxBitmap&, bool, int32_t, int32_t, uint8_t* const*);

TTurnBand TiledTurnFor(int32_t bits) {
  switch (bits) {
    case 24:
      return TurnBandTiled<3>;
    case 32:
      return TurnBandTiled<4>;
    default:
      return nullptr;
  }
}

// In memory the bands go straight into the target's rows, several bands at
// once; with a file one band at a time through a buffer.
bool TurnInto(TPxBitmap& src, TPxBitmap& dst, bool clockwise) {
  const TScatter scatter = ScatterFor(src.BitCount());
  if (src.IsEmpty() || !scatter) return false;
  const int32_t w = src.Width(), h = src.Height();
  // Every byte of a pixel is copied; single bits are only ever set, into cleared rows.
  if (!PxNewTargetLike(dst, src, h, w, src.BitCount() >= 8)) return false;
  const int64_t rowLen = dst.RowLen();
  const bool inFile = src.Location() == pxFile || dst.Location() == pxFile;
  const TTurnBand tiled = inFile ? nullptr : TiledTurnFor(src.BitCount());
  const int64_t bandRows =
      tiled ? std::clamp<int64_t>(kTileBandBytes / (src.BitCount() / 8), 8, w)
            : std::clamp<int64_t>((inFile ? kBandBytesFile : kBandBytesMemory) / rowLen, 8, w);
  const auto bands = int32_t((w + bandRows - 1) / bandRows);
  TPxAccessScope readSource(src, TPxDataAccess::pxdRead), writeTarget(dst, TPxDataAccess::pxdWrite);
  if (!inFile) {
    const int64_t threads = std::clamp<int64_t>(int64_t(w) * h / kPixelsPerThread, 1, RasterThreadLimit());
    PxRunRowBands(bands, int32_t(threads), [&](int32_t firstBand, int32_t lastBand) {
      std::vector<uint8_t*> rows(static_cast<size_t>(bandRows));
      for (int32_t band = firstBand; band < lastBand; ++band) {
        const auto y0 = int32_t(band * bandRows), count = int32_t(std::min<int64_t>(bandRows, w - y0));
        for (int32_t k = 0; k < count; ++k) rows[size_t(k)] = dst.GetScanline(y0 + k);
        if (tiled)
          tiled(src, clockwise, y0, count, rows.data());
        else
          TurnBand(src, scatter, clockwise, y0, count, rows.data());
      }
    });
    return true;
  }
  std::vector<uint8_t> buffer(size_t(bandRows * rowLen));
  std::vector<uint8_t*> rows(static_cast<size_t>(bandRows));
  for (int32_t k = 0; k < bandRows; ++k) rows[size_t(k)] = buffer.data() + k * rowLen;
  for (int32_t band = 0; band < bands; ++band) {
    const auto y0 = int32_t(band * bandRows), count = int32_t(std::min<int64_t>(bandRows, w - y0));
    std::fill(buffer.begin(), buffer.end(), uint8_t(0));
    TurnBand(src, scatter, clockwise, y0, count, rows.data());
    for (int32_t k = 0; k < count; ++k) std::memcpy(dst.GetScanline(y0 + k), rows[size_t(k)], size_t(rowLen));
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

bool PxNewTargetLike(TPxBitmap& target, TPxBitmap& model, int32_t width, int32_t height, bool overwritten) {
  target.FreeImage(true);
  target.SetMinFileSize(model.MinFileSize());
  target.SetOrigin(model.Origin());
  target.SetBitAlignment(model.BitAlignment());
  const int32_t w = std::max(width, 1), h = std::max(height, 1);
  if (!(overwritten ? target.AllocateForOverwrite(w, h, model.PixelFormat()) : target.Allocate(w, h, model.PixelFormat())))
    return false;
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
