// A small window-system-style bitmap of our own: 1, 4, 8, 15, 16, 24 or 32 bits
// per pixel, top row first, 32-bit aligned rows, with a colour table.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "raster/core/PxBits.h"

namespace raster {

struct TRGBQuad {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

class TBitmap {
 public:
  TBitmap() = default;
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  TPixelFormat PixelFormat() const { return fPixelFormat; }
  // Changing the format clears the pixels; changing the size keeps the
  // overlapping ones. Raises std::bad_alloc when the storage cannot be had.
  void SetPixelFormat(TPixelFormat f);
  void SetSize(int32_t width, int32_t height);
  int64_t RowLength() const { return TBitmapRowLength(fWidth, fPixelFormat); }
  // Row 0 is the top row.
  uint8_t* ScanLine(int32_t row);
  std::vector<TRGBQuad>& ColorTable() { return fColorTable; }
  const std::vector<TRGBQuad>& ColorTable() const { return fColorTable; }

 private:
  int32_t fWidth = 0, fHeight = 0;
  TPixelFormat fPixelFormat = TPixelFormat::pfDevice;
  std::vector<uint8_t> fPixels;
  std::vector<TRGBQuad> fColorTable;
};

}  // namespace raster
