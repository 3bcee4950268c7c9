// The PNG reader: decodes a PNG stream through libpng into a raster with its
// alpha plane and fills the parameter record; also the PNG content probe.
#pragma once

#include "imageio/formats/CodecEntryPoints.h"
#include "imageio/formats/ProgressRec.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxStream.h"

namespace imageio {

// True when the stream starts with the first four bytes of the PNG signature
// (137, 80, 78, 71); the position is set back to where it was.
bool ProbePNGStream(raster::TPxStream& Stream);

// Decodes the PNG at the stream's position into Bitmap and fills Params (size,
// depth, samples, resolution, palette, interlacing, texts, background, ICC
// profile); with HeaderOnly the raster is left alone. With IsNativePixelFormat,
// 8-bit palette and 8/16-bit grey images keep their layout (px8p, px8g,
// px16g); everything else becomes px24RGB (px1g for 1-bit grey), with an alpha
// plane where the image has transparency.
// A library error, a short read or a size outside the decode limits raises
// raster::EAbort after libpng's objects are freed (the raster keeps the rows
// decoded so far); an error of the stream itself passes through. The abort
// flag is set only when libpng's objects cannot be made, and a flag set by the
// progress callback stops decoding at the next row.
void DecodePngStream(raster::TPxStream& Stream, raster::TPxBitmap& Bitmap, TImageParams& Params, bool HeaderOnly,
                     codecs::TProgressRec& Progress);

// The decoder in the codec table's shape (Bitmap may be nullptr for a header read).
void DecodePngEntry(codecs::TPxDecodeArgs& Args);

// The PNG entry of the codec table: the content probe and the decoder.
void RegisterPngCodec();

}  // namespace imageio
