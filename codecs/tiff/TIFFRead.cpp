// The TIFF reader: the directory chain with its loop and bounds guards, the
// page's tags and its Exif and GPS sub-directories into the parameter record,
// and the old-style JPEG page path (the thumbnail of an Exif block).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string>

#include "codecs/tiff/TIFFCodec.h"
#include "imageio/params/TIFFEnv.h"
#include "codecs/tiff/TIFFExifTags.h"
#include "codecs/tiff/TIFFPage.h"
#include "codecs/tiff/TIFFValues.h"
#include "imageio/params/ImageParams.h"
#include "imageio/drivers/PxJpeg.h"
#include "raster/core/PxLimits.h"
#include "raster/edit/PxMask.h"
#include "raster/rotate/PxOrientation.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using imageio::TImageParams;

// The page's directory and its sub-directories, each empty when absent.
struct TTIFFPage {
  TTIFFEnv Main;
  TTIFFEnv Exif;
  TTIFFEnv GPS;
  bool HasExif = false;
  bool HasGPS = false;
};

// A copy of the environment's stream, byte order and base without entries.
TTIFFEnv SameStream(const TTIFFEnv& env) {
  TTIFFEnv e;
  e.Intel = env.Intel;
  e.Stream = env.Stream;
  e.StreamBase = env.StreamBase;
  return e;
}

// The next-directory offset of a directory with entries; false when its entry
// count lies outside the stream or is 0 (both end the chain). A next offset
// that lies outside the stream reads as 0.
bool DirectoryLink(const TTIFFEnv& env, int64_t offset, uint32_t& next) {
  uint8_t b[4];
  next = 0;
  if (!TIFFReadBytesAt(env, offset, b, 2)) return false;
  const uint32_t count = TIFFGet16(b, env.Intel);
  if (count == 0) return false;
  if (TIFFReadBytesAt(env, offset + 2 + int64_t(count) * kTIFFEntrySize, b, 4)) next = TIFFGet32(b, env.Intel);
  return true;
}

// Walks the chain from first, loading directory wanted into page; the number
// of directories. The walk ends at a next offset of 0, one inside the header
// or outside the stream, one already visited (a loop), or after
// kTIFFMaxDirectories directories.
int32_t WalkChain(const TTIFFEnv& env, uint32_t first, int32_t wanted, TTIFFEnv& page, bool& loaded) {
  const int64_t size = env.Stream->Size();
  std::set<uint32_t> visited;
  uint32_t offset = first;
  int32_t count = 0;
  loaded = false;
  while (count < kTIFFMaxDirectories) {
    uint32_t next = 0;
    if (!DirectoryLink(env, offset, next)) break;
    if (count == wanted) loaded = TIFFLoadIFD(page, offset);
    ++count;
    visited.insert(offset);
    if (next == 0 || next < 8 || env.StreamBase + int64_t(next) >= size || visited.count(next) != 0) break;
    offset = next;
  }
  return count;
}

// Loads the sub-directory a pointer tag of the page names; false when the tag
// is absent or the directory cannot be loaded.
bool LoadSubDirectory(const TTIFFEnv& page, uint16_t tag, TTIFFEnv& sub) {
  if (TIFFTagExists(page, tag) < 0) return false;
  const auto offset = uint32_t(TIFFReadInteger(page, tag, 0));
  return offset != 0 && TIFFLoadIFD(sub, offset) && sub.NumTags > 0;
}

std::string Text(const TTIFFEnv& env, uint16_t tag) {
  std::string s;
  TIFFReadString(env, tag, true, s);
  return s;
}

std::u16string WideText(const TTIFFEnv& env, uint16_t tag) {
  std::u16string s;
  TIFFReadWideString(env, tag, s);
  return s;
}

