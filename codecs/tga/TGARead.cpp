// Targa reading: the probe, footer and extension area, the header, the colour
// map and the raw or run-length pixel rows in any of the four origins.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "codecs/CodecBytes.h"
#include "codecs/CodecReader.h"
#include "codecs/tga/TGACodec.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/NativeCodecs.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxAccessScope.h"
#include "raster/core/PxLimits.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using raster::TPxBitmap;
using raster::TPxStream;
using raster::TRGB;

// Turns a Targa stream into a raster, its parameters and, where asked for, an alpha mask. Decoding
// sets default parameters, looks for the footer at the stream's end, returns to the start and then
// takes header, identification field, colour map and pixels in file order, since each part begins
// where the one before it ends. DecodeRows pulls its rows through TPixelRows, which draws bytes
// from a TByteSource; both carry state from row to row, so one object must serve the whole
// picture. The probe uses the same header parsing and the same type and depth tests.
constexpr int64_t kHeaderSize = 18;
constexpr int64_t kFooterSize = 26;
constexpr int64_t kExtensionSize = 495;
constexpr char kSignature[] = "TRUEVISION-XFILE.";  // with its 0 byte, the footer's last 18 bytes

// ParseHeader fills these members by position, so their order must stay that of its list.
struct TTGAHeader {
  uint8_t IdLength = 0, MapType = 0, ImageType = 0;
  uint16_t MapFirst = 0, MapLength = 0;
  uint8_t MapEntryBits = 0;
  uint16_t XOrigin = 0, YOrigin = 0, Width = 0, Height = 0;
  uint8_t Depth = 0, Descriptor = 0;
};

// b must hold all 18 bytes. Two-byte fields have the low byte first: 0x40 0x01 at offset 12 is a
// width of 320.
TTGAHeader ParseHeader(const uint8_t* b) {
  return {b[0], b[1], b[2], Le16(b + 3), Le16(b + 5), b[7], Le16(b + 8), Le16(b + 10), Le16(b + 12), Le16(b + 14),
          b[16], b[17]};
}

// Types 9 to 11 are the run-length forms of 1 to 3, which is why later code tests ImageType >= 9
// for compression.
bool KnownType(uint8_t t) { return t == 1 || t == 2 || t == 3 || t == 9 || t == 10 || t == 11; }
bool KnownDepth(uint8_t d) { return d == 1 || d == 4 || d == 8 || d == 16 || d == 24 || d == 32; }

// A 15/16-bit colour: 5 bits each of red, green and blue, spread over 0..255.
uint8_t Level5(uint32_t v) { return uint8_t((v & 0x1F) << 3 | (v & 0x1F) >> 2); }
// Blue sits in the low five bits and is also TRGB's first member. Level5 repeats the top bits in
// the low ones, so 31 gives the full 255 and 16 gives 132.
TRGB Colour16(uint32_t v) { return {Level5(v), Level5(v >> 5), Level5(v >> 10)}; }

// Grey files of 16 bits hold a grey byte and an alpha byte, not 5-bit colours.
bool GreyAlpha(const TTGAHeader& h) { return h.Depth == 16 && (h.ImageType == 3 || h.ImageType == 11); }

// Stops at the first 0 byte, or takes all n bytes when there is none, so an unterminated field is
// not read past its end.
std::string FixedText(const uint8_t* p, size_t n) {
  const size_t len = size_t(std::find(p, p + n, uint8_t(0)) - p);
  return std::string(reinterpret_cast<const char*>(p), len);
}

// Counts whole days from 30 December 1899 to the local date, without a time of day: 1 January 1970
// gives 25569. The tm fields count years from 1900 and months from 0, hence the two additions.
imageio::TPxDateTime Today() {
  using namespace std::chrono;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const sys_days today = year{local.tm_year + 1900} / month(unsigned(local.tm_mon + 1)) / day(unsigned(local.tm_mday));
  return {double((today - sys_days(year{1899} / December / 30)).count())};
}

