/*
 * Gives the class inert bodies: queries answer nullptr or pxnull, allocations answer false, and
 * copying or freeing does nothing.
 */
#include "raster/PxDibbitmap.h"
namespace raster {
uint8_t* TPxDibbitmap::GetScanline(int32_t) { return nullptr; }
TPxPixelFormat TPxDibbitmap::PixelFormat() const { return pxnull; }
bool TPxDibbitmap::Allocate(int32_t, int32_t, TPxPixelFormat) { return false; }
void TPxDibbitmap::Assign(TPxBaseBitmap&) {}
bool TPxDibbitmap::AllocateBits(int32_t, int32_t, int32_t) { return false; }
void TPxDibbitmap::FreeBits() {}
void TPxDibbitmap::CopyToTBitmap(TBitmap&) {}
}  // namespace raster
