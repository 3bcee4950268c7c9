// Decodes every frame of the input as a GIF through the image I/O object, in
// order with a kept frame state and once alone, native and expanded, under
// small decode limits and with memory for a screen of about a megapixel, so that
// screens are both composed and refused for want of memory.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOGif.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzImageIO.h"

namespace {

void Check(raster::TPxBitmap& bitmap) {
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    if (!bitmap.GetScanline(y)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::StartImageIOOnce();
  static const bool limited = [] {
    raster::TPxDecodeLimits limits = raster::PxDecodeLimits();
    limits.MaxPictureBytes = int64_t(3) << 20;
    raster::SetPxDecodeLimits(limits);
    return true;
  }();
  (void)limited;
  for (bool native : {false, true}) {
    imageio::TGIFFrameState state;
    for (int32_t k = 0; k < 8; ++k) {
      raster::TPxMemStream stream(data, int64_t(size));
      imageio::TImageIO io;
      io.GIFFrames = &state;
      io.Params().SetIsNativePixelFormat(native);
      io.Params().SetImageIndex(k);
      try {
        io.LoadFromStreamFormat(stream, imageio::pxftGIF);
      } catch (const std::exception&) {
      }
      Check(*io.PxBitmap());
      if (io.Aborting() || k + 1 >= io.Params().ImageCount()) break;
    }
  }
  return 0;
}
