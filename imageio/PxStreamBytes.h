// The bytes of a stream from its position to its end, read into memory for the
// decoders that work on whole buffers (system decoders, camera raw, metafiles).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "raster/PxStream.h"

namespace imageio {

// The rest of the stream, leaving the position at its end; nullopt when it is
// larger than the decode limits allow for one block or cannot be read.
std::optional<std::vector<uint8_t>> ReadStreamRest(raster::TPxStream& Stream);

}  // namespace imageio
