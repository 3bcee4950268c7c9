// Decodes the input as a PCX image (whole, header only, and with a data
// length past its end) under small decode limits and writes a decoded raster
// back at every depth, which must succeed.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "codecs/PCXCodec.h"
#include "imageio/ImageParams.h"
#include "raster/PxStream.h"
#include "tests/fuzz/FuzzLimits.h"

namespace {

void WriteBack(raster::TPxBitmap& bitmap, int32_t bits, int32_t samples) {
  raster::TPxMemoryStream out;
  imageio::TImageParams params;
  params.SetBitsPerSample(bits);
  params.SetSamplesPerPixel(samples);
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  codecs::TPxEncodeArgs args{out, &bitmap, params, progress};
  if (codecs::EncodePCXStream(args) != 1 || aborting.load()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = [] {
    fuzzsupport::SetDecodeLimits(1024, int64_t(1) << 18, int64_t(1) << 20);
    return true;
  }();
  (void)limited;
  for (int variant = 0; variant < 3; ++variant) {
    raster::TPxMemStream stream(data, int64_t(size));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxDecodeArgs args{stream, &bitmap, params, progress};
    args.HeaderOnly = variant == 1;
    args.DataLength = variant == 2 ? int64_t(size) * 4 + 1000 : int64_t(size);
    codecs::DecodePCXStream(args);
    if (aborting.load() || bitmap.IsEmpty()) continue;
    const int32_t depths[][2] = {{1, 1}, {4, 1}, {8, 1}, {8, 3}, {16, 1}};
    for (const auto& d : depths) WriteBack(bitmap, d[0], d[1]);
  }
  return 0;
}
