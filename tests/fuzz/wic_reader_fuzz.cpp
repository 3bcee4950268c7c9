// Decodes the input through the installed system decoders (gdk-pixbuf) under
// small decode limits; a decoded frame must be a whole 24-bit raster.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "imageio/PxFileFormats.h"
#include "imageio/PxWICReader.h"
#include "tests/fuzz/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::SetDecodeLimits(2048, int64_t(1) << 20, int64_t(1) << 22);
    fuzzsupport::DecodeInProcess();
    return true;
  }();
  (void)ready;
  raster::TPxMemStream stream(data, int64_t(size));
  imageio::TPxWICReader reader;
  if (!reader.Open(stream, imageio::pxftJPEG)) return 0;
  raster::TPxBitmap bitmap;
  imageio::TImageParams params;
  std::atomic<bool> aborting{false};
  reader.GetFrame(0, bitmap, &aborting, &params);
  if (aborting.load()) return 0;
  if (bitmap.PixelFormat() != raster::px24RGB || bitmap.Width() != params.Width()) std::abort();
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    if (!bitmap.GetScanline(y)) std::abort();
  return 0;
}
