// Row tables, access hints and format helpers of the resampling methods.
#include "raster/resample/PxResampleRows.h"

namespace raster::resample_detail {

TRowTable::TRowTable(TPxBaseBitmap& bitmap) : fBitmap(bitmap) {
  auto* px = dynamic_cast<TPxBitmap*>(&bitmap);
  // Only a non-empty TPxBitmap outside file storage gets the table; anything else is read through
  // GetScanline one row at a time.
  fShared = px && px->Location() != pxFile && !px->IsEmpty();
  if (!fShared) return;
  fRows.resize(size_t(bitmap.Height()));
  for (int32_t y = 0; y < bitmap.Height(); ++y) fRows[size_t(y)] = bitmap.GetScanline(y);
}

TRowTable::~TRowTable() {
  if (auto* px = dynamic_cast<TPxBitmap*>(&fBitmap)) px->ReleaseScanline();
}

// One raster without a shared table is enough to keep the whole pass on a single thread.
int32_t PassThreads(const TRowTable& a, const TRowTable& b) {
  return a.Shared() && b.Shared() ? RasterThreadLimit() : 1;
}

// A target already in the format is left as it is, so its old pixels are not cleared.
bool ReallocateAs(TPxBaseBitmap& target, TPxPixelFormat format) {
  if (target.PixelFormat() == format) return true;
  return target.Allocate(target.Width(), target.Height(), format);
}

// The leftmost pixel is the top bit: pixel 10 is read from byte 1 with mask 0x20.
void ExpandBits(const uint8_t* bits, int32_t width, uint8_t* bytes) {
  for (int32_t x = 0; x < width; ++x) bytes[x] = (bits[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
}

// The buffers must not overlap: the first pixel written would already cover grey[1] and grey[2].
void GreyToRgb(const uint8_t* grey, size_t pixels, uint8_t* rgb) {
  for (size_t x = 0; x < pixels; ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = grey[x];
}

}  // namespace raster::resample_detail
