// Decodes the input as a camera raw file through LibRaw under small decode
// limits, header first, then in full; a decoded raster must be 24-bit and whole.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "imageio/params/ImageParams.h"
#include "imageio/system/PxCameraRaw.h"
#include "tests/fuzz/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzzsupport::SetDecodeLimits(2048, int64_t(1) << 20, int64_t(1) << 22);
    fuzzsupport::DecodeInProcess();
    return imageio::CameraRawAvailable();
  }();
  if (!ready) return 0;
  for (const bool headerOnly : {true, false}) {
    raster::TPxMemStream stream(data, int64_t(size));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxDecodeArgs args{stream, &bitmap, params, progress, headerOnly};
    imageio::DecodeCameraRawStream(args);
    if (aborting.load() || headerOnly) continue;
    if (bitmap.PixelFormat() != raster::px24RGB || bitmap.IsEmpty()) std::abort();
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      if (!bitmap.GetScanline(y)) std::abort();
  }
  return 0;
}