void FillVars(const TTIFFEnv& env, const TImageParams& params, TTIFFVars& v, bool& unequalBits) {
  const bool oneTile = params.TIFF_GetTile() != -1;
  v.ImageWidth = TIFFReadInteger(env, oneTile ? 322 : 256, 0);
  v.ImageHeight = TIFFReadInteger(env, oneTile ? 323 : 257, 0);
  v.SamplesPerPixel = TIFFReadInteger(env, 277, 1);
  std::vector<int32_t> bits;
  TIFFReadIntegerArray(env, bits, 258);
  v.BitsPerSample = bits.empty() ? 1 : bits[0];
  unequalBits = std::any_of(bits.begin(), bits.end(), [&](int32_t b) { return b != bits[0]; });
  v.RowsPerStrip = TIFFReadInteger(env, 278, v.ImageHeight);
  if (v.RowsPerStrip <= 0 || v.RowsPerStrip > v.ImageHeight) v.RowsPerStrip = v.ImageHeight;
  v.PhotometricInterpretation = uint16_t(TIFFReadInteger(env, 262, 2));
  v.PlanarConfiguration = uint16_t(TIFFReadInteger(env, 284, 1));
  v.Orientation = uint16_t(TIFFReadInteger(env, 274, 1));
  v.Compression = uint16_t(TIFFReadInteger(env, 259, 1));
  v.FillOrder = TIFFReadInteger(env, 266, 1);
  if (v.FillOrder != 1 && v.FillOrder != 2) v.FillOrder = 1;
  v.T4Options = TIFFReadInteger(env, 292, 0);
  v.JPEGProc = TIFFReadInteger(env, 512, 0);
  v.JPEGInterchangeFormat = uint32_t(TIFFReadInteger(env, 513, 0));
  v.JPEGInterchangeFormatLength = uint32_t(TIFFReadInteger(env, 514, 0));
  if (v.SamplesPerPixel == 1 && v.BitsPerSample == 1 && v.Compression >= 1 && v.Compression <= 4 &&
      v.PhotometricInterpretation == 2)
    v.PhotometricInterpretation = 0;
}

imageio::TIOTIFFCompression CompressionOf(const TTIFFVars& v) {
  using enum imageio::TIOTIFFCompression;
  switch (v.Compression) {
    case 1: return ioTIFF_UNCOMPRESSED;
    case 2: return ioTIFF_CCITT1D;
    case 3: return (v.T4Options & 1) != 0 ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D;
    case 4: return ioTIFF_G4FAX;
    case 5: return ioTIFF_LZW;
    case 6: return ioTIFF_OLDJPEG;
    case 7: return ioTIFF_JPEG;
    case 8: return ioTIFF_DEFLATE;
    case 32773: return ioTIFF_PACKBITS;
    case 32946: return ioTIFF_ZIP;
    default: return ioTIFF_UNKNOWN;
  }
}

// Resolution and position: centimetres count 2.54 to the inch; a resolution
// that rounds to 0 dots takes the default.
void FillResolution(const TTIFFEnv& env, TImageParams& p) {
  const int32_t unit = TIFFReadInteger(env, 296, 2);
  const double factor = unit == 3 ? 2.54 : 1.0;
  const double x = TIFFReadRational(env, 282, imageio::DefaultDpiX()) * factor;
  const double y = TIFFReadRational(env, 283, imageio::DefaultDpiY()) * factor;
  const int32_t dpiX = TIFFRoundToInt32(x), dpiY = TIFFRoundToInt32(y);
  p.SetDpiX(dpiX == 0 ? imageio::DefaultDpiX() : dpiX);
  p.SetDpiY(dpiY == 0 ? imageio::DefaultDpiY() : dpiY);
  // The setters above tie the Exif resolutions to the whole dots; keep the exact values.
  imageio::FindImageParamsField("EXIF_XResolution")->StoreValue(p, x);
  imageio::FindImageParamsField("EXIF_YResolution")->StoreValue(p, y);
  p.SetEXIF_ResolutionUnit(unit);
  p.SetTIFF_XPos(TIFFTruncToInt32(TIFFReadRational(env, 286, 0) * factor));
  p.SetTIFF_YPos(TIFFTruncToInt32(TIFFReadRational(env, 287, 0) * factor));
}

