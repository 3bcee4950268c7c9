/*
 * Work bitmap that holds no pixels: allocation, release and bit writes do nothing, and GetScanline
 * returns null for every row.
 */
#include "raster/PxWorkBitmap.h"
namespace raster {
TPxWorkBitmap::TPxWorkBitmap(int32_t, int32_t, int32_t) {}
TPxWorkBitmap::~TPxWorkBitmap() = default;
void TPxWorkBitmap::AllocateBits(int32_t, int32_t, int32_t) {}
void TPxWorkBitmap::FreeBits() {}
uint8_t* TPxWorkBitmap::GetScanline(int32_t) { return nullptr; }
void TPxWorkBitmap::SetBit(int32_t, int32_t, int32_t) {}
}  // namespace raster
