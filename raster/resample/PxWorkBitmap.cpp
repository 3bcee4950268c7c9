// The work raster: one zero-filled block of bottom-up rows.
#include "raster/resample/PxWorkBitmap.h"

#include <cstring>
#include <new>

namespace raster {

TPxWorkBitmap::TPxWorkBitmap(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
  if (BmpWidth > 0 && BmpHeight > 0) AllocateBits(BmpWidth, BmpHeight, BmpBitCount);
}

TPxWorkBitmap::~TPxWorkBitmap() { FreeBits(); }

void TPxWorkBitmap::AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
  if (fBits && BmpWidth == fWidth && BmpHeight == fHeight && BmpBitCount == fBitCount) return;
  // The old block goes before the new one is requested, so the two are never held together. The
  // fields are set only after success, so a throw below leaves the object empty.
  FreeBits();
  if (BmpWidth <= 0 || BmpHeight <= 0 || BmpBitCount <= 0) return;
  const int64_t rowlen = CalcRowLength(BmpWidth, BmpBitCount, 32);
  // The row length is kept in 32 bits, while the block size is computed in 64 bits.
  if (rowlen <= 0 || rowlen > INT32_MAX) throw std::bad_alloc();
  const int64_t bytes = rowlen * BmpHeight;
  void* block = PxBlockAlloc(bytes);
  if (!block) throw std::bad_alloc();
  std::memset(block, 0, size_t(bytes));
  fBits = static_cast<uint8_t*>(block);
  fWidth = BmpWidth;
  fHeight = BmpHeight;
  fBitCount = BmpBitCount;
  fRowLen = int32_t(rowlen);
}

// Zeroing the height and pointer makes GetScanline return nullptr until the next allocation.
void TPxWorkBitmap::FreeBits() {
  void* block = fBits;
  PxBlockFree(block);
  fBits = nullptr;
  fWidth = fHeight = fBitCount = fRowLen = 0;
}

uint8_t* TPxWorkBitmap::GetScanline(int32_t row) {
  if (!fBits || row < 0 || row >= fHeight) return nullptr;
  // Row 0 lies last in the block: with 3 rows of 32 bytes it starts at offset 64, and row 2 at 0.
  return fBits + int64_t(fRowLen) * (fHeight - row - 1);
}

void TPxWorkBitmap::SetBit(int32_t row, int32_t col, int32_t value) {
  uint8_t* line = GetScanline(row);
  // The limit is the stored row, not the width: a 1-bit row 10 pixels wide takes 4 bytes, so
  // columns up to 31 are accepted.
  if (!line || col < 0 || int64_t(col) >= int64_t(fRowLen) * 8) return;
  const auto bit = uint8_t(0x80u >> (col & 7));
  if (value != 0)
    line[col >> 3] |= bit;
  else
    line[col >> 3] &= uint8_t(~bit);
}

}  // namespace raster
