// A 1-bit or 24-bit raster of the abstract raster interface in a
// device-independent-bitmap layout of our own: bottom row first, 32-bit rows.
#pragma once

#include <cstdint>
#include <vector>

#include "raster/core/PxBitmap.h"

namespace raster {

class TPxDibbitmap : public TPxBaseBitmap {
 public:
  TPxDibbitmap() = default;

  // Row y (0 = top); nullptr outside.
  uint8_t* GetScanline(int32_t Row) override;
  int32_t BitCount() const override { return int32_t(fBitCount); }
  int32_t Height() const override { return int32_t(fHeight); }
  int32_t Width() const override { return int32_t(fWidth); }
  // px1g for 1 bit, px24RGB for 24 bits, pxnull otherwise.
  TPxPixelFormat PixelFormat() const override;
  int32_t RowLen() const override { return int32_t(fRowLen); }
  TRGB* PaletteBuffer() override { return nullptr; }
  TRGB GetPaletteEntry(int32_t) const override { return TRGB{}; }
  void SetPaletteEntry(int32_t, TRGB) override {}
  int32_t PaletteLength() const override { return 0; }
  // AllocateBits with 1 bit for px1g and 24 bits for px24RGB; false otherwise.
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) override;
  // Only from another TPxDibbitmap: its size, bit count and rows.
  void Assign(TPxBaseBitmap& Source) override;
  void CopyPaletteTo(TPxBaseBitmap&) override {}

  // Zero-filled rows of width x height at 1, 8 or 24 bits; false
  // (and no image) for a zero or negative size, another bit count, a size
  // outside the decode limits or memory that cannot be had.
  bool AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount);
  void FreeBits();
  // Makes Dest a 1-bit (black and white colour table) or 24-bit bitmap of the
  // same size and copies every row; nothing for other bit counts.
  void CopyToTBitmap(TBitmap& Dest);

  uint8_t* Bits() { return fBits.empty() ? nullptr : fBits.data(); }
  uint32_t Rowlen() const { return fRowLen; }

 private:
  uint32_t fWidth = 0, fHeight = 0, fBitCount = 0, fRowLen = 0;
  std::vector<uint8_t> fBits;
};

}  // namespace raster