// The palette: 2^bits entries of all reds, all greens, all blues; 8-bit
// values when every value is below 256, else the top 8 bits.
void FillColorMap(const TTIFFEnv& env, const TTIFFVars& v, TImageParams& p) {
  std::vector<int32_t> values;
  const int32_t count = TIFFReadIntegerArray(env, values, 320);
  const int64_t wanted = v.BitsPerSample >= 1 && v.BitsPerSample <= 16 ? int64_t(1) << v.BitsPerSample : 0;
  const int64_t n = std::min<int64_t>(wanted, count / 3);
  if (n <= 0) return;
  const bool eightBit = std::all_of(values.begin(), values.begin() + n * 3, [](int32_t x) { return x < 256; });
  const auto level = [&](int64_t i) { return uint8_t(eightBit ? values[size_t(i)] : (values[size_t(i)] >> 8)); };
  std::vector<raster::TRGB> colors(static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) colors[size_t(i)] = raster::TRGB{level(2 * n + i), level(n + i), level(i)};
  p.SetColorMap(std::move(colors));
}

// The blocks other programs keep in a page: XMP, annotations, IPTC, ICC.
void FillBlocks(const TTIFFEnv& env, TImageParams& p) {
  const int xmp = TIFFTagExists(env, 700);
  const bool xmpBytes = xmp >= 0 && (env.IFD[size_t(xmp)].DataType == ttByte ||
                                     env.IFD[size_t(xmp)].DataType == ttUndefined);
  if (xmpBytes) {
    const std::vector<uint8_t> raw = TIFFReadRawData(env, 700);
    p.SetXMP_Info(std::string(raw.begin(), raw.end()));
  } else {
    p.SetXMP_Info("");
  }
  if (TIFFTagExists(env, 32932) >= 0) {
    const std::vector<uint8_t> raw = TIFFReadRawData(env, 32932);
    p.ImagingAnnot().LoadFromStandardBuffer(raw.data(), int64_t(raw.size()));
  }
  const std::vector<uint8_t> iptc = TIFFReadValueBytes(env, 33723);
  p.IPTC_Info().Clear();
  if (!iptc.empty()) p.IPTC_Info().LoadFromStandardBuffer(iptc.data(), int64_t(iptc.size()));
  if (TIFFTagExists(env, 34675) >= 0) p.InputICCProfile().LoadFromBuffer(TIFFReadValueBytes(env, 34675));
}

void FillMainTags(const TTIFFEnv& env, const TTIFFVars& v, TImageParams& p) {
  p.SetWidth(v.ImageWidth);
  p.SetHeight(v.ImageHeight);
  p.SetOriginalWidth(v.ImageWidth);
  p.SetOriginalHeight(v.ImageHeight);
  p.SetBitsPerSample(v.BitsPerSample);
  p.SetSamplesPerPixel(v.SamplesPerPixel);
  p.SetTIFF_Compression(CompressionOf(v));
  if (v.PhotometricInterpretation <= 6)
    p.SetTIFF_PhotometInterpret(imageio::TIOTIFFPhotometInterpret(v.PhotometricInterpretation));
  else if (v.PhotometricInterpretation == 8)
    p.SetTIFF_PhotometInterpret(imageio::ioTIFF_CIELAB);
  p.SetTIFF_FillOrder(v.FillOrder);
  p.SetTIFF_DocumentName(Text(env, 269));
  p.SetTIFF_ImageDescription(Text(env, 270));
  p.SetEXIF_ImageDescription(p.TIFF_ImageDescription());
  p.SetTIFF_PageName(Text(env, 285));
  p.SetEXIF_Make(Text(env, 271));
  p.SetEXIF_Model(Text(env, 272));
  p.SetEXIF_DateTime(Text(env, 306));
  p.SetEXIF_Software(Text(env, 305));
  p.SetEXIF_Artist(Text(env, 315));
  p.SetEXIF_Copyright(Text(env, 33432));
  p.SetTIFF_Orientation(v.Orientation);
  p.SetTIFF_PlanarConf(v.PlanarConfiguration);
  FillResolution(env, p);
  p.SetTIFF_PageNumber(TIFFReadIntegerIndexed(env, 297, 0, 0));
  p.SetTIFF_PageCount(TIFFReadIntegerIndexed(env, 297, 1, 0));
  p.SetTIFF_NewSubfileType(TIFFReadInteger(env, 254, 0));
  for (int i = 0; i < 2; ++i) p.SetEXIF_WhitePoint(i, TIFFReadRationalIndexed(env, 318, i, -1));
  for (int i = 0; i < 6; ++i) p.SetEXIF_PrimaryChromaticities(i, TIFFReadRationalIndexed(env, 319, i, -1));
  for (int i = 0; i < 3; ++i) p.SetEXIF_YCbCrCoefficients(i, TIFFReadRationalIndexed(env, 529, i, -1));
  for (int i = 0; i < 6; ++i) p.SetEXIF_ReferenceBlackWhite(i, TIFFReadRationalIndexed(env, 532, i, -1));
  p.SetEXIF_YCbCrPositioning(TIFFReadInteger(env, 531, -1));
  p.SetEXIF_XPRating(TIFFReadInteger(env, 18246, -1));
  p.SetEXIF_XPRatingPercent(TIFFReadInteger(env, 18249, -1));
  p.SetEXIF_XPTitle(WideText(env, 40091));
  p.SetEXIF_XPComment(WideText(env, 40092));
  p.SetEXIF_XPAuthor(WideText(env, 40093));
  p.SetEXIF_XPKeywords(WideText(env, 40094));
  p.SetEXIF_XPSubject(WideText(env, 40095));
  FillColorMap(env, v, p);
  FillBlocks(env, p);
}