// The extension area's date and time, when it is a real one.
bool ReadDate(const uint8_t* e, imageio::TPxDateTime& out) {
  using namespace std::chrono;
  const unsigned mo = Le16(e + 367), d = Le16(e + 369), y = Le16(e + 371);
  const unsigned hh = Le16(e + 373), mi = Le16(e + 375), ss = Le16(e + 377);
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1 || y > 2499 || hh >= 24 || mi >= 60 || ss >= 60) return false;
  const year_month_day ymd{year(int(y)), month(mo), day(d)};
  // Catches days the month does not have, such as 30 February, which pass the range test above.
  if (!ymd.ok()) return false;
  const double days = double((sys_days(ymd) - sys_days(year{1899} / December / 30)).count());
  // The time becomes the fraction of the day: 18:00 on 1 January 1970 gives 25569.75.
  out.Value = days + (hh * 3600.0 + mi * 60.0 + ss) / 86400.0;
  return true;
}

// The footer and, when both are there in full, the extension area's fields.
void ReadExtension(TPxStream& s, int64_t start, imageio::TImageParams& P) {
  const int64_t size = s.Size();
  if (size - start < kHeaderSize + kFooterSize) return;
  uint8_t f[kFooterSize];
  s.SetPosition(size - kFooterSize);
  if (ReadPadded(s, f, kFooterSize) < kFooterSize || std::memcmp(f + 8, kSignature, sizeof kSignature) != 0) return;
  const int64_t offset = Le32(f);
  // The offset counts from the picture's own start, not the stream's. An offset of 0 is below the
  // header size and so means no extension area; the area must also end before the footer begins.
  if (offset < kHeaderSize || start + offset + kExtensionSize > size - kFooterSize) return;
  uint8_t e[kExtensionSize];
  s.SetPosition(start + offset);
  if (ReadPadded(s, e, kExtensionSize) < kExtensionSize) return;
  P.SetTGA_Author(FixedText(e + 2, 41));
  P.SetTGA_ImageName(FixedText(e + 379, 41));
  imageio::TPxDateTime date;
  if (ReadDate(e, date)) P.SetTGA_Date(date);
  // Red has the lowest of the three offsets while TRGB lists blue first, so the offsets run
  // downwards.
  P.SetTGA_Background({e[473], e[472], e[471]});
  // A zero in either half keeps the default that DecodeTGAStream set and avoids a division by
  // zero. For the gamma below, 22000 over 10000 gives 2.2.
  if (Le16(e + 474) != 0 && Le16(e + 476) != 0) P.SetTGA_AspectRatio(double(Le16(e + 474)) / Le16(e + 476));
  if (Le16(e + 478) != 0 && Le16(e + 480) != 0) P.SetTGA_Gamma(double(Le16(e + 478)) / Le16(e + 480));
}

// The colour map and what it gives: colours, alpha per entry, whether entries had alpha.
struct TColourMap {
  std::array<TRGB, 256> Colours{};
  std::array<uint8_t, 256> Alpha{};
  bool WithAlpha = false;
};

// Colours for a mapped picture without a map of its own, and for entries its map does not cover.
// Blue comes from the index's low two bits, green from the next three, red from the top three:
// index 9 gives blue 124, green 92, red 28. Alpha must be set here because ReadMap writes it for
// 32-bit entries alone.
void DefaultMap(TColourMap& m) {
  for (size_t i = 0; i < 256; ++i)
    m.Colours[i] = {uint8_t((i & 3) * 64 + 60), uint8_t((i >> 2 & 7) * 32 + 28), uint8_t((i >> 5 & 7) * 32 + 28)};
  m.Alpha.fill(255);
}

