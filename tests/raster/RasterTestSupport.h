// Pixel readers shared by the raster tests.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/core/PxBitmap.h"

namespace rastertest {

// The bytes of pixel (x, y); for px1g one byte holding the bit.
inline std::vector<uint8_t> Pixel(raster::TPxBitmap& b, int32_t x, int32_t y) {
  const uint8_t* row = b.GetScanline(y);
  std::vector<uint8_t> v;
  if (b.PixelFormat() == raster::px1g)
    v.push_back((row[x >> 3] >> (7 - (x & 7))) & 1);
  else
    v.assign(row + int64_t(x) * (b.BitCount() / 8), row + int64_t(x + 1) * (b.BitCount() / 8));
  b.ReleaseScanline();
  return v;
}

// Every byte of every row (the pixel part only).
inline std::vector<uint8_t> PixelBytes(raster::TPxBitmap& b) {
  std::vector<uint8_t> bytes;
  const size_t n = size_t((int64_t(b.Width()) * b.BitCount() + 7) / 8);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    bytes.insert(bytes.end(), row, row + n);
  }
  b.ReleaseScanline();
  return bytes;
}

}  // namespace rastertest
