// The DICOM reader: the data set parser (implicit and explicit VR, both byte
// orders), frame location, native, RLE, JPEG, JPEG 2000 and lossless JPEG data.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imageio/formats/CodecEntryPoints.h"
#include "raster/core/PxBitmap.h"

namespace codecs {

// True when the 4 bytes after the 128-byte preamble are "DICM"; the position is restored.
bool ProbeDICOMStream(raster::TPxStream& Stream);

// Parses the data set from the stream's position (without "DICM" after a
// preamble, as implicit-VR little-endian data from the first byte) into the
// record's DICOM_Tags, and decodes frame ImageIndex (limited to the frames
// there are) unless HeaderOnly. Grey frames are rescaled, windowed and
// stretched; MONOCHROME1 is inverted. Missing or broken frame data and
// compressions this reader lacks set the abort flag; the tags read stay. A
// decode that gives no frame for a reason the file shows (no pixel data, data
// cut short, a layout or compression this reader lacks, big-endian data
// without a meta header) raises raster::EAbort with that reason. Without
// "DICM", a header-only parse that meets no whole element, or stops inside
// one other than the pixel data, sets the abort flag: the data is no data set.
void DecodeDICOMStream(TPxDecodeArgs& Args);

// The number of frames (a header-only parse), 0 when the parse fails; the position is restored.
int32_t CountDICOMFrames(raster::TPxStream& Stream);
// The same for the file FileName; 0 when it cannot be opened.
int32_t CountDICOMFrames(const std::string& FileName);

// The VR of (Group, Element) in the data dictionary: "xs" for elements not in
// it and those whose VR depends on the data, "!!" for items and delimiters.
std::string_view DICOMDictionaryVR(uint16_t Group, uint16_t Element);

// Decodes a lossless JPEG (start of frame 3) frame of Width x Height with
// Components samples per pixel into Bitmap: px8g or px16g for one component,
// px24RGB for three of 8 bits. False, with the raster as allocated, when the
// data is broken, does not match the size or is of another kind. RowDone, when
// set, hears the number of rows decoded after each row; its false stops the
// decode (false, the rows decoded so far kept).
using TLosslessRowDone = std::function<bool(int32_t Rows)>;
bool DecodeLosslessJpeg(std::span<const uint8_t> Data, int32_t Width, int32_t Height, int32_t Components,
                        raster::TPxBitmap& Bitmap, const TLosslessRowDone& RowDone = {});

}  // namespace codecs
