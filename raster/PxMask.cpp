/*
 * Gives the mask methods bodies that keep no pixels: drawing, filling and copying change nothing,
 * both scanline getters return null for every row, and every pixel reads as 0, so callers must not
 * dereference a scanline.
 */
#include "raster/PxMask.h"
#include "raster/PxBitmap.h"
namespace raster {
void TPxMask::AllocateBits(int32_t, int32_t, int32_t) {}
void TPxMask::FreeBits() {}
uint8_t* TPxMask::GetScanline(int32_t) { return nullptr; }
const uint8_t* TPxMask::GetScanline(int32_t) const { return nullptr; }
void TPxMask::SetPixel(int32_t, int32_t, int32_t) {}
int32_t TPxMask::GetPixel(int32_t, int32_t) const { return 0; }
void TPxMask::Fill(int32_t) {}
void TPxMask::Empty() {}
void TPxMask::SyncRect() {}
void TPxMask::SyncFull() {}
void TPxMask::Assign(const TPxMask*) {}
void TPxMask::CopyPxBitmap(TPxBitmap&, TPxBitmap&, bool, bool, bool) {}
void TPxMask::CopyPxBitmapAlpha(TPxBitmap&, TPxBitmap&, bool, bool) {}
}  // namespace raster
