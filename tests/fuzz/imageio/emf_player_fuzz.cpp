// Plays the input as an enhanced metafile on a small canvas and, when it is
// small enough, at its own size, with the image I/O module started (bitmaps in
// records go through its BMP codec); a clear refusal (EAbort) is the expected failure.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <utility>

#include "imageio/metafile/EmfPlayer.h"
#include "raster/core/PxAbort.h"
#include "tests/fuzz/FuzzImageIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::StartImageIOOnce();
  const std::span<const uint8_t> bytes(data, size);
  imageio::TEmfHeader header;
  if (!imageio::ReadEmfHeader(bytes, header)) return 0;
  const imageio::TEmfSize own = imageio::EmfOwnSize(header);
  for (auto [width, height] : {std::pair<int64_t, int64_t>{61, 47}, {own.Width, own.Height}}) {
    if (width <= 0 || height <= 0 || width * height > (int64_t(1) << 16)) continue;
    try {
      const auto pixels = imageio::PlayEmf(bytes, header, int32_t(width), int32_t(height), 0x030201);
      if (pixels.size() != size_t(width * height * 3)) std::abort();
    } catch (const raster::EAbort&) {
    }
  }
  return 0;
}
