// Windows icons and cursors: the directory probes and counter, and the reader
// of one directory image (a bitmap with its AND mask, or a PNG in icons).
#pragma once

#include <cstdint>

#include "imageio/formats/CodecEntryPoints.h"

namespace codecs {

// True when the stream holds an icon (type 1) or cursor (type 2) directory:
// at least 23 bytes, a zero reserved word, a non-zero count and entries with
// a zero reserved byte, a non-zero size and an image after the entry. The
// position is restored.
bool ProbeICOStream(raster::TPxStream& Stream);
bool ProbeCURStream(raster::TPxStream& Stream);

// The directory's image count; the position is restored.
int32_t CountICOImages(raster::TPxStream& Stream);

// Reads image ICO_ImageIndex (CUR_ImageIndex) of the directory, or with the
// record's IsResource the single image that follows. Fills ICO_Sizes and
// ICO_BitCount from the directory (icons), the hotspot (cursors), geometry,
// depth, resolution and palette. An index outside the directory reads
// nothing and reports nothing. AND-masked pixels come back with alpha 0 in
// Args.AlphaMask unless IgnoreAlpha. An icon file that is a plain BMP goes to
// the BMP reader; a PNG image to the PNG reader. Broken headers, an image
// past the end of the stream and sizes beyond the decode limits abort.
void DecodeICOStream(TPxDecodeArgs& Args);
void DecodeCURStream(TPxDecodeArgs& Args);

}  // namespace codecs
