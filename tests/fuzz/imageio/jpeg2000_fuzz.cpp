// Decodes the input as a JP2 file or JPEG 2000 code stream under small decode
// limits, header only and in full; a set abort flag is the expected failure.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "imageio/drivers/PxJpeg2000.h"
#include "tests/fuzz/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = [] {
    fuzzsupport::SetDecodeLimits(2048, int64_t(1) << 20, int64_t(1) << 20);
    return true;
  }();
  (void)limited;
  for (bool headerOnly : {true, false}) {
    raster::TPxMemStream stream(data, int64_t(size));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    imageio::DecodeJ2000Stream(stream, bitmap, params, headerOnly, progress);
    if (!aborting && !headerOnly && (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()))
      std::abort();
  }
  return 0;
}