// One row of the Exif or GPS table into its fields; absent tags give the
// field's default (the Exif tables) or zero and empty (the GPS table).
void ReadTableRow(const TTIFFEnv& env, const TTIFFFieldTag& row, bool zeroDefaults, TImageParams& p) {
  for (size_t i = 0; i < TagValueCount(row); ++i) {
    const imageio::TImageParamsField* f = TagField(row, i);
    if (f == nullptr) continue;
    const double def = zeroDefaults ? 0.0 : TIFFValueNumber(f->Default);
    switch (row.Kind) {
      case tvRational:
      case tvSRational: f->SetValue(p, TIFFReadRationalIndexed(env, row.Tag, int64_t(i), def)); break;
      case tvShort: f->SetValue(p, double(TIFFReadInteger(env, row.Tag, int32_t(def)))); break;
      case tvByte: f->SetValue(p, double(TIFFReadFirstByte(env, row.Tag, int32_t(def)))); break;
      case tvText: f->SetValue(p, Text(env, row.Tag)); break;
      case tvVersion:
      case tvReference: {
        std::string s;
        TIFFReadMiniString(env, row.Tag, s);
        f->SetValue(p, s);
        break;
      }
    }
  }
}

// The user comment: an 8-byte character code, then the text (UTF-16 in the
// file's byte order for "UNICODE", 8-bit otherwise). The zero characters that
// end a written comment are not part of the text.
void ReadUserComment(const TTIFFEnv& env, TImageParams& p) {
  static const std::string kUnicode("UNICODE\0", 8);
  const std::vector<uint8_t> raw = TIFFReadRawData(env, kTagUserComment);
  std::u16string text;
  if (raw.size() < 9) {
    p.SetEXIF_UserCommentCode(kUnicode);
    p.SetEXIF_UserComment(text);
    return;
  }
  const std::string code(raw.begin(), raw.begin() + 8);
  if (code == kUnicode) {
    for (size_t i = 8; i + 1 < raw.size(); i += 2) text.push_back(char16_t(TIFFGet16(&raw[i], env.Intel)));
  } else {
    for (size_t i = 8; i < raw.size(); ++i) text.push_back(char16_t(raw[i]));
  }
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  p.SetEXIF_UserCommentCode(code);
  p.SetEXIF_UserComment(text);
}

void ReadMakerNote(const TTIFFEnv& env, TImageParams& p) {
  p.EXIF_MakerNote().Clear();
  const int i = TIFFTagExists(env, kTagMakerNote);
  if (i < 0) return;
  const TTIFFTAG& t = env.IFD[size_t(i)];
  const int64_t start = env.StreamBase + int64_t(t.DataPos);
  if (t.DataNum <= 4 || start >= env.Stream->Size()) return;
  env.Stream->SetPosition(start);
  p.EXIF_MakerNote().ReadFromStream(*env.Stream, int64_t(t.DataNum), env.Intel);
}

