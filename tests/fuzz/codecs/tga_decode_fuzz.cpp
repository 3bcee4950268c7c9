// Probes and decodes the input as a Targa image (with and without alpha,
// header only) under small decode limits and writes a decoded raster back at
// every depth, which must succeed.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "codecs/tga/TGACodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzLimits.h"
#include "tests/fuzz/FuzzProgress.h"

namespace {

// The parameters are built anew for each call, so only the depth asked for carries over from one
// write to the next. The mask may be null and stays owned by the caller.
void WriteBack(raster::TPxBitmap& bitmap, const raster::TPxMask* mask, int32_t bits, int32_t samples) {
  raster::TPxMemoryStream out;
  imageio::TImageParams params;
  params.SetBitsPerSample(bits);
  params.SetSamplesPerPixel(samples);
  fuzzsupport::TFuzzProgress run;
  codecs::TPxEncodeArgs args{out, &bitmap, params, run.Progress};
  args.AlphaMask = mask;
  if (codecs::EncodeTGAStream(args) != 1 || run.Aborted()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::SetCodecLimitsOnce();
  raster::TPxMemStream probe(data, int64_t(size));
  (void)codecs::ProbeTGAStream(probe);
  if (probe.Position() != 0) std::abort();
  for (int variant = 0; variant < 3; ++variant) {
    raster::TPxMemStream stream(data, int64_t(size));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    std::unique_ptr<raster::TPxMask> mask;
    fuzzsupport::TFuzzProgress run;
    codecs::TPxDecodeArgs args{stream, &bitmap, params, run.Progress};
    // Variant 0 reads the whole image with its alpha, 1 leaves the alpha out, and 2 stops at the
    // header.
    args.IgnoreAlpha = variant == 1;
    args.HeaderOnly = variant == 2;
    args.AlphaMask = &mask;
    fuzzsupport::DecodeOrRefuse([&] { codecs::DecodeTGAStream(args); }, run.Aborting);
    // This comes before the abort test, so a refused or header-only decode that leaves a mask must
    // also leave a bitmap of the same size.
    if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) std::abort();
    if (run.Aborted() || bitmap.IsEmpty()) continue;
    // Each pair is bits per sample, then samples per pixel: {8, 3} is 24 bits.
    const int32_t depths[][2] = {{1, 1}, {4, 1}, {8, 1}, {16, 1}, {8, 3}};
    // Just the three-sample write is given the mask, and that is null when the decode made none.
    for (const auto& d : depths) WriteBack(bitmap, d[1] == 3 ? mask.get() : nullptr, d[0], d[1]);
  }
  return 0;
}
