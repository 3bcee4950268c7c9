// Decodes the input through the installed system decoders (gdk-pixbuf) under
// small decode limits, every frame in the native layout and in 24 bits; a
// decoded frame must be a whole raster of a format the reader gives. The
// decoders run apart, in the bounded child the program gives them: their own
// faults (a loader that allocates gigabytes or writes with a negative size)
// fail the input there, as they fail the file in a run, and what is checked
// here is our side of it.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "imageio/formats/PxFileFormats.h"
#include "imageio/system/PxWICReader.h"
#include "tests/fuzz/FuzzLimits.h"

namespace {

bool GivenFormat(raster::TPxPixelFormat Format, bool Native) {
  return Format == raster::px24RGB || Format == raster::px1g || (Native && Format == raster::px8g);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::SetDecodeLimits(2048, int64_t(1) << 20, int64_t(1) << 22);
    return true;
  }();
  (void)ready;
  raster::TPxMemStream stream(data, int64_t(size));
  imageio::TPxWICReader reader;
  if (!reader.Open(stream, imageio::pxftJPEG)) return 0;
  for (int32_t i = 0; i < reader.FrameCount() && i < 8; ++i) {
    for (const bool native : {true, false}) {
      raster::TPxBitmap bitmap;
      imageio::TImageParams params;
      params.SetIsNativePixelFormat(native);
      std::atomic<bool> aborting{false};
      reader.GetFrame(i, bitmap, &aborting, &params);
      if (aborting.load()) continue;
      if (!GivenFormat(bitmap.PixelFormat(), native) || bitmap.Width() != params.Width()) std::abort();
      for (int32_t y = 0; y < bitmap.Height(); ++y)
        if (!bitmap.GetScanline(y)) std::abort();
      if (bitmap.HasAlphaChannel() && (bitmap.AlphaChannel()->Width() != bitmap.Width() ||
                                       bitmap.AlphaChannel()->Height() != bitmap.Height()))
        std::abort();
    }
  }
  return 0;
}
