// Imports the input as a Windows metafile at its own size with alpha, and at
// a small asked size, under small decode limits; a clear refusal (EAbort) and
// stream errors are the expected failures.
#include <cstdint>
#include <cstdlib>

#include "imageio/formats/ImageIO.h"
#include "imageio/metafile/PxMetafile.h"
#include "raster/core/PxAbort.h"
#include "tests/fuzz/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = [] {
    fuzzsupport::SetDecodeLimits(4096, int64_t(1) << 22, int64_t(1) << 22);
    fuzzsupport::DecodeInProcess();
    return true;
  }();
  (void)limited;
  for (int32_t width : {-1, 64}) {
    raster::TPxMemStream stream(data, int64_t(size));
    imageio::TImageIO io;
    try {
      imageio::ImportMetafile(io, stream, width, -1, true);
    } catch (const raster::EAbort&) {
    } catch (const raster::EPxStreamError&) {
    }
    raster::TPxBitmap& bitmap = *io.PxBitmap();
    for (int32_t y = 0; y < bitmap.Height(); ++y)
      if (!bitmap.GetScanline(y)) std::abort();
  }
  return 0;
}
