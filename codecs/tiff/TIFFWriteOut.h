// The output side of the TIFF writer shared by its units: the checked output
// stream and the entry list of one directory with its value blocks.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codecs/tiff/TIFFExifTags.h"
#include "codecs/tiff/TIFFValues.h"
#include "imageio/params/ImageParamsTypes.h"
#include "imageio/formats/ProgressRec.h"
#include "raster/core/PxFraction.h"
#include "raster/core/PxStream.h"

namespace imageio {
class TImageParams;
}
namespace raster {
class TPxBitmap;
class TPxMask;
}

namespace codecs {

// Rationals are written to this precision.
inline constexpr double kRationalPrecision = 5e-9;

inline void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// The output stream: every write is checked, a short one sets the abort flag
// and stops every later write; offsets are 32-bit stream positions.
class TTIFFOut {
 public:
  TTIFFOut(raster::TPxStream& stream, TProgressRec& progress) : fStream(stream), fProgress(progress) {}

  bool Failed() const { return fFailed || fProgress.IsAborting(); }
  raster::TPxStream& Stream() { return fStream; }

  void Put(const void* data, int64_t count) {
    if (Failed() || count <= 0) return;
    if (!raster::SafeStreamWrite(fStream, fProgress.Aborting, data, count)) Fail();
  }
  void Put(std::span<const uint8_t> bytes) { Put(bytes.data(), int64_t(bytes.size())); }

  // Pads to an even position and answers it; a position beyond 32 bits fails.
  uint32_t Align() {
    int64_t pos = fStream.Position();
    if ((pos & 1) != 0) {
      const uint8_t zero = 0;
      Put(&zero, 1);
      ++pos;
    }
    if (pos > int64_t(UINT32_MAX)) Fail();
    return uint32_t(pos);
  }
  // The bytes at an even position; answers their offset.
  uint32_t Block(std::span<const uint8_t> bytes) {
    const uint32_t at = Align();
    Put(bytes);
    return at;
  }

 private:
  void Fail() {
    fFailed = true;
    fProgress.Abort();
  }
  raster::TPxStream& fStream;
  TProgressRec& fProgress;
  bool fFailed = false;
};

struct TOutTag {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  uint32_t Value = 0;  // the value itself when it fits in 4 bytes, else its offset
};

// The entries of one directory; values of more than 4 bytes are written to
// the output at once, each at an even position.
class TTagList {
 public:
  explicit TTagList(TTIFFOut& out) : fOut(out) {}

