// Decodes the input as a wireless bitmap, whole and header only, under small
// decode limits.
#include <cstdint>
#include <cstdlib>

#include "codecs/pnm/PNMCodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzLimits.h"
#include "tests/fuzz/FuzzProgress.h"

// Each pass builds its own stream, bitmap and params, so the header-only decode starts at the
// first byte and sees nothing the full decode left behind.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::SetCodecLimitsOnce();
  for (const bool headerOnly : {false, true}) {
    raster::TPxMemStream stream(data, int64_t(size));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    fuzzsupport::TFuzzProgress run;
    codecs::TPxDecodeArgs args{stream, &bitmap, params, run.Progress};
    args.HeaderOnly = headerOnly;
    fuzzsupport::DecodeOrRefuse([&] { codecs::DecodeWBMPStream(args); }, run.Aborting);
    // Size agreement is asked only of a full decode that was not aborted; a header-only or refused
    // pass may leave the two different.
    if (!run.Aborted() && !headerOnly && (bitmap.Width() != params.Width() || bitmap.Height() != params.Height()))
      std::abort();
  }
  return 0;
}
