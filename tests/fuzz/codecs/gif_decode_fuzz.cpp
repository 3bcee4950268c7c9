// Decodes every frame of the input as a GIF through the image I/O object, in
// order with a kept frame state and once alone, expanded, native, and native with
// the transparent pixels one index (as the batch engine reads a GIF it resamples
// through its palette, which is done here too), under small decode limits and
// with memory for a screen of about a megapixel, so that screens are both composed
// and refused for want of memory.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOGif.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxLimits.h"
#include "raster/core/PxStream.h"
#include "raster/resample/PxResample.h"
#include "tests/fuzz/FuzzImageIO.h"

namespace {

void Check(raster::TPxBitmap& bitmap, int32_t transparentIndex) {
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    if (!bitmap.GetScanline(y)) std::abort();
  if (transparentIndex < 0) return;
  // A picture handed over with a transparent index is a palette picture that holds it.
  if (bitmap.PixelFormat() != raster::px8p || bitmap.HasAlphaChannel() || transparentIndex >= bitmap.PaletteLength())
    std::abort();
  raster::TPxBitmap small;
  raster::ResampleToWithTransparentIndex(bitmap, small, 7, 5, raster::rfLanczos3, transparentIndex);
  if (small.Width() == 7 && (small.PixelFormat() != raster::px24RGB || !small.HasAlphaChannel())) std::abort();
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
  for (int mode = 0; mode < 3; ++mode) {
    const bool native = mode >= 1;
    imageio::TGIFFrameState state;
    state.PaletteTransparency = mode == 2;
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
      Check(*io.PxBitmap(), state.PictureTransparentIndex);
      if (io.Aborting() || k + 1 >= io.Params().ImageCount()) break;
    }
  }
  return 0;
}