// Reads the file's map (entries past 255 are skipped); false for an entry size it cannot read.
bool ReadMap(TPxStream& s, const TTGAHeader& h, TColourMap& m, std::vector<TRGB>& listed) {
  const int bits = h.MapEntryBits;
  if (bits != 15 && bits != 16 && bits != 24 && bits != 32) return false;
  // Entries of 15 and 16 bits both take two bytes, as (15 + 7) / 8 is 2.
  const int64_t entry = (bits + 7) / 8;
  // The whole map is read, even entries that are not kept, so that the stream then stands at the
  // first pixel byte.
  std::vector<uint8_t> raw(size_t(entry) * h.MapLength);
  ReadPadded(s, raw.data(), int64_t(raw.size()));
  for (int64_t i = 0; i < h.MapLength; ++i) {
    const int64_t at = int64_t(h.MapFirst) + i;
    // With MapFirst 250 and ten entries, six land at 250 to 255 and the other four are dropped.
    if (at >= 256) break;
    const uint8_t* p = raw.data() + i * entry;
    m.Colours[size_t(at)] = entry == 2 ? Colour16(Le16(p)) : TRGB{p[0], p[1], p[2]};
    if (bits == 32) m.Alpha[size_t(at)] = p[3];
  }
  m.WithAlpha = bits == 32;
  listed.assign(m.Colours.begin(), m.Colours.begin() + std::min<int64_t>(h.MapLength, 256));
  return true;
}

// Pixel bytes from the stream through a buffer of its own.
class TByteSource {
 public:
  explicit TByteSource(TPxStream& s) : fStream(s) {}
  // Copies up to n bytes; answers the number copied.
  int64_t Take(uint8_t* dst, int64_t n) {
    int64_t done = 0;
    while (done < n) {
      if (fAt == fFill) {
        // A negative result counts as the end of the data, just as 0 does. The buffer may take in
        // more than was asked for, so the stream's own position runs ahead of the pixels used.
        fFill = std::max<int64_t>(fStream.Read(fBuffer.data(), int64_t(fBuffer.size())), 0);
        fAt = 0;
        if (fFill == 0) break;
      }
      const int64_t k = std::min(n - done, fFill - fAt);
      std::memcpy(dst + done, fBuffer.data() + fAt, size_t(k));
      fAt += k;
      done += k;
    }
    return done;
  }

 private:
  TPxStream& fStream;
  std::array<uint8_t, 65536> fBuffer{};
  int64_t fFill = 0, fAt = 0;
};

// One row of file pixels (bytes per pixel each), raw or run-length; runs go on
// across rows. False when the data ended (the rest of the row is 0).
class TPixelRows {
 public:
  TPixelRows(TPxStream& s, int64_t bytesPerPixel, bool rle) : fSource(s), fBpp(bytesPerPixel), fRLE(rle) {}

  bool Next(uint8_t* row, int64_t pixels) {
    int64_t done = 0;
    if (!fRLE) {
      // The division drops a torn last pixel: 10 bytes at 3 per pixel count as 3 pixels, and the
      // clearing below starts at byte 9.
      done = fSource.Take(row, pixels * fBpp) / fBpp;
    } else {
      while (done < pixels) {
        if (fLeft == 0) {
          uint8_t head = 0;
          if (fSource.Take(&head, 1) != 1) break;
          // The low seven bits hold the count less one and the top bit marks a run: 0x83 repeats
          // one value 4 times, 0x02 announces 3 literal pixels.
          fLeft = (head & 0x7F) + 1;
          fRun = (head & 0x80) != 0;
          if (fRun && fSource.Take(fValue, fBpp) != fBpp) break;
        }
        // A packet may outlast the row. A run of 128 in rows of 100 pixels fills this one and
        // leaves fLeft at 28, with fValue kept for the next call.
        const int64_t n = std::min(fLeft, pixels - done);
        if (fRun) {
          for (int64_t k = 0; k < n; ++k) std::memcpy(row + (done + k) * fBpp, fValue, size_t(fBpp));
        } else if (fSource.Take(row + done * fBpp, n * fBpp) != n * fBpp) {
          // done has not moved on, so a literal stretch that was cut short is cleared as a whole
          // below.
          break;
        }
        done += n;
        fLeft -= n;
      }
    }
    if (done < pixels) std::memset(row + done * fBpp, 0, size_t((pixels - done) * fBpp));
    return done == pixels;
  }

 private:
  TByteSource fSource;
  int64_t fBpp;
  bool fRLE;
  int64_t fLeft = 0;
  bool fRun = false;
  // Holds the widest pixel, 4 bytes at depth 32.
  uint8_t fValue[4] = {};
};

