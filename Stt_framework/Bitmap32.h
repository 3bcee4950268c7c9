// The renderer's 32-bit ARGB bitmap ($AARRGGBB pixels, rows top to bottom): size, rows, pixel
// access and fills. Its size passes the decode limits before anything is allocated.
#pragma once

#include <cstdint>
#include <vector>

#include "Stt_framework/SttFont.h"
#include "platform/FontLayer.h"

namespace stt {

class TBitmap32 {
 public:
  TBitmap32() = default;
  // A new size with every pixel 0; throws std::runtime_error beyond the decode limits. A zero
  // width or height makes an empty bitmap.
  void SetSize(int32_t width, int32_t height);
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  bool Empty() const { return fPixels.empty(); }

  uint32_t* ScanLine(int32_t y) { return fPixels.data() + int64_t(y) * fWidth; }
  const uint32_t* ScanLine(int32_t y) const { return fPixels.data() + int64_t(y) * fWidth; }
  // Out of range: reads give 0, writes are dropped.
  TColor32 Pixel(int64_t x, int64_t y) const { return Inside(x, y) ? fPixels[Index(x, y)] : 0; }
  void SetPixel(int64_t x, int64_t y, TColor32 color) {
    if (Inside(x, y)) fPixels[Index(x, y)] = color;
  }
  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < fWidth && y < fHeight; }

  void Clear(TColor32 color);
  // [left, right) x [top, bottom), clipped to the bitmap.
  void FillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, TColor32 color);
  // Sets the alpha byte of every pixel, colours kept.
  void SetAlpha(uint8_t alpha);
  // The bitmap as a target of the font layer.
  platform::TArgbTarget Target() { return {fPixels.data(), fWidth, fHeight, fWidth}; }

 private:
  size_t Index(int64_t x, int64_t y) const { return size_t(y * fWidth + x); }
  int32_t fWidth = 0, fHeight = 0;
  std::vector<uint32_t> fPixels;
};

}  // namespace stt