void FillExifTags(const TTIFFEnv& env, TImageParams& p) {
  for (const TTIFFFieldTag& row : ExifIFDTags()) ReadTableRow(env, row, false, p);
  p.SetEXIF_ISOSpeedRatings(0, TIFFReadIntegerIndexed(env, kTagISOSpeedRatings, 0, 0));
  p.SetEXIF_ISOSpeedRatings(1, TIFFReadIntegerIndexed(env, kTagISOSpeedRatings, 1, 0));
  ReadMakerNote(env, p);
  ReadUserComment(env, p);
}

void FillGPSTags(const TTIFFEnv& env, TImageParams& p) {
  for (const TTIFFFieldTag& row : GPSIFDTags()) ReadTableRow(env, row, true, p);
  std::string version, bytes;
  TIFFReadMiniString(env, kTagGPSVersionID, bytes);
  for (const char c : bytes) version += (version.empty() ? "" : ".") + std::to_string(uint8_t(c));
  // The writer keeps a GPS directory only with a version: one that came without
  // it gets the Exif 2.2 version, or its position would be lost on the next save.
  p.SetEXIF_GPSVersionID(version.empty() ? "2.2.0.0" : version);
  p.SetEXIF_GPSAltitudeRef(TIFFTagExists(env, kTagGPSAltitudeRef) >= 0
                               ? std::to_string(TIFFReadFirstByte(env, kTagGPSAltitudeRef, 0))
                               : std::string());
  // Only the tags the directory holds count as present: the writer emits no others.
  std::vector<int32_t> present;
  for (const TTIFFFieldTag& row : GPSIFDTags())
    if (TIFFTagExists(env, row.Tag) >= 0) present.push_back(row.Tag);
  p.SetEXIF_GPSTags(std::move(present));
}

// Decodes JPEG data into a new px24RGB raster through the JPEG driver, with a
// record of its own so the page's record keeps its fields; a size above
// maxSide is refused before any pixel is decoded. False on any failure.
bool DecodeJpegData(const std::vector<uint8_t>& data, raster::TPxBitmap& bitmap, int32_t maxSide, int32_t maxRows) {
  if (data.empty()) return false;
  raster::TPxMemStream stream(data.data(), int64_t(data.size()));
  TImageParams scratch;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  imageio::TJpegDecodeFlags flags;
  flags.ReadICC = false;
  flags.ReadMetadata = false;
  flags.MaxRows = maxRows;
  flags.HeaderOnly = true;
  try {
    imageio::DecodeJpegStream(stream, nullptr, nullptr, flags, progress, scratch);
    if (aborting.load() || scratch.Width() <= 0 || scratch.Height() <= 0 || scratch.Width() > maxSide ||
        scratch.Height() > maxSide)
      return false;
    stream.SetPosition(0);
    flags.HeaderOnly = false;
    imageio::DecodeJpegStream(stream, nullptr, &bitmap, flags, progress, scratch);
  } catch (const imageio::EPxJpegException&) {
    return false;
  }
  return !aborting.load() && !bitmap.IsEmpty() && bitmap.PixelFormat() == raster::px24RGB;
}

// The bytes of the JPEG data an old-style JPEG page keeps for strip r: the
// interchange-format block, for later strips the first marker segment of
// strip 0, then the strip itself; each part cut to what the stream holds.
std::vector<uint8_t> OldJpegStripBytes(const TTIFFEnv& env, const TTIFFVars& v, size_t r) {
  std::vector<uint8_t> out;
  if (v.JPEGInterchangeFormatLength > 0) out = TIFFReadClipped(env, v.JPEGInterchangeFormat, v.JPEGInterchangeFormatLength);
  if (r > 0) {
    uint8_t len[2];
    if (TIFFReadBytesAt(env, int64_t(uint32_t(v.StripOffsets[0])) + 2, len, 2)) {
      const std::vector<uint8_t> segment =
          TIFFReadClipped(env, uint32_t(v.StripOffsets[0]), uint32_t(len[0] << 8 | len[1]) + 2);
      out.insert(out.end(), segment.begin(), segment.end());
    }
  }
  const uint32_t count = r < v.StripByteCounts.size() ? uint32_t(v.StripByteCounts[r]) : 0;
  const std::vector<uint8_t> strip = TIFFReadClipped(env, uint32_t(v.StripOffsets[r]), count);
  out.insert(out.end(), strip.begin(), strip.end());
  return out;
}

