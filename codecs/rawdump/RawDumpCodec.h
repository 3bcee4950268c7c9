// Headerless pixel dumps: the caller names the size and the sample layout in the
// parameter record (Width, Height, BitsPerSample, SamplesPerPixel and the
// BMPRAW_ fields), the reader takes the pixels as they stand.
#pragma once

#include "imageio/formats/CodecEntryPoints.h"

namespace codecs {

// Reads Width x Height pixels of SamplesPerPixel samples (1 grey, 3 colour, 4 colour
// and alpha) of BitsPerSample bits (1 with one sample, 8 or 16) after BMPRAW_HeaderSize
// bytes. Binary dumps pack the samples of a row (16-bit samples little-endian, 1-bit
// ones most significant bit first, set bit white), each row (each plane's row when
// planar) padded to BMPRAW_RowAlign bits; text dumps hold one decimal or hexadecimal
// number per sample, separated by blanks, commas or semicolons. BMPRAW_ChannelOrder
// coBGR stores blue first. A layout outside these, sizes beyond the decode limits or
// data that ends early set the abort flag.
void DecodeRawDumpStream(TPxDecodeArgs& Args);

void RegisterRawDumpCodec();

}  // namespace codecs
