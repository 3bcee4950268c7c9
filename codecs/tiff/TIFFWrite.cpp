// The TIFF writer: a new little-endian file or a page linked into one, with
// the description and resolution or the Exif tags, the Exif and GPS
// directories, and old-style JPEG pages (Exif thumbnails).
#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <set>
#include <cstring>
#include <span>
#include <string>

#include "codecs/CodecBytes.h"
#include "codecs/tiff/TIFFCodec.h"
#include "codecs/tiff/TIFFExifTags.h"
#include "codecs/tiff/TIFFValues.h"
#include "codecs/tiff/TIFFWriteOut.h"
#include "imageio/params/ImageParams.h"
#include "imageio/drivers/PxJpeg.h"
#include "raster/core/PxFraction.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using imageio::TImageParams;

bool HasTag(const TImageParams& p, uint16_t tag) {
  const std::vector<int32_t>& tags = p.EXIF_Tags();
  return std::find(tags.begin(), tags.end(), int32_t(tag)) != tags.end();
}

bool AllMinus1(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return v == -1; });
}

// One table row of the Exif or GPS directory, when its rule says so.
void WriteTableRow(TTagList& list, const TTIFFFieldTag& row, const TImageParams& p) {
  const imageio::TImageParamsField* f = TagField(row, 0);
  if (f == nullptr) return;
  const double first = FieldNumber(p, *f);
  const std::string text = FieldText(p, *f);
  switch (row.Rule) {
    case twTagged: if (!HasTag(p, row.Tag)) return; break;
    case twNotMinus1: if (first == -1) return; break;
    case twNotEmpty: if (text.empty()) return; break;
    case twAlways: break;
    // A GPS reference goes with every GPS directory that has one to give.
    case twGPSTagged: if (!p.HasGPSTag(row.Tag) && row.Kind != tvReference) return; break;
  }
  std::vector<double> values;
  for (size_t i = 0; i < TagValueCount(row); ++i) values.push_back(FieldNumber(p, *TagField(row, i)));
  switch (row.Kind) {
    case tvRational: list.Rationals(row.Tag, values, false); break;
    case tvSRational: list.Rationals(row.Tag, values, true); break;
    case tvShort: list.Integer(row.Tag, TIFFTruncToInt32(first)); break;
    case tvByte: {
      const uint8_t b = uint8_t(TIFFTruncToInt32(first));
      list.Bytes(row.Tag, ttUndefined, {&b, 1});
      break;
    }
    case tvText: list.Ascii(row.Tag, text); break;
    // A version of no characters has no entry (a count of 0 is no value).
    case tvVersion:
      if (!text.empty()) list.Mini(row.Tag, ttUndefined, text);
      break;
    // References are ASCII: the letters with one terminating zero.
    case tvReference: list.Ascii(row.Tag, text.substr(0, std::min(text.find('\0'), size_t(3)))); break;
  }
}

// The comment with its 8-byte character code: "UNICODE" as UTF-16 with a
// 2-byte terminator, "ASCII" as 8-bit text with a zero byte; no entry for an
// empty comment, a code that is not 8 bytes long or any other code.
void WriteUserComment(TTagList& list, const TImageParams& p) {
  static const std::string kUnicode("UNICODE\0", 8), kAscii("ASCII\0\0\0", 8);
  const std::string code = p.EXIF_UserCommentCode().empty() ? kUnicode : p.EXIF_UserCommentCode();
  const std::u16string& text = p.EXIF_UserComment();
  if (text.empty() || (code != kUnicode && code != kAscii)) return;
  std::vector<uint8_t> b(code.begin(), code.end());
  for (const char16_t c : text) {
    if (code == kUnicode) Put16(b, c);
    else b.push_back(c < 256 ? uint8_t(c) : uint8_t('?'));
  }
  b.insert(b.end(), code == kUnicode ? 2 : 1, 0);
  list.Bytes(kTagUserComment, ttUndefined, b);
}

