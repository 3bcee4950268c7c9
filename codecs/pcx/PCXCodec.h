// PaintBrush images (PCX: 1, 4, 8 and 24 bits, raw or run-length, read and
// written) and the multi-page DCX container (probe, count, read, insert).
#pragma once

#include <cstdint>

#include "imageio/formats/CodecEntryPoints.h"

namespace codecs {

// Reads one PCX image; Args.DataLength is its byte length with the header
// (bounded by the stream). A bad header (signature, depth, encoding, an empty
// or reversed window, lines too short for the width, colour planes of other
// than 8 bits) and data that ends before the first row are refused with their
// reason before anything is allocated; data that ends later keeps the rows
// read, with the warning that it ended early.
void DecodePCXStream(TPxDecodeArgs& Args);

// Writes one PCX image at 1 (BitsPerSample 1), 4, 8 (one sample) or 24 bits;
// other depths are written as 8 bits for one sample and 24 bits otherwise.
// PCX_Compression chooses run-length lines. Answers 1, or 0 with the abort
// flag set when a write fell short or the caller aborted.
int32_t EncodePCXStream(TPxEncodeArgs& Args);

// True when the stream holds a DCX magic and page offsets inside the stream.
bool ProbeDCXStream(raster::TPxStream& Stream);
// The number of pages in the DCX page table; the position is restored.
int32_t CountDCXImages(raster::TPxStream& Stream);
// Reads page DCX_ImageIndex (kept inside the pages) of the DCX in the stream.
void DecodeDCXStream(TPxDecodeArgs& Args);
// Inserts the raster as page DCX_ImageIndex of the DCX in the stream (an
// index past the pages appends; an empty stream becomes a one-page DCX) and
// rewrites the stream. Answers the new page count, or 0 with the abort flag
// set (not a DCX, a full page table, a failed write).
int32_t EncodeDCXStream(TPxEncodeArgs& Args);

}  // namespace codecs