// Copies a decoded strip into the page raster from row first on.
void PlaceStrip(raster::TPxBitmap& strip, raster::TPxBitmap& page, int32_t first, int32_t maxRows) {
  const int32_t rows = std::min({strip.Height(), maxRows, page.Height() - first});
  const size_t bytes = size_t(std::min(strip.Width(), page.Width())) * 3;
  std::vector<uint8_t> row(bytes);
  for (int32_t y = 0; y < rows; ++y) {
    std::copy_n(strip.GetScanline(y), bytes, row.begin());
    std::copy(row.begin(), row.end(), page.GetScanline(first + y));
  }
}

void DecodeOldJpegStrips(const TTIFFEnv& env, const TTIFFVars& v, TPxDecodeArgs& a, int32_t maxSide) {
  raster::TPxBitmap& page = *a.Bitmap;
  if (!page.Allocate(v.ImageWidth, v.ImageHeight, raster::px24RGB))
    return RefuseTIFFPage(a, "no memory for the TIFF page of " + std::to_string(v.ImageWidth) + " x " +
                                 std::to_string(v.ImageHeight) + " pixels");
  if (a.ExifThumbnail) page.FillBytes(0);
  const size_t strips = v.StripOffsets.size();
  for (size_t r = 0; r < strips && !a.Progress.IsAborting(); ++r) {
    const int64_t first = int64_t(v.RowsPerStrip) * int64_t(r);
    if (first >= v.ImageHeight) break;
    raster::TPxBitmap strip;
    if (!DecodeJpegData(OldJpegStripBytes(env, v, r), strip, maxSide, v.RowsPerStrip))
      return RefuseTIFFPage(a, "the old-style JPEG data of TIFF strip " + std::to_string(r) + " does not decode");
    PlaceStrip(strip, page, int32_t(first), v.RowsPerStrip);
    a.Progress.Report(int32_t(double(r) / double(strips) * 100.0));
  }
}

// An old-style JPEG page: by strips when the page has strip byte counts and a
// size, else the whole JPEG data at the interchange-format offset (or at the
// first strip), up to its stated length or the stream's end.
void DecodeOldJpeg(const TTIFFEnv& env, TTIFFVars& v, TPxDecodeArgs& a) {
  const int32_t maxSide = a.ExifThumbnail ? kExifThumbnailMaxSide : INT32_MAX;
  if (!v.StripByteCounts.empty() && !v.StripOffsets.empty() && v.ImageWidth > 0 && v.ImageHeight > 0) {
    DecodeOldJpegStrips(env, v, a, maxSide);
    return;
  }
  uint32_t start = v.JPEGInterchangeFormat;
  if (start == 0 && !v.StripOffsets.empty()) start = uint32_t(v.StripOffsets[0]);
  const int64_t rest = env.Stream->Size() - env.StreamBase - int64_t(start);
  const int64_t length = v.JPEGInterchangeFormatLength > 0 && v.JPEGInterchangeFormatLength <= rest
                             ? int64_t(v.JPEGInterchangeFormatLength)
                             : rest;
  raster::TPxBitmap whole;
  if (start == 0 || length <= 0 || !DecodeJpegData(TIFFReadClipped(env, start, length), whole, maxSide, -1))
    return RefuseTIFFPage(a, "the old-style JPEG data of the TIFF page does not decode");
  a.Bitmap->AssignImage(whole);
}

