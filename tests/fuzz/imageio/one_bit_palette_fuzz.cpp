// Reads the input as the header of a one-bit palette picture (BMP, PNG or TIFF): any answer
// holds one or two colours, and the same bytes give the same answer.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "imageio/system/PxOneBitPalette.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto palette = imageio::OneBitIndexedPalette(bytes);
  if (palette && (palette->empty() || palette->size() > 2)) std::abort();
  if (imageio::OneBitIndexedPalette(bytes) != palette) std::abort();
  return 0;
}
