// Header-only reading of the image I/O object: the parameter record filled
// from a file's or stream's header (size, resolution, metadata) without pixels.
#pragma once

#include <cstdint>
#include <string>

#include "imageio/formats/ImageIO.h"

namespace imageio {

// Every entry point leaves IO's raster untouched (the header readers get no
// raster at all) and never raises: any failure ends with the record's
// FileType 0. IO's Aborting tells whether the reader stopped on bad data.

// The type from the content, verified against the extension, then its header;
// a file whose content and extension disagree gets FileType 0.
void ParamsFromFile(TImageIO& IO, const std::string& FileName);
// The header of a file read as the given type; FileName is set in every case.
void ParamsFromFileFormat(TImageIO& IO, const std::string& FileName, int32_t Format);
// The type from the content at the stream's position, then its header.
void ParamsFromStream(TImageIO& IO, raster::TPxStream& Stream);
void ParamsFromStreamFormat(TImageIO& IO, raster::TPxStream& Stream, int32_t Format);
// From a memory block: Format 0 detects the type. A null or empty block sets
// Aborting and reads nothing.
void ParamsFromBuffer(TImageIO& IO, const void* Buffer, int64_t BufferSize, int32_t Format);

// Whether a file may be decoded in full: its header reads without stopping on bad data and
// names no size beyond the decode limits (a header without a size passes).
bool FileHeaderWithinDecodeLimits(const std::string& FileName);

}  // namespace imageio