// The maker note as its handler rebuilds it, at an even position.
void WriteMakerNote(TTagList& list, TTIFFOut& out, TImageParams& p) {
  if (p.EXIF_MakerNote().Data().Bytes().size() < 13 || out.Failed()) return;
  const uint32_t at = out.Align();
  int64_t written = 0;
  try {
    written = p.EXIF_MakerNote().WriteToStream(out.Stream());
  } catch (const raster::EPxStreamError&) {
    written = 0;
  }
  if (written > 0) list.Entry({kTagMakerNote, ttUndefined, uint32_t(written), at});
}

uint32_t WriteExifIFD(TTIFFOut& out, TImageParams& p) {
  TTagList list(out);
  for (const TTIFFFieldTag& row : ExifIFDTags()) WriteTableRow(list, row, p);
  const uint32_t iso[2] = {uint32_t(p.EXIF_ISOSpeedRatings(0)), uint32_t(p.EXIF_ISOSpeedRatings(1))};
  if (iso[1] != 0) list.Shorts(kTagISOSpeedRatings, iso);
  else if (iso[0] != 0) list.Short(kTagISOSpeedRatings, iso[0]);
  WriteUserComment(list, p);
  WriteMakerNote(list, out, p);
  // A directory of no entries is no directory to readers (libtiff refuses the file's Exif).
  return list.Empty() ? 0 : list.WriteIFD(0);
}

// "a.b.c.d" as four bytes; missing or unreadable parts count 0.
std::vector<uint8_t> VersionBytes(const std::string& text) {
  std::vector<uint8_t> b(4, 0);
  const char* s = text.data();
  const char* end = s + text.size();
  for (size_t i = 0; i < 4 && s < end; ++i) {
    unsigned v = 0;
    const auto r = std::from_chars(s, end, v);
    b[i] = uint8_t(v);
    s = r.ptr;
    while (s < end && *s != '.') ++s;
    if (s < end) ++s;
  }
  return b;
}

uint32_t WriteGPSIFD(TTIFFOut& out, const TImageParams& p) {
  TTagList list(out);
  list.Bytes(kTagGPSVersionID, ttByte, VersionBytes(p.EXIF_GPSVersionID()));
  for (const TTIFFFieldTag& row : GPSIFDTags()) WriteTableRow(list, row, p);
  const std::string& ref = p.EXIF_GPSAltitudeRef();
  if (!ref.empty()) {
    int v = 0;
    std::from_chars(ref.data(), ref.data() + ref.size(), v);
    const uint8_t b = uint8_t(v);
    list.Bytes(kTagGPSAltitudeRef, ttByte, {&b, 1});
  }
  return list.WriteIFD(0);
}

void ArrayRationals(TTagList& main, uint16_t tag, std::span<const double> values) {
  if (!AllMinus1(values)) main.Rationals(tag, values, false);
}