  void Add(uint16_t tag, uint16_t type, uint32_t count, std::span<const uint8_t> bytes) {
    TOutTag t{tag, type, count, 0};
    if (bytes.size() <= 4) {
      for (size_t i = 0; i < bytes.size(); ++i) t.Value |= uint32_t(bytes[i]) << (8 * i);
    } else {
      t.Value = fOut.Block(bytes);
    }
    fEntries.push_back(t);
  }
  void Short(uint16_t tag, uint32_t v) { Shorts(tag, {&v, 1}); }
  void Shorts(uint16_t tag, std::span<const uint32_t> values) {
    std::vector<uint8_t> b;
    for (const uint32_t v : values) Put16(b, v);
    Add(tag, ttShort, uint32_t(values.size()), b);
  }
  void Long(uint16_t tag, uint32_t v) { Longs(tag, {&v, 1}); }
  // LONG values; more than one always lie at an even position.
  void Longs(uint16_t tag, std::span<const uint32_t> values) {
    std::vector<uint8_t> b;
    for (const uint32_t v : values) Put32(b, v);
    if (values.size() == 1) Add(tag, ttLong, 1, b);
    else fEntries.push_back({tag, ttLong, uint32_t(values.size()), fOut.Block(b)});
  }
  // A SHORT when the value fits one, else a LONG.
  void Integer(uint16_t tag, int64_t v) {
    if (v >= 0 && v <= 0xFFFF) Short(tag, uint32_t(v));
    else Long(tag, uint32_t(v));
  }
  void Rationals(uint16_t tag, std::span<const double> values, bool isSigned) {
    std::vector<uint8_t> b;
    for (const double v : values) {
      const raster::TPxFraction f = raster::FloatToFraction(isSigned ? v : std::max(v, 0.0), kRationalPrecision);
      Put32(b, uint32_t(f.Numerator));
      Put32(b, uint32_t(f.Denominator));
    }
    // Eight bytes never fit the entry: rationals always lie at an even position.
    fEntries.push_back({tag, uint16_t(isSigned ? ttSRational : ttRational), uint32_t(values.size()), fOut.Block(b)});
  }
  void Rational(uint16_t tag, double v, bool isSigned = false) { Rationals(tag, {&v, 1}, isSigned); }
  // No entry for an empty text; the text with its terminating zero (inside
  // the entry up to 3 characters).
  void Ascii(uint16_t tag, const std::string& s) {
    if (s.empty()) return;
    std::vector<uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    Add(tag, ttAscii, uint32_t(b.size()), b);
  }
  // Up to 4 bytes inside the entry, the count their number.
  void Mini(uint16_t tag, uint16_t type, const std::string& s) {
    const std::vector<uint8_t> b(s.begin(), s.begin() + std::min<ptrdiff_t>(ptrdiff_t(s.size()), 4));
    Add(tag, type, uint32_t(b.size()), b);
  }
  // UTF-16 little-endian text with a 2-byte terminator, as BYTE values; no entry when empty.
  void Wide(uint16_t tag, const std::u16string& s) {
    if (s.empty()) return;
    std::vector<uint8_t> b;
    for (const char16_t c : s) Put16(b, c);
    Put16(b, 0);
    Add(tag, ttByte, uint32_t(b.size()), b);
  }
  void Bytes(uint16_t tag, uint16_t type, std::span<const uint8_t> bytes) {
    if (!bytes.empty()) Add(tag, type, uint32_t(bytes.size()), bytes);
  }
  // An entry whose value was written elsewhere.
  void Entry(const TOutTag& t) { fEntries.push_back(t); }
  bool Empty() const { return fEntries.empty(); }

  // Writes the directory at an even position: the count, the entries sorted
  // by tag, the next-directory offset. Answers its offset.
  uint32_t WriteIFD(uint32_t next) {
    std::stable_sort(fEntries.begin(), fEntries.end(), [](const TOutTag& a, const TOutTag& b) { return a.Tag < b.Tag; });
    std::vector<uint8_t> b;
    Put16(b, uint32_t(fEntries.size()));
    for (const TOutTag& t : fEntries) {
      Put16(b, t.Tag);
      Put16(b, t.Type);
      Put32(b, t.Count);
      Put32(b, t.Value);
    }
    Put32(b, next);
    return fOut.Block(b);
  }

 private:
  TTIFFOut& fOut;
  std::vector<TOutTag> fEntries;
};

// The raster as JPEG data through the JPEG driver, with a record of its own
// holding only the quality and the colour space. False on any failure.
bool EncodeTIFFJpegData(raster::TPxBitmap& Bitmap, int32_t Quality, imageio::TIOJPEGColorspace ColorSpace,
                        std::vector<uint8_t>& Out);

// What follows a page's pixels: page name, position, subfile type, page
// number and the IPTC, XMP, annotation and ICC blocks.
void WriteTIFFPageTrailer(TTagList& List, imageio::TImageParams& Params);

// A page with a raster (every compression but old-style JPEG): the record is
// normalised to what the raster can carry and gets back the bits, samples,
// photometric interpretation and compression written; then the pixel tags,
// the strips and the trailer. Alpha, when given, is the raster's transparency
// (8 bits, top row first). False when the page cannot be written.
bool WriteTIFFRasterPage(TTagList& List, TTIFFOut& Out, raster::TPxBitmap& Bitmap, const raster::TPxMask* Alpha,
                         imageio::TImageParams& Params, TProgressRec& Progress);

}  // namespace codecs
