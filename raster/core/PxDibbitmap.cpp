// The DIB-layout raster: bottom-up 32-bit rows of 1, 8 or 24 bits per pixel.
#include "raster/core/PxDibbitmap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "raster/core/PxLimits.h"

namespace raster {

// Holds a picture in one zero-filled buffer with its bottom row first, while callers count rows
// from the top. AllocateBits is the one place that sizes the buffer and sets the dimensions;
// Assign and Allocate go through it, and CopyToTBitmap reads rows back through GetScanline.
uint8_t* TPxDibbitmap::GetScanline(int32_t Row) {
  if (fBits.empty() || Row < 0 || uint32_t(Row) >= fHeight) return nullptr;
  // With a height of 3, row 0 starts two row lengths into the buffer.
  return fBits.data() + uint64_t(fRowLen) * (fHeight - uint32_t(Row) - 1);
}

TPxPixelFormat TPxDibbitmap::PixelFormat() const {
  if (fBitCount == 1) return px1g;
  if (fBitCount == 24) return px24RGB;
  return pxnull;
}

bool TPxDibbitmap::Allocate(int32_t ImageWidth, int32_t ImageHeight, TPxPixelFormat ImagePixelFormat) {
  if (ImagePixelFormat == px1g) return AllocateBits(ImageWidth, ImageHeight, 1);
  if (ImagePixelFormat == px24RGB) return AllocateBits(ImageWidth, ImageHeight, 24);
  return false;
}

void TPxDibbitmap::Assign(TPxBaseBitmap& Source) {
  auto* source = dynamic_cast<TPxDibbitmap*>(&Source);
  // A source of another class, or the object itself, leaves this picture as it is.
  if (!source || source == this) return;
  if (source->fBits.empty()) {
    FreeBits();
    return;
  }
  if (AllocateBits(int32_t(source->fWidth), int32_t(source->fHeight), int32_t(source->fBitCount)))
    fBits = source->fBits;
}

bool TPxDibbitmap::AllocateBits(int32_t BmpWidth, int32_t BmpHeight, int32_t BmpBitCount) {
  if (BmpWidth <= 0 || BmpHeight <= 0) return false;
  if (BmpBitCount != 1 && BmpBitCount != 8 && BmpBitCount != 24) return false;
  if (!PxWithinDecodeLimits(BmpWidth, BmpHeight)) return false;
  // Refused arguments have returned by now, so they keep the old picture; a failed allocation
  // after this leaves it empty.
  FreeBits();
  const int64_t rowlen = CalcRowLength(BmpWidth, BmpBitCount, 32);
  try {
    fBits.assign(size_t(rowlen) * size_t(BmpHeight), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  fWidth = uint32_t(BmpWidth);
  fHeight = uint32_t(BmpHeight);
  fBitCount = uint32_t(BmpBitCount);
  fRowLen = uint32_t(rowlen);
  return true;
}

void TPxDibbitmap::FreeBits() {
  // Swapping with an empty vector gives the memory back, which clear() would not.
  std::vector<uint8_t>().swap(fBits);
  fWidth = fHeight = fBitCount = fRowLen = 0;
}

void TPxDibbitmap::CopyToTBitmap(TBitmap& Dest) {
  if (fBitCount != 1 && fBitCount != 24) return;
  Dest.SetPixelFormat(fBitCount == 1 ? TPixelFormat::pf1bit : TPixelFormat::pf24bit);
  Dest.SetSize(int32_t(fWidth), int32_t(fHeight));
  if (fBitCount == 1) Dest.ColorTable() = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
  // The row lengths may differ, so the copy stays within the shorter one.
  const size_t bytes = size_t(std::min<int64_t>(fRowLen, Dest.RowLength()));
  for (int32_t y = 0; y < int32_t(fHeight); ++y) std::memcpy(Dest.ScanLine(y), GetScanline(y), bytes);
}

}  // namespace raster
