// Runs the TIFF LZW row decoder over the input as one strip, in both fill
// orders and two row lengths taken from the first byte; then encodes the
// input and decodes it again, which must give the input back.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imageio/formats/NativeCodecs.h"
#include "raster/core/PxStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int32_t line = 1 + data[0] % 64;
  for (int32_t fill : {1, 2}) {
    void* id = nullptr;
    for (int row = 0; row < 64; ++row)
      if (codecs::DecodeTIFFLZW(data + 1, int64_t(size - 1), line, id, fill) == nullptr) break;
    codecs::DecodeTIFFLZW(nullptr, 0, 0, id, fill);
    if (id != nullptr) std::abort();
  }
  // The round trip, in rows of line bytes.
  raster::TPxMemoryStream out;
  std::atomic<bool> aborting{false};
  codecs::TProgressRec progress;
  progress.Aborting = &aborting;
  void* enc = nullptr;
  const size_t rows = size / size_t(line);
  for (size_t r = 0; r < rows; ++r) codecs::EncodeTIFFLZW(data + r * size_t(line), line, out, enc, progress);
  if (rows == 0) return 0;
  codecs::EncodeTIFFLZW(nullptr, 0, out, enc, progress);
  const std::vector<uint8_t>& strip = out.Bytes();
  void* id = nullptr;
  for (size_t r = 0; r < rows; ++r) {
    const uint8_t* back = codecs::DecodeTIFFLZW(strip.data(), int64_t(strip.size()), line, id, 1);
    if (back == nullptr || std::memcmp(back, data + r * size_t(line), size_t(line)) != 0) std::abort();
  }
  codecs::DecodeTIFFLZW(nullptr, 0, 0, id, 1);
  return 0;
}
