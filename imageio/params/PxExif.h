// Exif metadata as JPEG files carry it ("Exif", two zero bytes, then a small
// TIFF structure) and as camera raw files hold it: reading it into the Exif
// fields of a parameter record, building it from them, finding TIFF headers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imageio/params/ImageParams.h"
#include "raster/core/PxStream.h"

namespace imageio {

// The six bytes that open an Exif block in a JPEG APP1 segment.
inline constexpr uint8_t kExifBlockHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// The smallest Exif block: its header and a TIFF header.
inline constexpr size_t kExifBlockMinSize = 14;
// FindTIFFHeader looks this many bytes ahead.
inline constexpr int64_t kTIFFHeaderSearchLength = 131072;

// True when the block is at least kExifBlockMinSize bytes long and starts
// with the text "Exif" and its zero terminator (case matters).
bool IsEXIFBlock(std::span<const uint8_t> Data);

// The record's Exif block: a TIFF structure whose first directory holds the
// tags (the Exif and GPS directories with them) and, when EXIF_Bitmap holds
// an image, a second directory with that thumbnail as old-style JPEG data.
// WithHeader puts kExifBlockHeader in front.
std::vector<uint8_t> BuildEXIFBlock(TImageParams& Params, bool WithHeader);

// Reads an Exif block (kExifBlockHeader, then the TIFF structure) into the
// record's Exif fields and its thumbnail into EXIF_Bitmap (turned upright by
// the block's orientation; empty when there is none or it cannot be decoded).
// False, with the record unchanged, when the block is no Exif block; true
// otherwise, EXIF_HasEXIFData set, keeping whatever a damaged block yielded.
bool LoadEXIFFromBlock(std::span<const uint8_t> Data, TImageParams& Params);

// Which resolutions the first directory of an Exif block states (its XResolution and
// YResolution tags); neither for a block that is no Exif block or whose directory cannot be read.
struct TExifResolutionTags {
  bool X = false, Y = false;
};
TExifResolutionTags ExifBlockResolutionTags(std::span<const uint8_t> Data);

// Reads the first directory of the TIFF structure at the stream position
// (offsets counted from there) straight into the record and empties
// EXIF_Bitmap; the stream position is restored. Always true.
bool LoadEXIFFromTIFFStream(raster::TPxStream& Stream, TImageParams& Params);

// The offset from the stream position of the first TIFF header ("II" or "MM";
// 42 or one of two raw variants' magic numbers; a first-directory offset
// below the stream size) within the next kTIFFHeaderSearchLength bytes, or
// -1. The stream position is restored.
int64_t FindTIFFHeader(raster::TPxStream& Stream);

// A camera raw file's TIFF structure at the stream position: the first
// directory's Exif fields into the record (EXIF_HasEXIFData set) and, as
// EXIF_Bitmap, the narrower of the images of directories 0 and 1 that is not
// entirely black. The stream position is restored. Always true.
bool LoadRawEXIFAndImages(raster::TPxStream& Stream, TImageParams& Params);

// Copies every Exif and GPS field, the list of present Exif tags and the maker
// note from Source to Dest, except EXIF_HasEXIFData and EXIF_Bitmap. Dest's
// EXIF_ImageDescription takes Source's TIFF_ImageDescription; orientation and
// resolutions go through their setters, so Dest's TIFF_Orientation and pixel
// densities follow.
void CopyEXIFFields(const TImageParams& Source, TImageParams& Dest);

}  // namespace imageio
