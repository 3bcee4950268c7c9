// An untyped work raster with typed cell access: the intermediate buffer of
// the resampler. Rows are stored bottom-up, 32-bit aligned.
#pragma once

#include <cstdint>

#include "raster/core/PxBitmap.h"

namespace raster {

class TPxWorkBitmap {
 public:
  TPxWorkBitmap() = default;
  // Allocates when width and height are both positive.
  TPxWorkBitmap(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
  ~TPxWorkBitmap();
  TPxWorkBitmap(const TPxWorkBitmap&) = delete;
  TPxWorkBitmap& operator=(const TPxWorkBitmap&) = delete;

  // Nothing when all three equal the current ones (the pixels are kept); else
  // frees and allocates zero-filled rows. Raises std::bad_alloc when the block
  // cannot be had; a non-positive size or bit count leaves no bits.
  void AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
  void FreeBits();

  // Row y (0 = top), nullptr outside.
  uint8_t* GetScanline(int32_t row);
  uint8_t* GetPByte(int32_t row, int32_t col) { return GetScanline(row) + col; }
  TRGB* GetPRGB(int32_t row, int32_t col) { return reinterpret_cast<TRGB*>(GetScanline(row) + 3 * int64_t(col)); }
  float* GetPSingle(int32_t row, int32_t col) {
    return reinterpret_cast<float*>(GetScanline(row) + 4 * int64_t(col));
  }
  int32_t* GetPInteger(int32_t row, int32_t col) {
    return reinterpret_cast<int32_t*>(GetScanline(row) + 4 * int64_t(col));
  }
  double* GetPDouble(int32_t row, int32_t col) {
    return reinterpret_cast<double*>(GetScanline(row) + 8 * int64_t(col));
  }
  // Sets (value != 0) or clears bit col of the row, most significant bit first.
  void SetBit(int32_t row, int32_t col, int32_t value);

  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t BitCount() const { return fBitCount; }
  int32_t Rowlen() const { return fRowLen; }
  uint8_t* Bits() const { return fBits; }

 private:
  int32_t fWidth = 0, fHeight = 0, fBitCount = 0, fRowLen = 0;
  uint8_t* fBits = nullptr;
};

}  // namespace raster
