// The palette of a picture stored as one-bit palette indices, read from the file's own header:
// the system decoders hand such a picture over as RGB, and the header tells what it was.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/core/PxBitmap.h"

namespace imageio {

// The palette (one or two colours, in index order) of data that is a BMP (uncompressed, one bit
// per pixel), a PNG (palette colour type, bit depth 1) or a TIFF whose first directory holds a
// one-bit palette picture (photometric 3, one sample of one bit). nullopt for any other data and
// for a header whose palette cannot be read whole. A BMP names its colour count (0 and anything
// above 2 mean 2); a PNG's first two PLTE entries serve; a TIFF colour map of 16-bit values is
// taken by its high bytes unless every value is below 256, when the values are the 8-bit levels.
std::optional<std::vector<raster::TRGB>> OneBitIndexedPalette(std::span<const uint8_t> Data);

}  // namespace imageio
