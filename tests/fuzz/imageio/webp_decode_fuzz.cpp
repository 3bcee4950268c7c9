// Decodes the input as a WebP stream through the system's WebP library under small
// decode limits; a decoded raster must be 24-bit and readable in full.
#include <cstdint>
#include <cstdlib>

#include "imageio/drivers/WebPBinding.h"
#include "tests/fuzz/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::SetDecodeLimits(4096, int64_t(1) << 22, int64_t(1) << 22);
    return imageio::LoadLibWebP();
  }();
  if (!ready) std::abort();  // without the library nothing would be exercised
  raster::TPxMemStream stream(data, int64_t(size));
  raster::TPxBitmap bitmap;
  if (!imageio::DecodeWebPStream(&bitmap, &stream)) return 0;
  if (bitmap.PixelFormat() != raster::px24RGB || bitmap.IsEmpty()) std::abort();
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    if (!bitmap.GetScanline(y)) std::abort();
  return 0;
}