// Goes pixel by pixel because reversing bytes would misplace pixels when the width is not a
// multiple of 8: at width 10, pixel 0 comes from pixel 9, in the second byte. The copy is needed
// as source and target overlap; padding bits end up 0.
void MirrorBits(uint8_t* row, int64_t width) {
  std::vector<uint8_t> copy(row, row + (width + 7) / 8);
  std::memset(row, 0, copy.size());
  for (int64_t x = 0; x < width; ++x) {
    const int64_t from = width - 1 - x;
    if (copy[size_t(from / 8)] >> (7 - from % 8) & 1) row[x / 8] |= uint8_t(0x80 >> (x % 8));
  }
}

constexpr char kFormat[] = "Targa";

// Bytes a file pixel takes, and file pixels (packed bytes at depths 1 and 4) a row takes.
int64_t BytesPerPixel(const TTGAHeader& h) { return h.Depth <= 4 ? 1 : h.Depth / 8; }
// Part bytes round up: width 10 at depth 1 takes 2 bytes, width 5 at depth 4 takes 3.
int64_t RowUnits(const TTGAHeader& h) {
  return h.Depth == 1 ? (int64_t(h.Width) + 7) / 8 : h.Depth == 4 ? (int64_t(h.Width) + 1) / 2 : h.Width;
}

// The least the first row takes: its raw bytes, or a full run-length packet per 128 pixels.
int64_t FirstRowBytes(const TTGAHeader& h) {
  // For 300 run-length pixels of 24 bits this gives 3 packets of 4 bytes, 12 in all, against 900
  // bytes raw.
  const int64_t units = RowUnits(h), bpp = BytesPerPixel(h);
  return h.ImageType >= 9 ? (units + 127) / 128 * (1 + bpp) : units * bpp;
}

// Needs the stream at the first pixel byte and a raster already allocated at the header's size and
// opened for writing.
void DecodeRows(TPxDecodeArgs& Args, const TTGAHeader& h, const TColourMap& map) {
  TPxBitmap& b = *Args.Bitmap;
  TProgressRec& p = Args.Progress;
  const int64_t w = h.Width, height = h.Height;
  const int64_t bpp = BytesPerPixel(h);
  // Depth 1 and 4: packed bytes, raw only.
  const int64_t rowUnits = RowUnits(h);
  const bool greyAlpha = GreyAlpha(h), greyAlphaUsed = greyAlpha && (h.Descriptor & 0x0F) != 0;
  TPixelRows rows(Args.Stream, bpp, h.ImageType >= 9);
  std::vector<uint8_t> raw(size_t(rowUnits * bpp));
  // May be null; alpha values are then worked out but not stored.
  raster::TPxMask* mask = Args.AlphaMask && *Args.AlphaMask ? Args.AlphaMask->get() : nullptr;
  const bool topDown = (h.Descriptor & 0x20) != 0, mirror = (h.Descriptor & 0x10) != 0;
  bool anyAlpha = false;
  p.per1 = 100.0 / double(height);
  int64_t whole = 0;
  for (int64_t k = 0; k < height; ++k) {
    const bool complete = rows.Next(raw.data(), rowUnits);
    if (complete) whole = k + 1;
    // The bottom row comes first unless bit 0x20 is set: of 100 rows, k = 0 then goes to y = 99.
    const int32_t y = int32_t(topDown ? k : height - 1 - k);
    uint8_t* dst = b.GetScanline(y);
    uint8_t* alpha = mask ? mask->GetScanline(y) : nullptr;
    if (h.Depth == 1) {
      std::memcpy(dst, raw.data(), size_t(rowUnits));
      if (mirror) MirrorBits(dst, w);
    } else {
      auto* rgb = reinterpret_cast<TRGB*>(dst);
      for (int64_t x = 0; x < w; ++x) {
        const uint8_t* px = raw.data() + (h.Depth == 4 ? x / 2 : x * bpp);
        const int64_t to = mirror ? w - 1 - x : x;
        uint8_t a = 255;
        switch (h.Depth) {
          case 4: {
            // The left pixel of a pair is in the high half: 0x2F holds index 2, then index 15.
            const uint8_t index = px[0] >> ((x & 1) ? 0 : 4) & 0x0F;
            rgb[to] = map.Colours[index];
            a = map.Alpha[index];
            break;
          }
          case 8:
            // Grey pixels without a map come this way too, through the grey ramp that
            // DecodeTGAStream puts in the map.
            rgb[to] = map.Colours[px[0]];
            a = map.Alpha[px[0]];
            break;
          case 16:
            if (greyAlpha) {
              rgb[to] = {px[0], px[0], px[0]};
              // When the descriptor declares no alpha bits, the second byte is ignored and the
              // pixel stays opaque.
              if (greyAlphaUsed) a = px[1];
            } else {
              rgb[to] = Colour16(Le16(px));
            }
            break;
          // The file and TRGB both put blue first, so the bytes go over in order.
          case 24: rgb[to] = {px[0], px[1], px[2]}; break;
          default:
            rgb[to] = {px[0], px[1], px[2]};
            a = px[3];
        }
        if (alpha) alpha[to] = a;
        anyAlpha |= a != 0;
      }
    }
    p.Report(int32_t(double(k + 1) * p.per1));
    // Rows not reached keep what was filled in before decoding: black in the raster, 255 in the
    // mask.
    if (!complete || p.IsAborting()) break;
  }
  if (mask) {
    mask->SyncRect();
    // Alpha that is 0 everywhere would hide the whole picture, so such a mask is dropped.
    if (!anyAlpha) Args.AlphaMask->reset();
  }
  RowsRead(Args, kFormat, whole, height);
}

