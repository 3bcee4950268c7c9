// Ratings in the first Exif directory of a JPEG file.
#include "imageio/metadata/ExifRatings.h"

#include <cstring>

#include "imageio/metadata/JpegSegments.h"

namespace imageio {
namespace {

// Puts a star rating and a percentage into a JPEG held in memory. If the file has an Exif segment,
// its block is patched in place and the file keeps its length; otherwise a new big-endian block is
// built and spliced in as a segment. An existing block is read in its own byte order through a
// view that checks no bounds, so each offset must be tested before it is used.
constexpr std::string_view kExifIdentifier{"Exif\0\0", 6};
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeUndefined = 7;
constexpr uint16_t kTagExifIfd = 0x8769;
constexpr uint16_t kTagPadding = 0xEA1C;
constexpr uint32_t kPaddingSize = 2060;

// Byte-order aware access to a TIFF block.
struct TTiffView {
  uint8_t* Data;
  size_t Size;
  bool BigEndian;
  uint16_t U16(size_t at) const {
    return BigEndian ? uint16_t(Data[at] << 8 | Data[at + 1]) : uint16_t(Data[at + 1] << 8 | Data[at]);
  }
  uint32_t U32(size_t at) const {
    return BigEndian ? uint32_t(U16(at)) << 16 | U16(at + 2) : uint32_t(U16(at + 2)) << 16 | U16(at);
  }
  // Const only for the view: Data points into the caller's JPEG, which this changes.
  void PutU16(size_t at, uint16_t v) const {
    Data[at + (BigEndian ? 0 : 1)] = uint8_t(v >> 8);
    Data[at + (BigEndian ? 1 : 0)] = uint8_t(v);
  }
};

// Writes the two ratings into the first directory of an Exif block in place.
bool WriteIntoBlock(uint8_t* block, size_t size, const TExifRatings& ratings) {
  // At least 6 + 8 bytes: the identifier and the TIFF header, so the header reads below stay
  // inside the block and tiffSize - 2 cannot wrap.
  if (size < kExifIdentifier.size() + 8 || std::memcmp(block, kExifIdentifier.data(), kExifIdentifier.size()) != 0)
    return false;
  uint8_t* tiff = block + kExifIdentifier.size();
  const size_t tiffSize = size - kExifIdentifier.size();
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return false;
  const TTiffView view{tiff, tiffSize, big};
  const uint32_t ifd = view.U32(4);
  // A directory offset below 8 would overlap the header; the upper limit leaves room for the
  // two-byte entry count.
  if (view.U16(2) != 42 || ifd < 8 || ifd > tiffSize - 2) return false;
  const uint16_t count = view.U16(ifd);
  int written = 0;
  for (size_t i = 0; i < count && written < 2; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (entry + 12 > tiffSize) break;  // the directory runs to the segment's end
    const uint16_t tag = view.U16(entry);
    if (tag != kTagRating && tag != kTagRatingPercent) continue;
    if (view.U16(entry + 2) != kTypeShort || view.U32(entry + 4) != 1) return false;
    const int32_t value = tag == kTagRating ? ratings.Rating : ratings.RatingPercent;
    // A single SHORT sits in the first two bytes of the entry's value field, at offset 8, in
    // either byte order.
    if (value >= 0) view.PutU16(entry + 8, uint16_t(value));
    // Counts entries met, even those left unchanged, so the loop can stop after two.
    ++written;
  }
  return true;
}

void PutEntry(std::vector<uint8_t>& out, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
  PutBE16(out, tag);
  PutBE16(out, type);
  PutBE32(out, count);
  PutBE32(out, value);
}

void PutPadding(std::vector<uint8_t>& out) {
  const size_t start = out.size();
  PutBE16(out, kTagPadding);  // the padding's own 8-byte header
  PutBE32(out, 8);
  // Sized from start, so the padding takes exactly the kPaddingSize bytes its directory entry
  // announces.
  out.resize(start + kPaddingSize, 0);
}

// The cast turns negatives into huge values, so one test covers both ends: -1 and 255 give 0, 254
// stays 254.
uint16_t LowByteOrZero(int32_t v) { return uint32_t(v) > 254 ? 0 : uint16_t(v & 0xFF); }

}  // namespace

std::vector<uint8_t> MakeRatingExifBlock(int32_t rating, int32_t percent) {
  // Header 8, first directory 2 + 4 x 12 + 4, Exif directory 2 + 12 + 4, then both paddings.
  constexpr uint32_t kExifIfd = 8 + 54;
  // Offsets count from the "MM" mark, not from the identifier: Exif directory at 62, paddings at
  // 80 and 2140. Adding an entry means changing these sums.
  constexpr uint32_t kPadding0 = kExifIfd + 18;
  constexpr uint32_t kPadding1 = kPadding0 + kPaddingSize;
  std::vector<uint8_t> out;
  PutText(out, kExifIdentifier);
  PutText(out, "MM");
  PutBE16(out, 42);
  PutBE32(out, 8);
  PutBE16(out, 4);
  // The shift moves the SHORT to the front of the big-endian field: rating 4 is stored as 00 04 00
  // 00. Entries stay in ascending tag order, as TIFF requires.
  PutEntry(out, kTagRating, kTypeShort, 1, uint32_t(LowByteOrZero(rating)) << 16);
  PutEntry(out, kTagRatingPercent, kTypeShort, 1, uint32_t(LowByteOrZero(percent)) << 16);
  PutEntry(out, kTagExifIfd, kTypeLong, 1, kExifIfd);
  PutEntry(out, kTagPadding, kTypeUndefined, kPaddingSize, kPadding0);
  PutBE32(out, 0);
  PutBE16(out, 1);
  PutEntry(out, kTagPadding, kTypeUndefined, kPaddingSize, kPadding1);
  PutBE32(out, 0);
  PutPadding(out);
  PutPadding(out);
  return out;
}

bool WriteExifRatings(std::vector<uint8_t>& jpeg, const TExifRatings& ratings) {
  raster::TPxMemStream source(jpeg);
  TJpegSegment segment;
  if (FindJpegSegment(source, kMarkerAPP1, "Exif", segment))
    return WriteIntoBlock(jpeg.data() + segment.DataPos(), size_t(segment.DataSize()), ratings);
  int64_t insertAt = 0;
  // JFIF expects its APP0 segment first, so the new block goes behind it.
  if (FindJpegSegment(source, kMarkerAPP0, {}, segment))
    insertAt = segment.End();
  else if (FindJpegSegment(source, kMarkerDQT, {}, segment))
    insertAt = segment.Start();
  else
    return false;
  const std::vector<uint8_t> block = MakeRatingExifBlock(ratings.NewRating, ratings.NewRatingPercent);
  jpeg = SpliceJpeg(jpeg, {}, insertAt, MakeJpegSegment(kMarkerAPP1, block));
  return true;
}

}  // namespace imageio
