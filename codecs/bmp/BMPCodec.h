// The Windows bitmap codec: BMP and DIB data in the Windows and OS/2 header
// forms, 1 to 32 bits, RLE4/RLE8 and bit fields, read and written.
#pragma once

#include <cstdint>

#include "imageio/formats/CodecEntryPoints.h"

namespace codecs {

// Reads one bitmap from the stream position. Args.WithoutFileHeader (or the
// record's IsResource) says the data starts at the information header;
// Args.DataLength is the byte length of the bitmap data, 0 when unknown.
// 4- and 8-bit images load as px8p with IsNativePixelFormat, else as px24RGB;
// so do 1-bit images whose palette gives two colours other than black and
// white; other 1-bit images as px1g (a set bit white); the rest as px24RGB.
// Alpha (32-bit pixels, alpha bit fields) comes back in Args.AlphaMask unless
// IgnoreAlpha.
// A bad signature, an impossible header, sizes beyond the decode limits,
// variants this reader does not decode and pixel data that ends before the
// first row are refused with their reason; pixel data that ends later keeps
// the rows read, with the warning that it ended early.
void DecodeBMPStream(TPxDecodeArgs& Args);

// Writes one bitmap file from the stream position at 1, 4, 8, 24 or 32 bits
// (BitsPerSample, SamplesPerPixel and the raster's alpha choose), in the header
// form BMP_Version and with RLE when BMP_Compression asks for it at 4 or 8 bits.
// The record's ColorMap becomes the palette written. Answers 1, or 0 with the
// abort flag set when a write fell short or the caller aborted.
int32_t EncodeBMPStream(TPxEncodeArgs& Args);

}  // namespace codecs
