// Runs the GIF LZW decoder alone over the input: the first two bytes give the
// frame's width and height (1 to 256), the third the interlace flag, the rest
// is the coded frame from its minimum code size on.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "codecs/gif/GIFCodec.h"
#include "raster/core/PxStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t width = data[0] + 1, height = data[1] + 1;
  const bool interlaced = (data[2] & 1) != 0;
  raster::TPxMemStream stream(data + 3, int64_t(size - 3));
  std::vector<uint8_t> indices(size_t(width) * size_t(height), 0);
  codecs::DecodeGIFLZW(stream, height, width, interlaced, indices.data());
  const int64_t at = stream.Position();
  if (at < 0 || at > int64_t(size - 3)) std::abort();
  return 0;
}
