// The PNG writer: a raster with the record's PNG options (interlace, filters,
// level, background, texts) and an alpha mask, written through libpng.
#pragma once

#include <cstdint>

#include "imageio/formats/CodecEntryPoints.h"

namespace codecs {

// Writes the raster as one PNG from the stream position. One sample writes
// bilevel (BitsPerSample 1), grey of 8 or 16 bits when the image is grey, else
// an 8-bit palette (entry 0 the transparent background when Args.AlphaMask is
// not entirely opaque); more samples write 8-bit RGB, with alpha under the
// same rule. Answers 1; 0 with the abort flag set after a short write or an
// abort; a libpng error sets the flag and raises raster::EAbort("Error on creating PNG").
int32_t EncodePNGStream(TPxEncodeArgs& Args);

}  // namespace codecs
