// The reader of headerless pixel dumps, binary or as text numbers, interleaved or
// planar, in the layout the parameter record names.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/CodecReader.h"
#include "codecs/rawdump/RawDumpCodec.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "raster/core/PxAccessScope.h"
#include "raster/core/PxBitmap.h"
#include "raster/core/PxLimits.h"
#include "raster/edit/PxMask.h"

namespace codecs {
namespace {


// A headerless dump becomes a raster in two stages: the parameter record is checked and reduced to
// a layout, then rows are gathered into file-order samples and stored in the raster's format. Text
// is parsed completely into memory before the raster is allocated, while binary rows are fetched
// by seeking as each is needed. Both routes meet in the same row buffer, so storing a row does not
// depend on whether the source was text, binary, planar or interleaved. The layout has to be
// settled first, since sizes, offsets and the format derive from it.
constexpr char kFormat[] = "raw";
constexpr int32_t kMaxRowAlign = 1024;  // bits

struct TRawLayout {
  int32_t Width = 0, Height = 0, Bits = 0, Samples = 0;
  bool Bgr = false, Planar = false, Text = false, Hex = false;
  int64_t RowBytes = 0;  // binary: one stored row (of one plane when planar), padding included
  int64_t Header = 0;
};

// The layout the record names; false for one this reader does not take.
bool LayoutOf(const imageio::TImageParams& P, TRawLayout& L) {
  L.Width = P.Width();
  L.Height = P.Height();
  L.Bits = P.BitsPerSample();
  L.Samples = P.SamplesPerPixel();
  L.Bgr = P.BMPRAW_ChannelOrder() == imageio::coBGR;
  // With one sample, planar and interleaved data are the same, so the flag stays off and later
  // code may take planar to mean several planes.
  L.Planar = P.BMPRAW_Planes() == imageio::plPlanar && L.Samples > 1;
  L.Text = P.BMPRAW_DataFormat() != imageio::dfBinary;
  L.Hex = P.BMPRAW_DataFormat() == imageio::dfTextHex;
  L.Header = P.BMPRAW_HeaderSize();
  const int32_t align = P.BMPRAW_RowAlign();
  if (L.Width <= 0 || L.Height <= 0 || L.Header < 0) return false;
  // Alignment is a whole number of bytes, which keeps the division by 8 in RowBytes exact.
  if (align < 8 || align > kMaxRowAlign || align % 8 != 0) return false;
  const bool known = (L.Bits == 1 && L.Samples == 1) ||
                     ((L.Bits == 8 || L.Bits == 16) && (L.Samples == 1 || L.Samples == 3 || L.Samples == 4));
  if (!known) return false;
  // Computed in 64 bits and rounded up to the alignment. Five pixels of three 8-bit samples at
  // 32-bit alignment give 120 bits, rounded to 128, so RowBytes is 16; planar, each plane's row
  // has 40 bits, rounded to 64, so 8 bytes.
  const int64_t rowBits = int64_t(L.Width) * (L.Planar ? 1 : L.Samples) * L.Bits;
  L.RowBytes = (rowBits + align - 1) / align * align / 8;
  return true;
}

// Without Native, everything but 1-bit data becomes 24-bit RGB: grey is repeated in all three
// channels and 16-bit samples are reduced. Alpha never affects the format, because it goes to a
// separate mask.
raster::TPxPixelFormat FormatOf(const TRawLayout& L, bool Native) {
  if (L.Bits == 1) return raster::px1g;
  if (Native && L.Samples == 1) return L.Bits == 16 ? raster::px16g : raster::px8g;
  if (Native && L.Bits == 16) return raster::px48RGB;
  return raster::px24RGB;
}

// Numbers of a text dump, one at a time, through a buffer of its own.
class TTextSamples {
 public:
  TTextSamples(raster::TPxStream& Stream, bool Hex, uint32_t Max) : fStream(Stream), fHex(Hex), fMax(Max) {}

  // False at the end of the data or on a byte that belongs to no number or separator.
  bool Next(uint16_t& Value) {
    int32_t c = Byte();
    while (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';') c = Byte();
    if (c < 0) return false;
    if (fHex && c == '$') c = Byte();
    // A leading zero in hex may be a prefix, a whole number or a first digit. "0x1F" skips two
    // characters, "0," returns zero at once, and "0A" falls through to the digit loop.
    if (fHex && c == '0') {
      const int32_t next = Peek();
      if (next == 'x' || next == 'X') {
        Byte();
        c = Byte();
      } else if (Digit(next) < 0) {
        Value = 0;
        return true;
      }
    }
    uint32_t value = 0;
    int32_t digits = 0;
    for (int32_t d = Digit(c); d >= 0; d = Digit(c)) {
      // Clamping at every digit keeps a long number from overflowing: with a maximum of 255, "999"
      // goes 9, 99, 255. Oversized numbers therefore saturate rather than fail.
      value = std::min(value * (fHex ? 16 : 10) + uint32_t(d), fMax);
      ++digits;
      // The character after the number is only peeked at, so it stays unread for the next call,
      // which skips it as a separator or rejects it.
      if (Digit(Peek()) < 0) break;
      c = Byte();
    }
    // Covers a prefix with no digits after it as well as a foreign character.
    if (digits == 0) return false;
    Value = uint16_t(value);
    return true;
  }