// Turns the alpha mask with the raster: through an 8-bit grey raster of its own.
void OrientMask(raster::TPxMask& mask, int32_t orientation) {
  if (orientation < 2 || orientation > 8 || mask.Width() <= 0 || mask.Height() <= 0) return;
  raster::TPxBitmap plane;
  if (!plane.Allocate(mask.Width(), mask.Height(), raster::px8g)) return;
  for (int32_t y = 0; y < mask.Height(); ++y)
    std::copy_n(mask.GetScanline(y), mask.Width(), plane.GetScanline(y));
  raster::ApplyOrientation(plane, orientation);
  mask.AllocateBits(plane.Width(), plane.Height(), 8);
  for (int32_t y = 0; y < plane.Height(); ++y)
    std::copy_n(plane.GetScanline(y), plane.Width(), mask.GetScanline(y));
  mask.SyncRect();
}

void DecodePage(const TTIFFEnv& env, TTIFFVars& v, TPxDecodeArgs& a) {
  if (a.Bitmap == nullptr) {
    a.Progress.Abort();
    return;
  }
  if (a.ExifThumbnail && (v.ImageWidth > kExifThumbnailMaxTaggedSide || v.ImageHeight > kExifThumbnailMaxTaggedSide)) {
    a.Progress.Abort();
    return;
  }
  FillPixelVars(env, v);
  const bool oldJpeg = (v.Compression == 6 || (v.JPEGInterchangeFormat != 0 && v.Compression != 5)) && v.JPEGProc < 2;
  if (oldJpeg) {
    DecodeOldJpeg(env, v, a);
  } else if (v.ImageWidth <= 0 || v.ImageHeight <= 0) {
    RefuseTIFFPage(a, "the TIFF page of " + std::to_string(v.ImageWidth) + " x " + std::to_string(v.ImageHeight) +
                          " pixels holds no picture");
  } else {
    DecodeTIFFPixels(env, v, a);
  }
  if (a.Progress.IsAborting() || !a.Params.TIFF_EnableAdjustOrientation()) return;
  raster::ApplyOrientation(*a.Bitmap, v.Orientation);
  if (a.AlphaMask != nullptr && *a.AlphaMask != nullptr) OrientMask(**a.AlphaMask, v.Orientation);
}

// Header and chain; false when there is no page to read (the abort flag tells whether that is an error).
bool FindPage(TPxDecodeArgs& a, TTIFFPage& page) {
  TTIFFEnv env;
  env.Stream = &a.Stream;
  env.StreamBase = a.RelativeOffsets ? a.Stream.Position() : 0;
  uint8_t header[8];
  if (!TIFFReadBytesAt(env, 0, header, 8) || header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) {
    RefuseTIFFPage(a, "the TIFF header is missing or has no byte order mark");
    return false;
  }
  env.Intel = header[0] == 'I';
  const uint32_t first = TIFFGet32(header + 4, env.Intel);
  if (first == 0) return false;
  page.Main = SameStream(env);
  bool loaded = false;
  a.ImageCount = WalkChain(env, first, a.Params.ImageIndex(), page.Main, loaded);
  if (!loaded) return false;
  const int32_t sub = a.Params.TIFF_SubIndex();
  if (sub >= 0 && TIFFTagExists(page.Main, 330) >= 0) {
    const auto offset = uint32_t(TIFFReadIntegerIndexed(page.Main, 330, sub, 0));
    if (offset != 0) TIFFLoadIFD(page.Main, offset);
  }
  page.Exif = SameStream(env);
  page.GPS = SameStream(env);
  page.HasExif = LoadSubDirectory(page.Main, kTagExifIFD, page.Exif);
  page.HasGPS = LoadSubDirectory(page.Main, kTagGPSIFD, page.GPS);
  return true;
}

}  // namespace