void FillLayout(const TTGAHeader& h, imageio::TImageParams& P) {
  const bool greyAlpha = GreyAlpha(h);
  P.SetTGA_Compressed(h.ImageType >= 9);
  P.SetWidth(h.Width);
  P.SetHeight(h.Height);
  P.SetOriginalWidth(h.Width);
  P.SetOriginalHeight(h.Height);
  P.SetDpiX(imageio::DefaultDpiX());
  P.SetDpiY(imageio::DefaultDpiY());
  P.SetImageCount(1);
  struct TLayout {
    uint8_t Depth;
    int32_t Bits, Samples;
  };
  // A 16-bit colour pixel is reported as 3 samples of 5 bits; the grey and alpha pair of the same
  // depth is reported as 2 samples of 8 below.
  constexpr TLayout kLayouts[] = {{1, 1, 1}, {4, 4, 1}, {8, 8, 1}, {16, 5, 3}, {24, 8, 3}, {32, 8, 4}};
  for (const TLayout& l : kLayouts)
    if (l.Depth == h.Depth) {
      P.SetBitsPerSample(greyAlpha ? 8 : l.Bits);
      P.SetSamplesPerPixel(greyAlpha ? 2 : l.Samples);
    }
}

}  // namespace

// Targa has no signature at its start, so plausible header values must decide. Whether type and
// depth go together is judged later, in DecodeTGAStream.
bool ProbeTGAStream(TPxStream& Stream) {
  const int64_t start = Stream.Position();
  uint8_t b[kHeaderSize];
  const int64_t got = ReadPadded(Stream, b, kHeaderSize);
  Stream.SetPosition(start);
  if (got < kHeaderSize) return false;
  const TTGAHeader h = ParseHeader(b);
  return KnownType(h.ImageType) && KnownDepth(h.Depth) && h.MapType <= 1 && h.Width != 0 && h.Height != 0;
}

