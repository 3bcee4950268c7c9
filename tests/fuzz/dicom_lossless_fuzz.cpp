// Decodes the input as a lossless JPEG frame of the size and component count
// its first two bytes choose; the raster must keep that size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codecs/DICOMCodec.h"
#include "tests/fuzz/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
  for (int32_t components : {1, 3}) {
    raster::TPxBitmap bitmap;
    if (codecs::DecodeLosslessJpeg(std::span<const uint8_t>(data + 2, size - 2), width, height, components, bitmap) &&
        (bitmap.Width() != width || bitmap.Height() != height))
      std::abort();
  }
  return 0;
}
