// The TIFF codec: the reader of the directory chain (header, directories, tags
// into the parameter record, Exif and GPS sub-directories, old-style JPEG
// pages such as Exif thumbnails) and the writer of directories and such pages.
#pragma once

#include <cstdint>
#include <span>

#include "imageio/formats/CodecEntryPoints.h"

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
// page is decoded into Args.Bitmap: strips or tiles, uncompressed, CCITT
// modified Huffman, Group 3 and Group 4 fax, LZW (the record's TIFF LZW
// decoder), Deflate, PackBits, JPEG and old-style JPEG, with alpha into
// *Args.AlphaMask unless IgnoreAlpha; layouts not decoded set the abort flag. RelativeOffsets makes the file's offsets count
// from the stream position at entry; ExifThumbnail refuses pages with a tagged
// side above kExifThumbnailMaxTaggedSide or a decoded one above
// kExifThumbnailMaxSide. A malformed header, a size of 0 or less or past
// the decode limits, 0 bits or samples set the abort flag; a chain that
// loops, leaves the stream or runs too long ends where it went wrong, keeping
// what was read; a page index beyond the chain returns with the flag clear.
void DecodeTIFFStream(TPxDecodeArgs& Args);

// True when the stream holds a TIFF at its position: "II" or "MM" (a
// big-endian header followed by 0xBA is not one), a first directory inside the
// stream that loads and gives a width and a height. The position is kept.
bool ProbeTIFFStream(raster::TPxStream& Stream);
// True when the TIFF-structured stream at the position is a camera raw file:
// its first directory has a DNGVersion of 4 bytes, a colour-filter-array or
// linear-raw photometric, or sub-directories and a TIFF/EP standard ID beside a
// picture narrower and lower than 200 pixels. The position is kept.
bool ProbeCameraRawTIFF(raster::TPxStream& Stream);
// The number of directories of the main chain of the TIFF at the stream
// position (0 when there is no TIFF header); the position is kept.
int32_t CountTIFFImages(raster::TPxStream& Stream);

// Removes the pages of the listed indices from the TIFF at the stream
// position: the pages kept are rewritten in the file's byte order with their
// strips, tiles, values, Exif and GPS directories and JPEG interchange data
// (SubIFDs and free-space lists are dropped). Answers the pages kept; 0 with
// the stream unchanged when it holds no TIFF or the copy would grow past twice
// the source.
int32_t RemoveTIFFPages(raster::TPxStream& Stream, std::span<const int32_t> Indices);
// Removes page Index; an index outside the chain or a failed copy sets the
// abort flag and answers 0 with the stream unchanged.
int32_t DeleteTIFFPage(raster::TPxStream& Stream, int32_t Index, TProgressRec& Progress);

// Writes a TIFF from the stream position. Without Insert: a new little-endian
// file of one directory built from Params (with Bitmap nullptr only the tags:
// the Exif and GPS directories when Params has Exif data, else the
// description and resolution); answers 1. With Insert: the raster becomes a
// new page linked in at Params.TIFF_ImageIndex() (a negative index appends)
// of the little-endian TIFF that starts at the stream's beginning; answers the
// pages found plus 1, or 0 with the abort flag set when that TIFF is not
// little-endian. A page is written with the compression, bits, samples and
// photometric interpretation of the record, made consistent with the raster
// first and written back to it: uncompressed, CCITT modified Huffman, Group 3
// one- or two-dimensional and Group 4 (bilevel pages), LZW (horizontal
// predictor on 8-bit RGB), Deflate, PackBits, JPEG or old-style JPEG;
// translucent 8-bit RGB pages of uncompressed, LZW and PackBits carry
// straight alpha. A short write sets the abort flag.
int32_t EncodeTIFFStream(TPxEncodeArgs& Args);

}  // namespace codecs
