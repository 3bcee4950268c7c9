// Whole-buffer reads within the decode limits.
#include "imageio/PxStreamBytes.h"

#include <exception>

#include "raster/PxLimits.h"

namespace imageio {

// Sizes one buffer from the bytes left after the position and checks that size before allocating;
// a failed allocation or a read that throws std::exception ends as nullopt too.
std::optional<std::vector<uint8_t>> ReadStreamRest(raster::TPxStream& Stream) {
  try {
    const int64_t size = Stream.Size() - Stream.Position();
    if (size < 0 || !raster::PxBlobWithinLimits(size)) return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0) Stream.ReadBuffer(bytes.data(), size);
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace imageio
