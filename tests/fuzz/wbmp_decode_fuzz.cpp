// Decodes the input as a wireless bitmap, whole and header only, under small
// decode limits.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "codecs/PNMCodec.h"
#include "imageio/ImageParams.h"
#include "raster/PxStream.h"
#include "tests/fuzz/FuzzLimits.h"

// Decodes the same bytes twice from fresh state, under limits set once per process, and aborts
// when a full decode leaves the bitmap and the parameters with different sizes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = [] {
    fuzzsupport::SetDecodeLimits(1024, int64_t(1) << 18, int64_t(1) << 20);
    return true;
  }();
  (void)limited;
  for (const bool headerOnly : {false, true}) {
    raster::TPxMemStream stream(data, int64_t(size));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxDecodeArgs args{stream, &bitmap, params, progress};
    args.HeaderOnly = headerOnly;
    codecs::DecodeWBMPStream(args);
    // An empty bitmap is not skipped: whenever a full decode leaves the flag clear, both sizes
    // must agree.
    if (!aborting.load() && !headerOnly && (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()))
      std::abort();
  }
  return 0;
}
