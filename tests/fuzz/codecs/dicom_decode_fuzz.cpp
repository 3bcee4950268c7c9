// Parses the input as a DICOM data set and decodes frames 0 and 2 of it,
// header only and whole, and counts its frames through the image I/O object.
// A layout the reader refuses raises raster::EAbort with its name.
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "codecs/dicom/DICOMCodec.h"
#include "imageio/formats/ImageIO.h"
#include "imageio/formats/ImageIOFormats.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxStream.h"
#include "tests/fuzz/FuzzImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::StartImageIOOnce();
  for (int variant = 0; variant < 3; ++variant) {
    raster::TPxMemStream stream(data, int64_t(size));
    raster::TPxBitmap bitmap;
    imageio::TImageParams params;
    params.SetImageIndex(variant == 2 ? 2 : 0);
    std::atomic<bool> aborting{false};
    codecs::TProgressRec progress;
    progress.Aborting = &aborting;
    codecs::TPxDecodeArgs args{stream, &bitmap, params, progress};
    args.HeaderOnly = variant == 0;
    try {
      codecs::DecodeDICOMStream(args);
    } catch (const raster::EAbort&) {
      if (variant == 0 || !aborting.load()) std::abort();  // a refusal sets the flag, and only in a decode
    }
    if (variant == 0 && !bitmap.IsEmpty()) std::abort();
  }
  raster::TPxMemStream stream(data, int64_t(size));
  if (codecs::CountDICOMFrames(stream) < 0 || stream.Position() != 0) std::abort();
  imageio::TImageIO io;
  try {
    imageio::LoadFromStreamDICOM(io, stream);
  } catch (const raster::EAbort&) {
  }
  return 0;
}