 private:
  int32_t Digit(int32_t c) const {
    if (c >= '0' && c <= '9') return c - '0';
    if (!fHex) return -1;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  int32_t Peek() {
    if (fAt == fFill && !Refill()) return -1;
    return fBuffer[fAt];
  }
  int32_t Byte() {
    const int32_t c = Peek();
    if (c >= 0) ++fAt;
    return c;
  }
  bool Refill() {
    fFill = int32_t(fStream.Read(fBuffer, sizeof fBuffer));
    fAt = 0;
    return fFill > 0;
  }

  raster::TPxStream& fStream;
  bool fHex;
  uint32_t fMax;
  uint8_t fBuffer[8192];
  int32_t fFill = 0, fAt = 0;
};

class TRawDumpReader : TCodecReader {
 public:
  explicit TRawDumpReader(TPxDecodeArgs& Args) : TCodecReader(Args) {}

  void Run() {
    if (!LayoutOf(fP, fL)) return void(Fail("the raw pixel layout asked for is not one this program reads"));
    fP.SetOriginalWidth(fL.Width);
    fP.SetOriginalHeight(fL.Height);
    // The original size is already recorded here, so a header-only call gets it without any pixel
    // data being examined.
    if (fA.HeaderOnly || fA.Bitmap == nullptr) return;
    if (!WithinDecodeLimits(fA, kFormat, fL.Width, fL.Height)) return;
    // The header is counted from the stream position at entry, not from the start of the stream.
    const int64_t left = fS.Size() - fS.Position() - fL.Header;
    if (left <= 0) return void(Fail(imageio::NoFirstRowText("raw")));
    if (!EnoughData(left)) return void(Fail("the raw data is too short for its " + SizeText(fL.Width, fL.Height)));
    fS.SetPosition(fS.Position() + fL.Header);
    fStart = fS.Position();
    // Parsing comes before allocation, so text that runs out or holds a foreign character leaves
    // no raster allocated by this reader.
    if (fL.Text && !ReadAllText()) return void(Fail("the raw text holds fewer numbers than its pixels take"));
    if (!AllocateRaster(fA, kFormat, fL.Width, fL.Height, FormatOf(fL, fP.IsNativePixelFormat()))) return;
    raster::TPxBitmap& b = *fA.Bitmap;
    // StoreRow only sets bits in 1-bit rasters and never clears them, so the rows must start at
    // zero.
    b.FillBytes(0);
    raster::TPxMask* mask = nullptr;
    // A fourth sample is kept only when the caller wants alpha and supplies a place for the mask;
    // otherwise it is read and dropped.
    if (fL.Samples == 4 && !fA.IgnoreAlpha && fA.AlphaMask != nullptr) {
      auto& owned = *fA.AlphaMask;
      owned = std::make_unique<raster::TPxMask>();
      owned->AllocateBits(fL.Width, fL.Height, 8);
      mask = owned.get();
    }
    raster::TPxAccessScope scope(b, raster::TPxDataAccess::pxdWrite);
    TProgressRec& p = fA.Progress;
    p.per1 = 100.0 / double(fL.Height);
    fRow.assign(size_t(fL.Width) * size_t(fL.Samples), 0);
    for (int32_t y = 0; y < fL.Height; ++y) {
      if (!GatherRow(y)) return void(Fail("the raw data ends early"));
      StoreRow(b, y, mask);
      p.Report(int32_t(double(y + 1) * p.per1));
      if (p.IsAborting()) return;
    }
    if (mask != nullptr) mask->SyncRect();
  }

 private:
  // Whether the bytes left can hold the pixels (a text number takes at least two bytes
  // with its separator), so that nothing is allocated for data that cannot be there.
  bool EnoughData(int64_t Left) const {
    const int64_t samples = int64_t(fL.Width) * fL.Height * fL.Samples;
    // The last number needs no separator: four samples can be as short as "1 2 3 4", which is 7
    // bytes.
    if (fL.Text) return Left >= 2 * samples - 1;
    // The padding of the last row counts too, so a dump that omits it is refused.
    return Left >= fL.RowBytes * fL.Height * (fL.Planar ? fL.Samples : 1);
  }

  bool ReadAllText() {
    const uint32_t max = fL.Bits == 16 ? 65535 : fL.Bits == 8 ? 255 : 1;
    TTextSamples numbers(fS, fL.Hex, max);
    fText.resize(size_t(fL.Width) * size_t(fL.Height) * size_t(fL.Samples));
    for (uint16_t& v : fText)
      if (!numbers.Next(v)) return false;
    return true;
  }

