// The GIF codec: one frame read into a raster, a single-frame file written,
// frames inserted and deleted, the looping block, and the LZW coding of frames.
#pragma once

#include <cstdint>

#include "imageio/formats/CodecEntryPoints.h"
#include "imageio/formats/NativeCodecs.h"

// The LZW coders and the registration are declared with the other native
// codecs (imageio/formats/NativeCodecs.h).
namespace codecs {

// Reads frame GIF_ImageIndex into Args.Bitmap (header-only: the record only);
// Args.ImageCount and the record's ImageCount get the frames of the file.
void DecodeGIFStream(TPxDecodeArgs& Args);
// Writes Args.Bitmap as a complete single-frame GIF at the stream's position.
int32_t EncodeGIFStream(TPxEncodeArgs& Args);
// Inserts Args.Bitmap as a frame before frame GIF_ImageIndex of the GIF that
// starts at the stream's position (at the end when the index is past the last
// frame); answers the frames after the insertion, 0 when the stream is no GIF.
int32_t InsertGIFFrame(TPxEncodeArgs& Args);
// Rewrites the GIF at the stream's position as "GIF89a" with a logical screen
// of at least MinWidth x MinHeight and one looping block of LoopCount (0
// forever) right after the global table; a negative LoopCount writes none.
// Every looping block the GIF had is dropped, wherever it stood.
void SetGIFLoop(raster::TPxStream& Stream, int32_t LoopCount, int32_t MinWidth, int32_t MinHeight);
// With Delete, removes frame Index of the GIF at the stream's position and
// answers the frames left; without, answers the frames other than Index (all
// of them for -1). 0 for a stream that is no GIF, which is left unchanged.
int32_t CountOrDeleteGIFImages(raster::TPxStream& Stream, int32_t Index, bool Delete);

}  // namespace codecs
