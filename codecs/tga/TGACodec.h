// Targa images: the header probe, the reader (colour maps, run-length data,
// the four origins, the version 2 footer and extension area, alpha) and the
// writer of 1, 4, 8, 24 and 32 bits.
#pragma once

#include <cstdint>

#include "imageio/formats/CodecEntryPoints.h"

namespace codecs {

// True when the 18-byte header has a known image type and depth, a colour map
// type of 0 or 1 and a size. The position is restored.
bool ProbeTGAStream(raster::TPxStream& Stream);

// Reads a colour-mapped, true-colour or grey image, raw or run-length, of
// depth 1 (raw only), 8, 16, 24 or 32. Alpha (32-bit pixels or map entries)
// comes back in Args.AlphaMask unless IgnoreAlpha. The footer and extension
// area fill the TGA_ fields when present in full. Unknown types and depths,
// colour map entries of other sizes, sizes beyond the decode limits and data
// that ends before the first row are refused with their reason; data that ends
// later leaves black pixels, with the warning that it ended early.
void DecodeTGAStream(TPxDecodeArgs& Args);

// Writes a px24RGB or px1g raster at the depth BitsPerSample and
// SamplesPerPixel ask for (one sample of 16 bits as 8-bit grey; 32 bits with
// Args.AlphaMask), run-length coded at 8 and 24 bits when TGA_Compressed, with
// the extension area and footer. Answers 1, or 0 with the abort flag set.
int32_t EncodeTGAStream(TPxEncodeArgs& Args);

}  // namespace codecs
