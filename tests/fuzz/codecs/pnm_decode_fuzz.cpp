// Probes the input as an any-map, decodes it (native and expanded, and header
// only) under small decode limits and writes a decoded raster back, which
// must succeed.
#include <cstdint>
#include <cstdlib>

#include "codecs/pnm/PNMCodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzLimits.h"
#include "tests/fuzz/FuzzProgress.h"

namespace {

// The parameters are the ones the decode ran with, not fresh ones, so anything the decoder stored
// in them reaches the encoder too.
void WriteBack(raster::TPxBitmap& bitmap, imageio::TImageParams& params) {
  raster::TPxMemoryStream out;
  fuzzsupport::TFuzzProgress run;
  codecs::TPxEncodeArgs args{out, &bitmap, params, run.Progress};
  if (codecs::EncodePXMStream(args) != 1 || run.Aborted()) std::abort();
}

void DecodeOnce(const uint8_t* data, size_t size, int variant) {
  raster::TPxMemStream stream(data, int64_t(size));
  raster::TPxBitmap bitmap;
  imageio::TImageParams params;
  // Variant 0 is expanded, 1 native; variant 2 has its low bit clear, so the header-only read asks
  // for the expanded form.
  params.SetIsNativePixelFormat((variant & 1) != 0);
  fuzzsupport::TFuzzProgress run;
  codecs::TPxDecodeArgs args{stream, &bitmap, params, run.Progress};
  args.HeaderOnly = variant == 2;
  fuzzsupport::DecodeOrRefuse([&] { codecs::DecodePXMStream(args); }, run.Aborting);
  // Checked before the abort flag is looked at, so a refused decode must not leave the position
  // past the end either.
  if (stream.Position() > stream.Size()) std::abort();
  if (!run.Aborted() && !bitmap.IsEmpty()) WriteBack(bitmap, params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::SetCodecLimitsOnce();
  raster::TPxMemStream probe(data, int64_t(size));
  (void)codecs::ProbePXMStream(probe);
  // A probe has to put the position back, since a decoder handed the same stream would start from
  // there.
  if (probe.Position() != 0) std::abort();
  for (int variant = 0; variant < 3; ++variant) DecodeOnce(data, size, variant);
  return 0;
}
