// The TIFF codec: the reader of the directory chain (header, directories, tags
// into the parameter record, Exif and GPS sub-directories, old-style JPEG
// pages such as Exif thumbnails) and the writer of directories and such pages.
#pragma once

#include <cstdint>

#include "imageio/CodecEntryPoints.h"

namespace codecs {

// A thumbnail page of an Exif block whose tags give a side above this is refused.
constexpr int32_t kExifThumbnailMaxTaggedSide = 400;
// A thumbnail whose JPEG data gives a side above this is refused.
constexpr int32_t kExifThumbnailMaxSide = 10000;
// A directory chain longer than this ends there.
constexpr int32_t kTIFFMaxDirectories = 65536;

// Reads the page Params.TIFF_ImageIndex() of the TIFF at the stream position:
// Args.ImageCount receives the number of directories of the main chain (also
// when the load fails). With HeaderOnly the page's tags, its Exif and GPS
// sub-directories included, fill Params and no pixels are read; otherwise the
// page is decoded into Args.Bitmap (old-style JPEG pages only: other page
// layouts set the abort flag). RelativeOffsets makes the file's offsets count
// from the stream position at entry; ExifThumbnail refuses pages with a tagged
// side above kExifThumbnailMaxTaggedSide or a decoded one above
// kExifThumbnailMaxSide. A malformed header sets the abort flag; a chain that
// loops, leaves the stream or runs too long ends where it went wrong, keeping
// what was read; a page index beyond the chain returns with the flag clear.
void DecodeTIFFStream(TPxDecodeArgs& Args);

// Writes a TIFF from the stream position. Without Insert: a new little-endian
// file of one directory built from Params (with Bitmap nullptr only the tags:
// the Exif and GPS directories when Params has Exif data, else the
// description and resolution); answers 1. With Insert: the raster becomes a
// new page linked in at Params.TIFF_ImageIndex() of the little-endian TIFF
// that starts at the stream's beginning; answers the pages found plus 1, or 0
// with the abort flag set when that TIFF is not little-endian. Pages with a
// raster are written with old-style JPEG compression only; any other
// compression sets the abort flag and answers 0. A short write sets the abort flag.
int32_t EncodeTIFFStream(TPxEncodeArgs& Args);

}  // namespace codecs
