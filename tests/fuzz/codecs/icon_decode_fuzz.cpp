// Decodes the input as an icon and as a cursor, each image of the directory
// and as a single resource image, native and expanded, with and without the
// mask, under small decode limits; the mask must match the raster.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

#include "codecs/bmp/ICOCodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzLimits.h"
#include "tests/fuzz/FuzzProgress.h"

namespace {

void DecodeOnce(codecs::TPxDecodeFunc Decoder, const uint8_t* data, size_t size, int32_t index, int variant) {
  raster::TPxMemStream stream(data, int64_t(size));
  raster::TPxBitmap bitmap;
  imageio::TImageParams params;
  params.SetImageIndex(index);
  params.SetIsNativePixelFormat((variant & 1) != 0);
  params.SetIsResource((variant & 2) != 0);
  std::unique_ptr<raster::TPxMask> mask;
  fuzzsupport::TFuzzProgress run;
  codecs::TPxDecodeArgs args{stream, &bitmap, params, run.Progress};
  args.IgnoreAlpha = variant == 3;
  args.AlphaMask = &mask;
  try {
    Decoder(args);
  } catch (const std::exception&) {
    return;  // the PNG reader's abort and "Unsupported pixel format"
  }
  if (mask && (mask->Width() != bitmap.Width() || mask->Height() != bitmap.Height())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::SetCodecLimitsOnce();
  raster::TPxMemStream probe(data, int64_t(size));
  const int32_t count = codecs::CountICOImages(probe);
  (void)codecs::ProbeICOStream(probe);
  (void)codecs::ProbeCURStream(probe);
  if (probe.Position() != 0) std::abort();
  for (int variant = 0; variant < 4; ++variant)
    for (int32_t index = 0; index < std::min(count, 4) || index == 0; ++index) {
      DecodeOnce(codecs::DecodeICOStream, data, size, index, variant);
      DecodeOnce(codecs::DecodeCURStream, data, size, index, variant);
    }
  return 0;
}
