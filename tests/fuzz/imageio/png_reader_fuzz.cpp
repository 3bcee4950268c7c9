// Decodes the input as a PNG file, native and expanded, under small decode
// limits; the silent abort and stream errors are the expected failures.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "imageio/drivers/PxPngReader.h"
#include "raster/core/PxAbort.h"
#include "tests/fuzz/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = [] {
    fuzzsupport::SetDecodeLimits(4096, int64_t(1) << 22, int64_t(1) << 22);
    return true;
  }();
  (void)limited;
  for (bool native : {false, true}) {
    raster::TPxMemStream stream(data, int64_t(size));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    params.SetIsNativePixelFormat(native);
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    try {
      imageio::DecodePngStream(stream, bitmap, params, false, progress);
    } catch (const raster::EAbort&) {
    } catch (const raster::EPxStreamError&) {
    }
    // Whatever was decoded must be readable in full.
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      if (!bitmap.GetScanline(y)) std::abort();
  }
  return 0;
}