// The main directory's Exif entries, then the Exif and GPS directories.
void WriteExifTags(TTagList& main, TTIFFOut& out, TImageParams& p) {
  main.Ascii(270, p.EXIF_ImageDescription());
  if (p.EXIF_XResolution() != 0) main.Rational(282, p.EXIF_XResolution());
  if (p.EXIF_YResolution() != 0) main.Rational(283, p.EXIF_YResolution());
  main.Short(274, uint32_t(p.TIFF_Orientation()));
  main.Short(296, 2);
  main.Ascii(305, p.EXIF_Software());
  if (p.EXIF_XPRating() >= 0) main.Integer(18246, p.EXIF_XPRating());
  if (p.EXIF_XPRatingPercent() >= 0) main.Integer(18249, p.EXIF_XPRatingPercent());
  main.Wide(40091, p.EXIF_XPTitle());
  main.Wide(40092, p.EXIF_XPComment());
  main.Wide(40093, p.EXIF_XPAuthor());
  main.Wide(40094, p.EXIF_XPKeywords());
  main.Wide(40095, p.EXIF_XPSubject());
  main.Ascii(315, p.EXIF_Artist());
  main.Ascii(271, p.EXIF_Make());
  main.Ascii(272, p.EXIF_Model());
  main.Ascii(306, p.EXIF_DateTime());
  const double white[2] = {p.EXIF_WhitePoint(0), p.EXIF_WhitePoint(1)};
  ArrayRationals(main, 318, white);
  // Only the two defined positionings (centred, co-sited) are written.
  if (p.EXIF_YCbCrPositioning() > 0) main.Short(531, uint32_t(p.EXIF_YCbCrPositioning()));
  double primaries[6], coefficients[3], blackWhite[6];
  for (int i = 0; i < 6; ++i) primaries[i] = p.EXIF_PrimaryChromaticities(i);
  for (int i = 0; i < 3; ++i) coefficients[i] = p.EXIF_YCbCrCoefficients(i);
  for (int i = 0; i < 6; ++i) blackWhite[i] = p.EXIF_ReferenceBlackWhite(i);
  ArrayRationals(main, 319, primaries);
  ArrayRationals(main, 529, coefficients);
  ArrayRationals(main, 532, blackWhite);
  main.Ascii(33432, p.EXIF_Copyright());
  if (const uint32_t exif = WriteExifIFD(out, p); exif != 0) main.Entry({kTagExifIFD, ttLong, 1, exif});
  if (!p.EXIF_GPSVersionID().empty()) main.Entry({kTagGPSIFD, ttLong, 1, WriteGPSIFD(out, p)});
}

// The photometric code of an old-style JPEG page from the JPEG colour space
// (CMYK pages hold four-component JPEG data); YCbCr-K becomes RGB.
uint32_t JpegPhotometric(TImageParams& p) {
  using enum imageio::TIOJPEGColorspace;
  switch (p.TIFF_JPEGColorSpace()) {
    case ioJPEG_RGB: return 2;
    case ioJPEG_GRAYLEV: return 1;
    case ioJPEG_YCbCrK: p.SetTIFF_JPEGColorSpace(ioJPEG_RGB); return 2;
    case ioJPEG_CMYK: return 5;
    default: return 6;
  }
}

// The position of the first start-of-scan marker, 0 when there is none.
uint32_t StartOfScan(const std::vector<uint8_t>& jpeg) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return uint32_t(i);
  return 0;
}

// The blocks a page carries: IPTC, XMP, annotations, ICC profile.
void WritePageBlocks(TTagList& list, TImageParams& p) {
  std::vector<uint8_t> iptc = p.IPTC_Info().SaveToStandardBuffer(false);
  if (!iptc.empty()) {
    iptc.resize((iptc.size() + 3) / 4 * 4, 0);
    list.Add(33723, ttLong, uint32_t(iptc.size() / 4), iptc);
  }
  const std::string& xmp = p.XMP_Info();
  list.Bytes(700, ttByte, {reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()});
  if (p.HasImagingAnnot()) list.Bytes(32932, ttByte, p.ImagingAnnot().SaveToStandardBuffer());
  if (p.HasInputICCProfile() && p.InputICCProfile().IsValid() && !p.InputICCProfile().IsApplied()) {
    raster::TPxMemoryStream icc;
    p.InputICCProfile().SaveToStream(icc, true);
    list.Bytes(34675, ttUndefined, icc.Bytes());
  }
}

