// Decodes the input as a lossless JPEG frame of the size and component count
// its first two bytes choose; the raster must keep that size, and rows are
// told one by one, up to the height, the decode stopping where the row
// callback says so.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codecs/dicom/DICOMCodec.h"
#include "tests/fuzz/FuzzLimits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
  // A quarter of the inputs ask to stop after row 1 to 4 (above the height: never).
  const int32_t stopAt = data[1] >= 0xC0 ? 1 + data[1] / 16 % 4 : INT32_MAX;
  for (int32_t components : {1, 3}) {
    raster::TPxBitmap bitmap;
    int32_t told = 0;
    const auto rowDone = [&](int32_t Rows) {
      if (Rows != told + 1 || Rows > height) std::abort();
      told = Rows;
      return Rows < stopAt;
    };
    const bool decoded =
        codecs::DecodeLosslessJpeg(std::span<const uint8_t>(data + 2, size - 2), width, height, components, bitmap, rowDone);
    if (decoded && (bitmap.Width() != width || bitmap.Height() != height || told != height || height >= stopAt))
      std::abort();
  }
  return 0;
}
