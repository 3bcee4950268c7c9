// Pictures of one colour for the collage tests, and a pixel read back as the colour value the
// raster's fills take (0x00BBGGRR).
#pragma once

#include <cstdint>
#include <memory>

#include "raster/core/PxBitmap.h"
#include "raster/edit/PxEdit.h"

namespace collagetest {

inline std::unique_ptr<raster::TPxBitmap> Solid(int32_t w, int32_t h, uint32_t colour) {
  auto bmp = std::make_unique<raster::TPxBitmap>(w, h, raster::px24RGB);
  raster::Fill(*bmp, colour);
  return bmp;
}

inline uint32_t Pixel(raster::TPxBitmap& bmp, int32_t x, int32_t y) {
  const uint8_t* p = bmp.GetScanline(y) + 3 * x;
  return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

}  // namespace collagetest
