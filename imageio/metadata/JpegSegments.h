// JPEG segment walking shared by the metadata containers: the segment finder,
// the list of segments before the scan, and rebuilding a file around new segments.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "raster/core/PxStream.h"

namespace imageio {

// Failures of the metadata containers that reach the caller (a refused write).
class EImageryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// JPEG marker codes the containers look for.
inline constexpr uint8_t kMarkerAPP0 = 0xE0;
inline constexpr uint8_t kMarkerAPP1 = 0xE1;
inline constexpr uint8_t kMarkerAPP2 = 0xE2;
inline constexpr uint8_t kMarkerAPP13 = 0xED;
inline constexpr uint8_t kMarkerDQT = 0xDB;
// Largest value of a segment's 16-bit length field (it counts itself).
inline constexpr int64_t kMaxSegmentLength = 0xFFFF;

// One segment with a length field, found before the start of scan.
struct TJpegSegment {
  uint8_t Marker = 0;
  int64_t FirstByte = 0;  // the first FF before the marker code, fill bytes included
  int64_t LengthPos = 0;  // position of the big-endian length, just after the marker code
  uint16_t Length = 0;    // counts the length field and the data
  // A removed segment takes its fill bytes with it, so they never join what follows.
  int64_t Start() const { return FirstByte; }
  int64_t End() const { return LengthPos + Length; }
  int64_t DataPos() const { return LengthPos + 2; }
  int64_t DataSize() const { return int64_t(Length) - 2; }
};

// Walks the segments from the start of image to the start of scan, calling
// visit for each one with a length; visit answers false to stop. Stand-alone
// markers are passed. The walk stops at the start of scan, the end of image,
// a byte that is not a marker, or a length below 2 or running past the data.
// Answers false when the stream does not begin with FF D8.
using TJpegSegmentVisitor = std::function<bool(const TJpegSegment&)>;
bool WalkJpegSegments(raster::TPxStream& stream, const TJpegSegmentVisitor& visit);

// True when the segment's data begins with ident (read from the stream).
bool SegmentStartsWith(raster::TPxStream& stream, const TJpegSegment& segment, std::string_view ident);

// The segment finder: the first segment of marker whose data begins with ident
// (any segment of marker when ident is empty). On success the stream stands
// just after the identifier.
bool FindJpegSegment(raster::TPxStream& stream, uint8_t marker, std::string_view ident, TJpegSegment& found);

// Every segment of marker whose data begins with ident, in file order.
std::vector<TJpegSegment> FindJpegSegments(raster::TPxStream& stream, uint8_t marker, std::string_view ident);

// The number of colour components of the frame header before the scan (1 grey,
// 3 YCbCr or RGB, 4 CMYK or YCCK); 0 when there is no readable frame header.
int32_t JpegFrameComponents(raster::TPxStream& stream);

// The data bytes of a segment.
std::vector<uint8_t> ReadSegmentData(raster::TPxStream& stream, const TJpegSegment& segment);

// A complete segment: FF, marker, big-endian length, data. The data must fit
// a segment (at most kMaxSegmentLength - 2 bytes).
std::vector<uint8_t> MakeJpegSegment(uint8_t marker, std::span<const uint8_t> data);

// The file rebuilt: the removed segments (in file order, not overlapping) left
// out, and inserted placed at offset insertAt of the original.
std::vector<uint8_t> SpliceJpeg(std::span<const uint8_t> jpeg, std::span<const TJpegSegment> removed,
                                int64_t insertAt, std::span<const uint8_t> inserted);

// The stream's whole content, read from its beginning; false when it is
// larger than the decode limits allow.
bool ReadWholeStream(raster::TPxStream& stream, std::vector<uint8_t>& bytes);

// Empties the stream and writes bytes into it; true when every byte was taken.
bool ReplaceStreamContent(raster::TPxStream& stream, std::span<const uint8_t> bytes);

// Reads a whole file by its UTF-8 name, within the decode limits (raises the
// stream errors; EImageryError when the file is too large).
std::vector<uint8_t> ReadFileContent(const std::string& fileName);
// Writes bytes over a file through a temporary file beside it that then takes
// its name, so a failed write leaves the old file whole; the file's mode and
// user attributes go to the new file. True on success.
bool SaveOverFile(const std::string& fileName, std::span<const uint8_t> bytes);

// Big-endian helpers over bounds-checked byte spans.
inline uint16_t GetBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t GetBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void PutBE16(std::vector<uint8_t>& out, uint32_t v);
void PutBE32(std::vector<uint8_t>& out, uint32_t v);
void PutText(std::vector<uint8_t>& out, std::string_view text);

// Case-insensitive (ASCII) comparison and the extension test of file names.
bool SameTextNoCase(std::string_view a, std::string_view b);
bool HasJpegExtension(const std::string& fileName);
// The file name with its extension replaced (ext starts with ".").
std::string ChangeFileExt(const std::string& fileName, std::string_view ext);

}  // namespace imageio