// A page of one old-style JPEG strip: the JPEG data whole at the
// interchange-format offset, its scan as the strip.
// False when the raster cannot be turned into JPEG data.
bool WriteOldJpegPage(TTagList& list, TTIFFOut& out, raster::TPxBitmap& bitmap, TImageParams& p) {
  raster::TPxBitmap copy;
  raster::TPxBitmap* work = &bitmap;
  if (bitmap.PixelFormat() != raster::px24RGB) {
    copy.Assign(bitmap);
    raster::ConvertPixelFormat(copy, raster::px24RGB);
    work = &copy;
  }
  const uint32_t photometric = JpegPhotometric(p);
  const uint32_t samples = photometric == 1 ? 1 : photometric == 5 ? 4 : 3;
  p.SetTIFF_Compression(imageio::ioTIFF_OLDJPEG);
  p.SetBitsPerSample(8);
  p.SetSamplesPerPixel(int32_t(samples));
  p.SetTIFF_PhotometInterpret(imageio::TIOTIFFPhotometInterpret(photometric <= 2 || photometric == 5 ? photometric : 6));
  std::vector<uint8_t> jpeg;
  if (!EncodeTIFFJpegData(*work, p.TIFF_JPEGQuality(), p.TIFF_JPEGColorSpace(), jpeg)) return false;
  list.Long(256, uint32_t(work->Width()));
  list.Long(257, uint32_t(work->Height()));
  const uint32_t bits[4] = {8, 8, 8, 8};
  list.Shorts(258, std::span<const uint32_t>(bits, samples));
  list.Short(259, 6);
  list.Short(262, photometric);
  list.Ascii(269, p.TIFF_DocumentName());
  const uint32_t at = out.Block(jpeg);
  const uint32_t scan = StartOfScan(jpeg);
  list.Long(514, uint32_t(jpeg.size()));
  list.Long(513, at);
  list.Long(278, uint32_t(work->Height()));
  list.Long(279, uint32_t(jpeg.size()) - scan);
  list.Long(273, at + scan);
  list.Short(512, 1);
  const uint32_t subsampling[2] = {2, 2};
  list.Shorts(530, subsampling);
  list.Short(277, samples);
  return true;
}

}  // namespace

void WriteTIFFPageTrailer(TTagList& list, TImageParams& p) {
  list.Ascii(285, p.TIFF_PageName());
  if (p.TIFF_XPos() != 0 || p.TIFF_YPos() != 0) {
    list.Rational(286, p.TIFF_XPos());
    list.Rational(287, p.TIFF_YPos());
  }
  // Of the subfile kinds only the page flag carries over: the output is never a reduced copy or a mask.
  list.Long(254, uint32_t(p.TIFF_NewSubfileType()) & 2);
  if (p.TIFF_PageNumber() >= 0 || p.TIFF_PageCount() >= 0) {
    const uint32_t page[2] = {uint32_t(std::max(p.TIFF_PageNumber(), 0)), uint32_t(std::max(p.TIFF_PageCount(), 0))};
    list.Shorts(297, page);
  }
  WritePageBlocks(list, p);
}

namespace {

// Append mode: the link to patch for page TIFF_ImageIndex and the value it
// held, the number of pages found plus 1, and for a damaged file the link that
// points past its end (else -1) and where the last directory's entries and
// link end. False when the TIFF is not little-endian or no link can be had.
struct TAppendPlace {
  int64_t Link = -1;
  uint32_t Next = 0;
  int32_t Pages = 1;
  int64_t DanglingLink = -1;
  int64_t ChainEnd = 0;
};

bool FindAppendLink(raster::TPxStream& s, int32_t index, TAppendPlace& place) {
  TTIFFEnv env;
  env.Stream = &s;
  uint8_t b[4];
  const int64_t start = s.Position();
  if (!TIFFReadBytesAt(env, start, b, 4) || b[0] != 'I' || b[1] != 'I') return false;
  int64_t at = start + 4;
  place.ChainEnd = at + 4;
  std::set<uint32_t> visited;
  for (int32_t i = 0;; ++i) {
    const uint32_t value = TIFFReadBytesAt(env, at, b, 4) ? TIFFGet32(b, true) : 0;
    const bool past = value != 0 && !TIFFReadBytesAt(env, value, b, 2);
    const bool ends = value == 0 || i + 1 >= kTIFFMaxDirectories || visited.contains(value) || past;
    if (i == index || (ends && i < index)) {
      place.Link = at;
      place.Next = ends ? 0 : value;
    }
    if (ends) {
      if (past && !visited.contains(value)) place.DanglingLink = at;
      place.Pages = i + 1;
      return place.Link >= 0;
    }
    visited.insert(value);
    at = int64_t(value) + 2 + int64_t(TIFFGet16(b, true)) * kTIFFEntrySize;
    place.ChainEnd = at + 4;
  }
}

void Patch32(TTIFFOut& out, int64_t at, uint32_t value) {
  std::vector<uint8_t> b;
  Put32(b, value);
  out.Stream().SetPosition(at);
  out.Put(b);
}

}  // namespace

