// Counts, probes and reads pages of the input as a DCX container under small
// decode limits, and inserts a page into it; an insertion that succeeds must
// give a container that counts one page more.
#include <cstdint>
#include <cstdlib>

#include "codecs/pcx/PCXCodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzLimits.h"
#include "tests/fuzz/FuzzProgress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::SetCodecLimitsOnce();
  raster::TPxMemStream probe(data, int64_t(size));
  const bool isDcx = codecs::ProbeDCXStream(probe);
  const int32_t pages = codecs::CountDCXImages(probe);
  if (probe.Position() != 0) std::abort();
  for (const int32_t index : {0, 1, pages + 3}) {
    raster::TPxMemStream stream(data, int64_t(size));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    params.SetImageIndex(index);
    fuzzsupport::TFuzzProgress run;
    codecs::TPxDecodeArgs args{stream, &bitmap, params, run.Progress};
    fuzzsupport::DecodeOrRefuse([&] { codecs::DecodeDCXStream(args); }, run.Aborting);
  }
  raster::TPxMemoryStream file;
  file.WriteBuffer(data, int64_t(size));
  raster::TPxBitmap page;
  page.Allocate(5, 3, raster::px24RGB);
  page.FillBytes(77);
  imageio::TImageParams params;
  params.SetBitsPerSample(8);
  params.SetSamplesPerPixel(3);
  params.SetImageIndex(1);
  fuzzsupport::TFuzzProgress run;
  codecs::TPxEncodeArgs args{file, &page, params, run.Progress};
  const int32_t result = codecs::EncodeDCXStream(args);
  if (result != 0) {
    if (!isDcx && size != 0) std::abort();
    file.SetPosition(0);
    if (codecs::CountDCXImages(file) != result) std::abort();
  }
  return 0;
}