void DecodeTIFFStream(TPxDecodeArgs& Args) {
  Args.ImageCount = 0;
  TTIFFPage page;
  if (!FindPage(Args, page)) return;
  TImageParams& p = Args.Params;
  if (page.HasExif) p.SetEXIF_HasEXIFData(true);
  TTIFFVars v;
  bool unequalBits = false;
  FillVars(page.Main, p, v, unequalBits);
  if (unequalBits) return RefuseTIFFPage(Args, "the samples of the TIFF page differ in their bits");
  FillMainTags(page.Main, v, p);
  if (page.HasExif) FillExifTags(page.Exif, p);
  if (page.HasGPS) FillGPSTags(page.GPS, p);
  p.SetTIFF_ByteOrder(page.Main.Intel ? imageio::ioLittleEndian : imageio::ioBigEndian);
  p.SetImageCount(Args.ImageCount);
  // Sizes are 32-bit signed: a width of 0xFFFFFFFF reads -1. An Exif
  // thumbnail may leave them out (its JPEG data carries them).
  const bool sizeAbsent = Args.ExifThumbnail && (v.ImageWidth == 0 || v.ImageHeight == 0);
  const std::string size = std::to_string(v.ImageWidth) + " x " + std::to_string(v.ImageHeight);
  if (v.ImageWidth < 0 || v.ImageHeight < 0 || (!sizeAbsent && !raster::PxWithinDecodeLimits(v.ImageWidth, v.ImageHeight)))
    RefuseTIFFPage(Args, v.ImageWidth <= 0 || v.ImageHeight <= 0
                             ? "the TIFF page of " + size + " pixels holds no picture"
                             : "the TIFF page of " + size + " pixels exceeds the decode limits");
  if (v.BitsPerSample <= 0 || v.SamplesPerPixel <= 0)
    RefuseTIFFPage(Args, "the TIFF page declares " + std::to_string(v.SamplesPerPixel) + " samples of " +
                             std::to_string(v.BitsPerSample) + " bits");
  if (v.Compression == 5 && p.TIFF_LZWDecompFunc() == nullptr)
    RefuseTIFFPage(Args, "the TIFF page is LZW-compressed and no LZW decoder is set");
  if (!Args.HeaderOnly && !Args.Progress.IsAborting()) DecodePage(page.Main, v, Args);
  if (p.HasInputICCProfile() && p.InputICCProfile().IsTransforming()) p.InputICCProfile().FreeTransform();
}

namespace {

// The stream's header at its position: byte order and first directory; false
// for another mark. The position is restored by the callers.
bool ReadHeader(raster::TPxStream& stream, TTIFFEnv& env, uint32_t& first, uint8_t& ninth) {
  env.Stream = &stream;
  env.StreamBase = stream.Position();
  uint8_t header[9] = {};
  if (!TIFFReadBytesAt(env, 0, header, 9)) return false;
  if (header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) return false;
  env.Intel = header[0] == 'I';
  first = TIFFGet32(header + 4, env.Intel);
  ninth = header[8];
  return true;
}

// Sets the stream back to where it was on every way out.
struct TPositionKeeper {
  raster::TPxStream& Stream;
  int64_t Position;
  explicit TPositionKeeper(raster::TPxStream& s) : Stream(s), Position(s.Position()) {}
  ~TPositionKeeper() { Stream.SetPosition(Position); }
  TPositionKeeper(const TPositionKeeper&) = delete;
  TPositionKeeper& operator=(const TPositionKeeper&) = delete;
};

}  // namespace

bool ProbeTIFFStream(raster::TPxStream& Stream) {
  TPositionKeeper keep(Stream);
  TTIFFEnv env;
  uint32_t first = 0;
  uint8_t ninth = 0;
  if (!ReadHeader(Stream, env, first, ninth)) return false;
  const int64_t size = Stream.Size() - env.StreamBase;
  if (int64_t(first) >= size || (!env.Intel && ninth == 0xBA)) return false;
  return TIFFLoadIFD(env, first) && TIFFTagExists(env, 256) >= 0 && TIFFTagExists(env, 257) >= 0;
}

int32_t CountTIFFImages(raster::TPxStream& Stream) {
  TPositionKeeper keep(Stream);
  TTIFFEnv env;
  uint32_t first = 0;
  uint8_t ninth = 0;
  if (!ReadHeader(Stream, env, first, ninth) || first == 0) return 0;
  TTIFFEnv unused = SameStream(env);
  bool loaded = false;
  return WalkChain(env, first, -1, unused, loaded);
}

}  // namespace codecs