int32_t EncodeTIFFStream(TPxEncodeArgs& Args) {
  TImageParams& p = Args.Params;
  raster::TPxStream& s = Args.Stream;
  if (Args.Bitmap != nullptr && Args.Bitmap->IsEmpty()) {
    Args.Progress.Abort();
    return 0;
  }
  TTIFFOut out(s, Args.Progress);
  if (Args.Bitmap != nullptr) ReserveRoom(s, Args.Bitmap->Size() + 65536);
  TAppendPlace place;
  if (Args.Insert) {
    const int32_t index = p.TIFF_ImageIndex() < 0 ? INT32_MAX : p.TIFF_ImageIndex();  // negative: append
    if (!FindAppendLink(s, index, place)) {
      Args.Progress.Abort();
      return 0;
    }
    // In a damaged file the new page must not become what the chain's last
    // directory names: a link past the end is cut, and a directory the end
    // cuts short is completed with zeros (no further link).
    if (place.DanglingLink >= 0 && place.DanglingLink != place.Link) Patch32(out, place.DanglingLink, 0);
    s.Seek(0, raster::TSeekOrigin::soEnd);
    if (const int64_t missing = place.ChainEnd - s.Position(); missing > 0) {
      const std::vector<uint8_t> zeros(size_t(missing), 0);
      out.Put(zeros.data(), missing);
      Patch32(out, place.ChainEnd - 4, 0);  // the bytes of the link the file did hold
      s.Seek(0, raster::TSeekOrigin::soEnd);
    }
  } else {
    place.Link = s.Position();
    const uint8_t placeholder[8] = {};
    out.Put(placeholder, 8);
  }
  TTagList list(out);
  if (p.EXIF_HasEXIFData()) {
    WriteExifTags(list, out, p);
  } else {
    list.Ascii(270, p.TIFF_ImageDescription());
    list.Rational(282, p.DpiX());
    list.Rational(283, p.DpiY());
    list.Short(296, 2);
  }
  if (Args.Bitmap != nullptr && p.TIFF_Compression() == imageio::ioTIFF_OLDJPEG) {
    if (!WriteOldJpegPage(list, out, *Args.Bitmap, p)) Args.Progress.Abort();
    if (!out.Failed()) WriteTIFFPageTrailer(list, p);
  } else if (Args.Bitmap != nullptr) {
    if (!WriteTIFFRasterPage(list, out, *Args.Bitmap, Args.AlphaMask, p, Args.Progress)) Args.Progress.Abort();
  }
  if (out.Failed()) return 0;
  const uint32_t ifd = list.WriteIFD(Args.Insert ? place.Next : 0);
  const int64_t end = s.Position();
  if (Args.Insert) {
    Patch32(out, place.Link, ifd);
  } else {
    std::vector<uint8_t> header = {'I', 'I'};
    Put16(header, 42);
    Put32(header, ifd);
    s.SetPosition(place.Link);
    out.Put(header);
  }
  s.SetPosition(end);
  return out.Failed() ? 0 : place.Pages;
}

}  // namespace codecs