void DecodeTGAStream(TPxDecodeArgs& Args) {
  TPxStream& s = Args.Stream;
  imageio::TImageParams& P = Args.Params;
  const int64_t start = s.Position();
  // The defaults go in first because ReadExtension overwrites just the fields it finds.
  P.SetTGA_Author("");
  P.SetTGA_ImageName("");
  P.SetTGA_Date(Today());
  P.SetTGA_Background({0, 0, 0});
  P.SetTGA_AspectRatio(1.0);
  P.SetTGA_Gamma(2.2);
  ReadExtension(s, start, P);
  // ReadExtension may leave the stream near its end.
  s.SetPosition(start);
  uint8_t head[kHeaderSize];
  if (ReadPadded(s, head, kHeaderSize) < kHeaderSize) return Refuse(Args, "the file is too short for a Targa header");
  const TTGAHeader h = ParseHeader(head);
  P.SetTGA_XPos(h.XOrigin);
  P.SetTGA_YPos(h.YOrigin);
  // Depth 1 and 4 are read raw only (depth 4 colour-mapped).
  if (!KnownType(h.ImageType) || !KnownDepth(h.Depth) || (h.Depth == 1 && h.ImageType >= 9) ||
      (h.Depth == 4 && h.ImageType != 1))
    return Refuse(Args, "a Targa of image type " + std::to_string(h.ImageType) + " at " + std::to_string(h.Depth) +
                            " bits per pixel, which this program does not read");
  // This field must be consumed in full, or the map and pixels behind it would be read from the
  // wrong place.
  std::vector<uint8_t> id(h.IdLength);
  ReadPadded(s, id.data(), int64_t(id.size()));
  P.SetTGA_Descriptor(FixedText(id.data(), id.size()));
  TColourMap map;
  DefaultMap(map);
  std::vector<TRGB> listed;
  P.FreeColorMap();
  // The map is read whatever the image type, because its bytes lie ahead of the pixels.
  if (h.MapType == 1) {
    if (!ReadMap(s, h, map, listed))
      return Refuse(Args, "a Targa colour map of " + std::to_string(h.MapEntryBits) +
                              "-bit entries, which this program does not read");
    P.SetTGA_GrayLevel(false);
  } else if (h.Depth == 8) {
    // Each index maps to its own grey, so DecodeRows needs no separate path for grey pixels.
    for (size_t i = 0; i < 256; ++i) map.Colours[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
    listed.assign(map.Colours.begin(), map.Colours.end());
    P.SetTGA_GrayLevel(true);
  } else if (h.Depth == 1) {
    listed = {{0, 0, 0}, {255, 255, 255}};
  }
  P.SetColorMap(std::move(listed));
  FillLayout(h, P);
  if (Args.HeaderOnly || Args.Bitmap == nullptr) return;
  // The order matters: the size and the presence of data are tested before memory is taken for the
  // raster.
  if (!WithinDecodeLimits(Args, kFormat, h.Width, h.Height) || !FirstRowPresent(Args, kFormat, FirstRowBytes(h)) ||
      !AllocateRaster(Args, kFormat, h.Width, h.Height, h.Depth == 1 ? raster::px1g : raster::px24RGB))
    return;
  TPxBitmap& b = *Args.Bitmap;
  b.FillBytes(0);
  // The descriptor's low four bits give the number of alpha bits; they are consulted here for grey
  // pixels with a second byte.
  const bool alpha = h.Depth == 32 || (h.Depth <= 8 && map.WithAlpha) || (GreyAlpha(h) && (h.Descriptor & 0x0F) != 0);
  if (alpha && !Args.IgnoreAlpha && Args.AlphaMask != nullptr) {
    auto& mask = *Args.AlphaMask;
    if (!mask) mask = std::make_unique<raster::TPxMask>();
    mask->AllocateBits(h.Width, h.Height, 8);
    mask->Fill(255);
  }
  raster::TPxAccessScope scope(b, raster::TPxDataAccess::pxdWrite);
  DecodeRows(Args, h, map);
}

// Starts from the entry already in the table, so slots not set here keep their values.
void RegisterTGACodec() {
  TPxCodecEntry tga = imageio::CodecEntry(imageio::pxftTGA);
  tga.Probe = ProbeTGAStream;
  tga.Decode = DecodeTGAStream;
  tga.Encode = EncodeTGAStream;
  imageio::RegisterCodec(imageio::pxftTGA, tga);
}

}  // namespace codecs