  // The samples of row y into fRow, pixel by pixel in file channel order.
  bool GatherRow(int32_t y) {
    const size_t w = size_t(fL.Width), n = size_t(fL.Samples);
    if (fL.Text) {
      for (size_t s = 0; s < n; ++s)
        for (size_t x = 0; x < w; ++x) {
          // With width 4, height 3 and three samples, sample 1 of pixel 1 in row 2 is at (1 * 3 +
          // 2) * 4 + 1 = 21 when planar and (2 * 4 + 1) * 3 + 1 = 28 when interleaved.
          const size_t at = fL.Planar ? (s * size_t(fL.Height) + size_t(y)) * w + x : (size_t(y) * w + x) * n + s;
          fRow[x * n + s] = fText[at];
        }
      return true;
    }
    fBytes.resize(size_t(fL.RowBytes));
    const int32_t planes = fL.Planar ? fL.Samples : 1;
    for (int32_t plane = 0; plane < planes; ++plane) {
      // Planes follow one another in full, so each plane's part of a row needs its own seek: at
      // height 10, row 3 of plane 2 starts 23 stored rows after fStart. Interleaved data counts as
      // plane 0.
      fS.SetPosition(fStart + (int64_t(plane) * fL.Height + y) * fL.RowBytes);
      if (!ReadBytes(fBytes.data(), fL.RowBytes)) return false;
      const size_t count = fL.Planar ? w : w * n;
      for (size_t i = 0; i < count; ++i) {
        uint16_t v = 0;
        if (fL.Bits == 1)
          v = (fBytes[i >> 3] >> (7 - (i & 7))) & 1;
        else if (fL.Bits == 8)
          v = fBytes[i];
        else
          v = uint16_t(fBytes[2 * i] | fBytes[2 * i + 1] << 8);
        // Planar samples are spread n apart to interleave them; interleaved ones are already in
        // place.
        fRow[fL.Planar ? i * n + size_t(plane) : i] = v;
      }
    }
    return true;
  }

  void StoreRow(raster::TPxBitmap& B, int32_t y, raster::TPxMask* Mask) {
    const size_t n = size_t(fL.Samples);
    // 16-bit samples rounded to the nearest 8-bit level.
    const auto eight = [&](uint16_t v) {
      // Adding half the divisor rounds to nearest: 32768 gives 128 and 65535 gives 255. The
      // product stays within 32 bits.
      return fL.Bits == 16 ? uint8_t((uint32_t(v) * 255 + 32767) / 65535) : uint8_t(v);
    };
    const auto sixteen = [&](uint16_t v) { return fL.Bits == 16 ? v : uint16_t(v * 257); };
    uint8_t* dst = B.GetScanline(y);
    uint8_t* alpha = Mask != nullptr ? Mask->GetScanline(y) : nullptr;
    for (int32_t x = 0; x < fL.Width; ++x) {
      const uint16_t* s = &fRow[size_t(x) * n];
      // The channel order is resolved here once; grey supplies its single sample for all three
      // colours.
      const uint16_t r = n >= 3 && fL.Bgr ? s[2] : s[0], g = n >= 3 ? s[1] : s[0],
                     b = n >= 3 && !fL.Bgr ? s[2] : s[0];
      switch (B.PixelFormat()) {
        case raster::px1g:
          if (s[0] != 0) dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
          break;
        case raster::px8g: dst[x] = eight(s[0]); break;
        case raster::px16g: {
          const uint16_t v = sixteen(s[0]);
          std::copy_n(reinterpret_cast<const uint8_t*>(&v), 2, dst + 2 * x);
          break;
        }
        case raster::px48RGB: {
          const uint16_t v[3] = {sixteen(r), sixteen(g), sixteen(b)};
          std::copy_n(reinterpret_cast<const uint8_t*>(v), 6, dst + 6 * x);
          break;
        }
        default:
          // The 24-bit raster holds blue first, whereas the 48-bit one above is filled red first.
          dst[3 * x] = eight(b);
          dst[3 * x + 1] = eight(g);
          dst[3 * x + 2] = eight(r);
      }
      // Alpha is the fourth sample in either channel order, and is reduced to 8 bits even beside a
      // 48-bit raster.
      if (alpha != nullptr) alpha[x] = eight(s[3]);
    }
  }

  TRawLayout fL;
  int64_t fStart = 0;
  // fRow holds one row of samples in file channel order; fText holds every number of a text dump
  // and stays empty for binary ones.
  std::vector<uint16_t> fRow, fText;
  std::vector<uint8_t> fBytes;
};

}  // namespace

void DecodeRawDumpStream(TPxDecodeArgs& Args) { TRawDumpReader(Args).Run(); }

void RegisterRawDumpCodec() {
  // The format's entry is taken first and only its decoder replaced, so its other fields are
  // registered as they came.
  TPxCodecEntry raw = imageio::CodecEntry(imageio::pxftBMPRAW);
  raw.Decode = DecodeRawDumpStream;
  imageio::RegisterCodec(imageio::pxftBMPRAW, raw);
}

}  // namespace codecs
