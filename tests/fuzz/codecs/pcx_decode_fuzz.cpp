// Decodes the input as a PCX image (whole, header only, and with a data
// length past its end) under small decode limits and writes a decoded raster
// back, which must succeed: at 1 and 24 bits always, at the palette depths
// (whose colour reduction costs far more than the reading) only when small.
#include <cstdint>
#include <cstdlib>

#include "codecs/pcx/PCXCodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzLimits.h"
#include "tests/fuzz/FuzzProgress.h"

namespace {

constexpr int64_t kSmallPixels = 64;

void WriteBack(raster::TPxBitmap& bitmap, int32_t bits, int32_t samples) {
  raster::TPxMemoryStream out;
  imageio::TImageParams params;
  params.SetBitsPerSample(bits);
  params.SetSamplesPerPixel(samples);
  fuzzsupport::TFuzzProgress run;
  codecs::TPxEncodeArgs args{out, &bitmap, params, run.Progress};
  if (codecs::EncodePCXStream(args) != 1 || run.Aborted()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::SetCodecLimitsOnce();
  for (int variant = 0; variant < 3; ++variant) {
    raster::TPxMemStream stream(data, int64_t(size));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    fuzzsupport::TFuzzProgress run;
    codecs::TPxDecodeArgs args{stream, &bitmap, params, run.Progress};
    args.HeaderOnly = variant == 1;
    args.DataLength = variant == 2 ? int64_t(size) * 4 + 1000 : int64_t(size);
    fuzzsupport::DecodeOrRefuse([&] { codecs::DecodePCXStream(args); }, run.Aborting);
    if (run.Aborted() || bitmap.IsEmpty()) continue;
    const bool small = int64_t(bitmap.Width()) * bitmap.Height() <= kSmallPixels;
    const int32_t depths[][2] = {{1, 1}, {8, 3}, {4, 1}, {8, 1}, {16, 1}};
    for (const auto& d : depths)
      if (small || d[0] * d[1] == 1 || d[0] * d[1] == 24) WriteBack(bitmap, d[0], d[1]);
  }
  return 0;
}
