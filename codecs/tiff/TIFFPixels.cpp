// The TIFF page decoder: strips and tiles in both planar configurations,
// their row decompression (none, LZW, Deflate, PackBits, JPEG), the horizontal
// predictor, and the row conversion into the raster's pixel format and alpha.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "codecs/fax/CCITTFax.h"
#include "codecs/PackBits.h"
#include "codecs/tiff/TIFFPage.h"
#include "codecs/tiff/TIFFValues.h"
#include "imageio/params/ImageParams.h"
#include "imageio/drivers/PxColorRow.h"
#include "imageio/drivers/PxJpeg.h"
#include "imageio/system/PxIsolatedDecode.h"
#include "raster/core/PxAbort.h"
#include "raster/core/PxBits.h"
#include "raster/core/PxLimits.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using imageio::TImageParams;
using raster::TPxBitmap;
using raster::TPxPixelFormat;
using raster::TRGB;

// Pages with more samples per pixel than this are not decoded.
constexpr int32_t kMaxSamples = 32;

bool IsDeflate(int32_t c) { return c == 8 || c == 32946; }
bool IsFax(int32_t c) { return c >= 2 && c <= 4; }
bool Decodable(int32_t c) { return c == 1 || IsFax(c) || c == 5 || c == 7 || c == 32773 || IsDeflate(c); }

bool YCbCrSubsampled(const TTIFFVars& v) { return v.YCbCrSubSampling[0] == 2 && v.YCbCrSubSampling[1] == 1; }

// The pixel format of the raster, the first matching rule.
TPxPixelFormat ChooseFormat(const TTIFFVars& v, bool native) {
  using enum raster::TPxPixelFormat;
  const int32_t b = v.BitsPerSample, s = v.SamplesPerPixel, p = v.PhotometricInterpretation;
  if (v.Compression == 7) return px24RGB;
  if (b == 1 && s == 1 && p != 3) return px1g;
  if (native) {
    if (b == 8 && s == 1 && p == 3) return px8p;
    if (b == 8 && s == 1 && p <= 1) return px8g;
    if (b == 16 && s == 1 && p <= 1) return px16g;
    if ((b == 8 && s > 3 && p == 5) || (b == 16 && s == 4 && p == 5)) return pxCMYK;
    if (b == 16 && s == 3 && p == 2) return px48RGB;
  }
  return px24RGB;
}

int32_t BytesPerPixel(TPxPixelFormat f) { return raster::PxBitCount(f) / 8; }

// Bytes of one decompressed row of Width pixels: all samples, or one plane.
int64_t RowBytesOf(const TTIFFVars& v, int64_t width) {
  if (v.PhotometricInterpretation == 6 && v.Compression != 7 && YCbCrSubsampled(v)) return (width + 1) / 2 * 4;
  const int64_t samples = v.PlanarConfiguration == 2 ? 1 : v.SamplesPerPixel;
  return (width * samples * v.BitsPerSample + 7) / 8;
}

// ---------------------------------------------------------------- conversion

// Turns one decompressed row (chunky, predictor undone) into raster pixels and alpha.
class TRowConverter {
 public:
  TRowConverter(const TTIFFVars& v, TImageParams& params, TPxPixelFormat format, bool intel)
      : fV(v), fParams(params), fFormat(format), fIntel(intel), fPalette(params.ColorMap()) {
    fKind = KindOf(v);
    fWide = v.BitsPerSample == 16;
    fShift = v.Software.compare(0, 15, "Look@Molli v1.1") == 0 ? 4 : 8;
    FindAlpha();
  }

  bool Supported() const { return fKind != kNone; }
  // True when a sample of the page's pixels is taken as alpha.
  bool HasAlpha() const { return fAlphaAt >= 0; }

  // n pixels from raw into dst (raster format); alpha (n bytes) when not null.
  void Convert(const uint8_t* raw, int32_t n, uint8_t* dst, uint8_t* alpha) {
    const int32_t s = fV.SamplesPerPixel;
    const uint8_t* in = Unpack(raw, n);
    // Colours stored multiplied by their alpha are divided by it while the alpha is delivered.
    fDivide = fAssociated && alpha != nullptr;
    if (alpha != nullptr && fAlphaAt >= 0)
      for (int32_t i = 0; i < n; ++i) alpha[i] = uint8_t(Top(Sample(in, int64_t(i) * s + fAlphaAt), 8));
    switch (fKind) {
      case kBilevel: {
        const int32_t bytes = (n + 7) / 8;
        for (int32_t i = 0; i < bytes; ++i) dst[i] = fV.PhotometricInterpretation == 0 ? uint8_t(~raw[i]) : raw[i];
        break;
      }
      case kPalette: Palette(in, n, dst); break;
      case kGrey8: {
        Work(n);
        const int32_t scale = fV.BitsPerSample == 4 ? 17 : fV.BitsPerSample == 2 ? 85 : fV.BitsPerSample == 7 ? 2 : 1;
        for (int32_t i = 0; i < n; ++i) {
          const uint8_t g = uint8_t(Colour(in, i, 0) * scale);
          fWork[size_t(i)] = fV.PhotometricInterpretation == 0 ? uint8_t(255 - g) : g;
        }
        Grey(n, dst);
        break;
      }
      case kGrey16: Grey16(raw, n, dst); break;
      case kRGB8:
      case kRGB16: RGB(raw, n, dst); break;
      case kRGB555: {
        Work(size_t(n) * 3);
        for (int32_t i = 0; i < n; ++i) {
          const uint32_t w = Word(raw, i);
          fWork[size_t(i) * 3] = uint8_t(((w >> 10) & 31) * 8);
          fWork[size_t(i) * 3 + 1] = uint8_t(((w >> 5) & 31) * 8);
          fWork[size_t(i) * 3 + 2] = uint8_t((w & 31) * 8);
        }
        imageio::ConvertColorRow(fWork.data(), raster::pxrfRGB, dst, raster::pxrfBGR, n, &fParams);
        break;
      }
      case kCMYK8:
      case kCMYK16: CMYK(raw, n, dst); break;
      case kLab8: Direct(in, n, raster::pxrfCIELab, dst); break;
      case kYCbCr: YCbCr(raw, n, dst); break;
      case kNone: break;
    }
  }

 private:
  enum TKind { kNone, kBilevel, kPalette, kGrey8, kGrey16, kRGB8, kRGB16, kRGB555, kCMYK8, kCMYK16, kLab8, kYCbCr };

  static TKind KindOf(const TTIFFVars& v) {
    const int32_t b = v.BitsPerSample, s = v.SamplesPerPixel, p = v.PhotometricInterpretation;
    const bool greyBits = b == 2 || b == 4 || b == 7 || b == 8;
    if (p <= 1 && b == 1 && s == 1) return kBilevel;
    if (p == 3 && b <= 8 && (s == 1 || (s == 2 && b == 8))) return kPalette;
    if (p <= 1 && greyBits && (s == 1 || b == 8)) return kGrey8;
    if (p <= 1 && b == 16) return kGrey16;
    if (p == 2 && b == 8 && s >= 3) return kRGB8;
    if (p == 2 && b == 16 && s >= 3) return kRGB16;
    if (p == 2 && b == 16 && s == 1) return kRGB555;
    if (p == 5 && v.InkSet == 1 && b == 8 && s >= 4) return kCMYK8;
    if (p == 5 && v.InkSet == 1 && b == 16 && s >= 4) return kCMYK16;
    if (p == 8 && b == 8 && s >= 3) return kLab8;
    if (p == 6 && b == 8 && s == 3 && (YCbCrSubsampled(v) || (v.YCbCrSubSampling[0] == 1 && v.YCbCrSubSampling[1] == 1)))
      return kYCbCr;
    return kNone;
  }

  // The colour samples a pixel of the kind has before its extra samples.
  int32_t ColourSamples() const {
    switch (fKind) {
      case kPalette:
      case kGrey8:
      case kGrey16: return 1;
      case kRGB8:
      case kRGB16:
      case kLab8: return 3;
      case kCMYK8:
      case kCMYK16: return 4;
      default: return 0;  // no extra samples read
    }
  }

  // The sample that carries alpha: the first extra sample declared as alpha (associated or
  // not), else the first extra sample of a page that declares none as alpha (pages of 4 RGB
  // samples without a declaration; one that is 0 everywhere is dropped with the mask).
  void FindAlpha() {
    const int32_t colours = ColourSamples();
    if (colours == 0 || fV.SamplesPerPixel <= colours) return;
    fAlphaAt = colours;
    const std::vector<int32_t>& extras = fV.ExtraSamplesVal;
    for (size_t k = 0; k < extras.size() && colours + int32_t(k) < fV.SamplesPerPixel; ++k)
      if (extras[k] == 1 || extras[k] == 2) {
        fAlphaAt = colours + int32_t(k);
        fAssociated = extras[k] == 1 && fV.BitsPerSample >= 8;
        return;
      }
  }

  // Sample k of a row at the page's depth: a byte, or a 16-bit word in the file's byte order.
  uint32_t Sample(const uint8_t* in, int64_t k) const { return fWide ? Word(in, k) : in[k]; }
  // The top bits of a sample.
  uint32_t Top(uint32_t v, int32_t bits) const { return fWide ? v >> (16 - bits) : v; }

  // Colour sample c of pixel i at the page's depth; divided by the pixel's alpha (truncating,
  // at most full) when the colours are stored multiplied by it.
  uint32_t Colour(const uint8_t* in, int32_t i, int32_t c) const {
    const int64_t at = int64_t(i) * fV.SamplesPerPixel;
    const uint32_t v = Sample(in, at + c);
    if (!fDivide) return v;
    const uint32_t full = fWide ? 65535 : 255;
    return std::min<uint32_t>(full, v * full / std::max<uint32_t>(Sample(in, at + fAlphaAt), 1));
  }

  void Work(size_t n) {
    if (fWork.size() < n) fWork.resize(n);
  }

  uint32_t Word(const uint8_t* raw, int64_t i) const {
    const uint8_t* p = raw + i * 2;
    return fIntel ? uint32_t(p[0] | p[1] << 8) : uint32_t(p[0] << 8 | p[1]);
  }

  // Samples below 8 bits spread one per byte (most significant bits first); others as they are.
  const uint8_t* Unpack(const uint8_t* raw, int32_t n) {
    const int32_t b = fV.BitsPerSample;
    if (b >= 8 || fKind == kBilevel) return raw;
    const size_t count = size_t(n) * size_t(fV.SamplesPerPixel);
    if (fSamples.size() < count) fSamples.resize(count);
    const uint32_t mask = (1u << b) - 1;
    for (size_t i = 0; i < count; ++i) {
      const size_t bit = i * size_t(b);
      const uint32_t pair = uint32_t(raw[bit / 8]) << 8 | (bit % 8 + size_t(b) > 8 ? raw[bit / 8 + 1] : 0);
      fSamples[i] = uint8_t((pair >> (16 - bit % 8 - size_t(b))) & mask);
    }
    return fSamples.data();
  }

  void Grey(int32_t n, uint8_t* dst) {
    if (fFormat == raster::px8g)
      std::memcpy(dst, fWork.data(), size_t(n));
    else
      imageio::ConvertColorRow(fWork.data(), raster::pxrfGray, dst, raster::pxrfBGR, n, &fParams);
  }

  void Palette(const uint8_t* in, int32_t n, uint8_t* dst) {
    const int32_t s = fV.SamplesPerPixel;
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t index = in[size_t(i) * s];
      if (fFormat == raster::px8p) {
        dst[i] = index;
        continue;
      }
      const TRGB c = index < fPalette.size() ? fPalette[index] : TRGB{};
      dst[size_t(i) * 3] = c.b;
      dst[size_t(i) * 3 + 1] = c.g;
      dst[size_t(i) * 3 + 2] = c.r;
    }
  }

  void Grey16(const uint8_t* raw, int32_t n, uint8_t* dst) {
    const bool white = fV.PhotometricInterpretation == 0;
    Work(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
      uint32_t w = Colour(raw, i, 0);
      if (white) w = 65535 - w;
      if (fFormat == raster::px16g) {
        const uint16_t h = uint16_t(w);
        std::memcpy(dst + size_t(i) * 2, &h, 2);
      } else {
        fWork[size_t(i)] = uint8_t(w >> fShift);
      }
    }
    if (fFormat != raster::px16g) Grey(n, dst);
  }

  // Red, green and blue of 8 or 16 bits, the extra samples left out.
  void RGB(const uint8_t* raw, int32_t n, uint8_t* dst) {
    if (!fWide) {
      Work(size_t(n) * 3);
      for (int32_t i = 0; i < n; ++i)
        for (int32_t c = 0; c < 3; ++c) fWork[size_t(i) * 3 + size_t(c)] = uint8_t(Colour(raw, i, c));
      imageio::ConvertColorRow(fWork.data(), raster::pxrfRGB, dst, raster::pxrfBGR, n, &fParams);
      return;
    }
    std::vector<uint16_t>& words = fWords;
    if (words.size() < size_t(n) * 3) words.resize(size_t(n) * 3);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t c = 0; c < 3; ++c) words[size_t(i) * 3 + size_t(c)] = uint16_t(Colour(raw, i, c));
    if (fFormat == raster::px48RGB)
      std::memcpy(dst, words.data(), size_t(n) * 6);
    else
      imageio::ConvertColorRow(words.data(), raster::pxrfRGB48, dst, raster::pxrfBGR, n, &fParams);
  }

  // CMYK inks stored as 255 minus the ink (the pxCMYK pixel and the CMYK row format); of
  // 16-bit inks the top 8 bits.
  void CMYK(const uint8_t* raw, int32_t n, uint8_t* dst) {
    uint8_t* out = fFormat == raster::pxCMYK ? dst : (Work(size_t(n) * 4), fWork.data());
    for (int32_t i = 0; i < n; ++i)
      for (int32_t c = 0; c < 4; ++c) out[size_t(i) * 4 + size_t(c)] = uint8_t(255 - Top(Colour(raw, i, c), 8));
    if (out != dst) imageio::ConvertColorRow(out, raster::pxrfCMYK, dst, raster::pxrfBGR, n, &fParams);
  }

  // Three 8-bit samples of a row format the colour conversion knows.
  void Direct(const uint8_t* in, int32_t n, int32_t rowFormat, uint8_t* dst) {
    const int32_t s = fV.SamplesPerPixel;
    const uint8_t* row = in;
    if (s != 3) {
      Work(size_t(n) * 3);
      for (int32_t i = 0; i < n; ++i) std::memcpy(fWork.data() + size_t(i) * 3, in + size_t(i) * s, 3);
      row = fWork.data();
    }
    imageio::ConvertColorRow(row, rowFormat, dst, raster::pxrfBGR, n, &fParams);
  }

  // Y0 Y1 Cb Cr groups of two pixels (2 x 1 subsampling) or plain Y Cb Cr.
  void YCbCr(const uint8_t* raw, int32_t n, uint8_t* dst) {
    if (!YCbCrSubsampled(fV)) {
      Direct(raw, n, raster::pxrfYCbCr, dst);
      return;
    }
    Work(size_t(n) * 3 + 3);
    for (int32_t i = 0; i < n; i += 2) {
      const uint8_t* g = raw + size_t(i / 2) * 4;
      for (int32_t k = 0; k < 2 && i + k < n; ++k) {
        uint8_t* o = fWork.data() + size_t(i + k) * 3;
        o[0] = g[k];
        o[1] = g[2];
        o[2] = g[3];
      }
    }
    imageio::ConvertColorRow(fWork.data(), raster::pxrfYCbCr, dst, raster::pxrfBGR, n, &fParams);
  }

  const TTIFFVars& fV;
  TImageParams& fParams;
  TPxPixelFormat fFormat;
  bool fIntel;
  std::span<const TRGB> fPalette;
  TKind fKind = kNone;
  bool fWide = false;          // 16-bit samples
  int32_t fAlphaAt = -1;       // the sample index of alpha in a pixel, or -1
  bool fAssociated = false;    // the colours are stored multiplied by alpha
  bool fDivide = false;        // ... and are divided by it in this row
  int32_t fShift = 8;
  std::vector<uint8_t> fSamples;
  std::vector<uint8_t> fWork;
  std::vector<uint16_t> fWords;
};

// ---------------------------------------------------------------- decompression

enum class TRowStatus { Row, End, Fail };

// Buffers one plane's strips or tiles share, so that each unit reuses them.
struct TUnitBuffers {
  std::vector<uint8_t> Row;       // one row
  std::vector<uint8_t> Data;      // the unit's compressed bytes
  std::vector<uint8_t> Inflated;  // a Deflate unit's rows
};

// The rows of one strip or tile (of one plane), decompressed one at a time.
class TUnitRows {
 public:
  TUnitRows(const TTIFFEnv& env, const TTIFFVars& v, TTIFFLZWDecompFunc lzw, int32_t width, int64_t rowBytes,
            int32_t rows, uint32_t offset, uint32_t count, TUnitBuffers& buffers)
      : fEnv(env), fV(v), fLZW(lzw), fWidth(width), fRowBytes(rowBytes), fRows(rows), fOffset(offset),
        fRow(buffers.Row), fData(buffers.Data), fInflatedRows(buffers.Inflated) {
    const int64_t rest = env.Stream->Size() - env.StreamBase - int64_t(offset);
    fPresent = rest > 0;
    if (!fPresent) return;
    fCount = count == 0 ? rest : std::min<int64_t>(count, rest);
    if (fRow.size() < size_t(rowBytes)) fRow.resize(size_t(rowBytes));
  }
  ~TUnitRows() {
    if (fLZWState != nullptr) fLZW(nullptr, 0, 0, fLZWState, 0);
  }
  TUnitRows(const TUnitRows&) = delete;
  TUnitRows& operator=(const TUnitRows&) = delete;

  // False for a strip or tile that starts at or past the stream's end.
  bool Present() const { return fPresent; }

  TRowStatus Next(uint8_t*& row) {
    if (!fPresent || fIndex >= fRows) return TRowStatus::End;
    if (fIndex == 0 && fV.Compression != 1 && !Load()) return TRowStatus::Fail;
    const int64_t r = fIndex++;
    switch (fV.Compression) {
      case 1: {
        if (!TIFFReadBytesAt(fEnv, int64_t(fOffset) + r * fRowBytes, fRow.data(), fRowBytes)) return TRowStatus::End;
        if (fV.FillOrder == 2 && fV.BitsPerSample <= 8)
          for (int64_t i = 0; i < fRowBytes; ++i) fRow[size_t(i)] = raster::ReversedBits(fRow[size_t(i)]);
        row = fRow.data();
        return TRowStatus::Row;
      }
      case 5: {
        if (fSize == 0) return TRowStatus::End;
        row = fLZW(fData.data(), fSize, int32_t(fRowBytes), fLZWState, fV.FillOrder);
        return row != nullptr ? TRowStatus::Row : TRowStatus::Fail;
      }
      case 2:
      case 3:
      case 4: {
        if (fSize == 0) return TRowStatus::End;
        if (!fFax) {
          fFax.emplace(fWidth, FaxCoding(), fV.FillOrder, FaxEOLHandling());
          fFax->Start({fData.data(), size_t(fSize)});
        }
        fFax->NextRow(fRow.data(), true);  // the runs coded black as set bits, as the photometric reads them
        row = fRow.data();
        return TRowStatus::Row;
      }
      case 32773: return PackBitsRow(row);
      default: {
        if ((r + 1) * fRowBytes > fInflated) return TRowStatus::End;
        row = fInflatedRows.data() + r * fRowBytes;
        return TRowStatus::Row;
      }
    }
  }

 private:
  TFaxCoding FaxCoding() const {
    if (fV.Compression == 2) return fcMH;
    if (fV.Compression == 4) return fcGroup4;
    return (fV.T4Options & 1) != 0 ? fcGroup3_2D : fcGroup3_1D;
  }
  // Group 3 two-dimensional pages sync on EOL; Group 4 pages only when T4Options bit 2 says so.
  bool FaxEOLHandling() const { return fV.Compression == 3 || (fV.Compression == 4 && (fV.T4Options & 4) != 0); }

  // Reads the compressed strip; Deflate strips are inflated here, bounded by the rows.
  bool Load() {
    if (!raster::PxBlobWithinLimits(fCount)) return false;
    if (fData.size() < size_t(fCount)) fData.resize(size_t(fCount));
    if (!TIFFReadBytesAt(fEnv, fOffset, fData.data(), fCount)) return true;
    fSize = fCount;
    if (fV.Compression == 32773 && fV.FillOrder == 2)
      for (int64_t i = 0; i < fSize; ++i) fData[size_t(i)] = raster::ReversedBits(fData[size_t(i)]);
    if (!IsDeflate(fV.Compression)) return true;
    const int64_t outBytes = fRowBytes * fRows;
    if (!raster::PxBlobWithinLimits(outBytes)) return false;
    if (fInflatedRows.size() < size_t(outBytes)) fInflatedRows.resize(size_t(outBytes));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = fData.data();
    z.avail_in = uInt(std::min<int64_t>(fSize, UINT32_MAX));
    z.next_out = fInflatedRows.data();
    z.avail_out = uInt(outBytes);
    inflate(&z, Z_FINISH);
    fInflated = int64_t(z.total_out);
    inflateEnd(&z);
    return true;
  }

  // One row of PackBits; bytes the data does not give are 0.
  TRowStatus PackBitsRow(uint8_t*& row) {
    if (fPos >= size_t(fSize)) return TRowStatus::End;
    const std::span<uint8_t> out(fRow.data(), size_t(fRowBytes));
    const size_t filled = UnpackBits(std::span<const uint8_t>(fData.data(), size_t(fSize)), fPos, out);
    std::fill(out.begin() + ptrdiff_t(filled), out.end(), uint8_t(0));
    row = fRow.data();
    return TRowStatus::Row;
  }

  const TTIFFEnv& fEnv;
  const TTIFFVars& fV;
  TTIFFLZWDecompFunc fLZW;
  int32_t fWidth;
  int64_t fRowBytes;
  int32_t fRows;
  uint32_t fOffset;
  int64_t fCount = 0;
  bool fPresent = false;
  int32_t fIndex = 0;
  std::vector<uint8_t>& fRow;
  std::vector<uint8_t>& fData;
  std::vector<uint8_t>& fInflatedRows;
  int64_t fSize = 0;  // bytes of fData read for this unit
  int64_t fInflated = 0;
  size_t fPos = 0;
  void* fLZWState = nullptr;
  std::optional<TFaxDecoder> fFax;
};

// Undoes horizontal differencing over n pixels of s samples (8 or 16 bits,
// 16-bit words in the file's byte order).
void UndoPredictor(uint8_t* row, int32_t n, int32_t s, int32_t bits, bool intel) {
  const int64_t count = int64_t(n) * s;
  if (bits == 8) {
    for (int64_t i = s; i < count; ++i) row[i] = uint8_t(row[i] + row[i - s]);
    return;
  }
  const auto get = [&](int64_t i) { return intel ? uint32_t(row[2 * i] | row[2 * i + 1] << 8) : uint32_t(row[2 * i] << 8 | row[2 * i + 1]); };
  for (int64_t i = s; i < count; ++i) {
    const uint32_t w = (get(i) + get(i - s)) & 0xFFFF;
    row[2 * i + (intel ? 0 : 1)] = uint8_t(w);
    row[2 * i + (intel ? 1 : 0)] = uint8_t(w >> 8);
  }
}

// ---------------------------------------------------------------- the page

// One strip or tile: where its pixels go and its offset (and byte count) per plane.
struct TUnit {
  int32_t X = 0, Y = 0, Width = 0, Rows = 0;
  std::vector<uint32_t> Offsets, Counts;
};

class TPageDecoder {
 public:
  TPageDecoder(const TTIFFEnv& env, const TTIFFVars& v, TPxDecodeArgs& a)
      : fEnv(env), fV(v), fA(a), fBitmap(*a.Bitmap),
        fFormat(ChooseFormat(v, a.Params.IsNativePixelFormat())),
        fConverter(v, a.Params, fFormat, env.Intel) {}

  void Run() {
    if (fV.FloatSamples) return RefuseFloatSamples();
    if (!Check()) return RefuseTIFFPage(fA, "a TIFF page of " + Layout() + ", which this program does not read");
    if (!Allocate())
      return RefuseTIFFPage(fA, "no memory for the TIFF page of " + std::to_string(fV.ImageWidth) + " x " +
                                    std::to_string(fV.ImageHeight) + " pixels");
    const std::vector<TUnit> units = fTiled ? Tiles() : Strips();
    fA.Progress.per1 = 100.0 / fV.ImageHeight;
    fA.Progress.val = 0;
    for (const TUnit& u : units) {
      if (fA.Progress.IsAborting()) break;
      if (fV.Compression == 7 ? JpegUnit(u) : Unit(u)) fAnyData = true;
    }
    if (!fWhy.empty()) return RefuseTIFFPage(fA, fWhy);
    if (fA.Progress.IsAborting()) return;
    if (!fAnyData) return RefuseTIFFPage(fA, "the TIFF page's strips or tiles hold no pixel data");
    if (fRowsPlaced < RowsWanted(units) && !fA.ExifThumbnail)
      imageio::KeepDecodeWarning("the file ends before the TIFF data of its last row");
    FinishMask();
  }

 private:
  // Floating-point (or complex) samples read as integers would be noise: the page is refused,
  // and a decode of the picture says why (the run's log names it); an Exif thumbnail only fails.
  void RefuseFloatSamples() {
    fA.Progress.Abort();
    if (fA.ExifThumbnail) return;
    throw raster::EAbort("a TIFF of " + std::to_string(fV.BitsPerSample) + "-bit " +
                         (fV.ComplexSamples ? "complex" : "floating-point") +
                         " samples, which this program does not read");
  }

  // The page's layout in words, for a refusal.
  std::string Layout() const {
    return std::to_string(fV.SamplesPerPixel) + " samples of " + std::to_string(fV.BitsPerSample) +
           " bits (photometric " + std::to_string(fV.PhotometricInterpretation) + ", compression " +
           std::to_string(fV.Compression) + ", planar configuration " + std::to_string(fV.PlanarConfiguration) +
           ", predictor " + std::to_string(fV.Predictor) + ")";
  }

  // The rows of the page the units should give: every row of the page for strips, every row
  // of each column of tiles, the rows of the one tile asked for.
  int64_t RowsWanted(const std::vector<TUnit>& units) const {
    if (!fTiled) return fV.ImageHeight;
    if (fA.Params.TIFF_GetTile() >= 0) return units.empty() ? 0 : units.front().Rows;
    return (int64_t(fV.ImageWidth) + fV.TileWidth - 1) / fV.TileWidth * fV.ImageHeight;
  }

  bool Check() {
    const TTIFFVars& v = fV;
    const int32_t s = v.SamplesPerPixel, b = v.BitsPerSample;
    if (s < 1 || s > kMaxSamples || b < 1 || b > 16 || !Decodable(v.Compression)) return false;
    if (v.PlanarConfiguration != 1 && v.PlanarConfiguration != 2) return false;
    fPlanes = v.PlanarConfiguration == 2 && s > 1 ? s : 1;
    if (fPlanes > 1 && b != 8 && b != 16) return false;
    fTiled = v.TileWidth > 0 || v.TileLength > 0 || fA.Params.TIFF_GetTile() >= 0;
    if (fTiled) {
      if (v.TileWidth <= 0 || v.TileLength <= 0 || fPlanes > 1) return false;
      if (!raster::PxWithinDecodeLimits(v.TileWidth, v.TileLength)) return false;
      if (fFormat == raster::px1g && v.TileWidth % 8 != 0) return false;
    }
    if (v.Predictor != 1 && !(v.Predictor == 2 && (b == 8 || b == 16))) return false;
    if (v.Compression == 7) return fPlanes == 1;
    if (IsFax(v.Compression) && (b != 1 || s != 1)) return false;  // fax coding is bilevel only
    if (!fConverter.Supported()) return false;
    if (v.Compression == 5 && LZW() == nullptr) return false;
    fUnitWidth = fTiled ? v.TileWidth : v.ImageWidth;
    fPlaneRowBytes = RowBytesOf(v, fUnitWidth);
    return fPlaneRowBytes > 0 && raster::PxBlobWithinLimits(fPlaneRowBytes * fPlanes);
  }

  TTIFFLZWDecompFunc LZW() const { return fA.Params.TIFF_LZWDecompFunc(); }

  bool Allocate() {
    if (!fBitmap.Allocate(fV.ImageWidth, fV.ImageHeight, fFormat)) return false;
    if (fA.ExifThumbnail) fBitmap.FillBytes(0);
    if (fFormat == raster::px8p) {
      const auto palette = fA.Params.ColorMap();
      if (!fBitmap.AllocatePalette(256)) return false;
      for (size_t i = 0; i < palette.size() && i < 256; ++i) fBitmap.SetPaletteEntry(int32_t(i), palette[i]);
    }
    fBytesPerPixel = BytesPerPixel(fFormat);
    fDst.resize(size_t(std::max<int64_t>(fUnitWidth, 1) * std::max(fBytesPerPixel, 1) + 8));
    SetUpMask();
    return true;
  }

  // The mask when the page carries alpha and the caller takes it.
  void SetUpMask() {
    const TTIFFVars& v = fV;
    if (fA.AlphaMask == nullptr || fA.IgnoreAlpha || v.Compression == 7) return;
    if (fConverter.HasAlpha() && *fA.AlphaMask == nullptr) *fA.AlphaMask = std::make_unique<raster::TPxMask>();
    if (*fA.AlphaMask == nullptr) return;
    fMask = fA.AlphaMask->get();
    fMask->AllocateBits(v.ImageWidth, v.ImageHeight, 8);
    fMask->Fill(255);
    fAlpha.resize(size_t(std::max(fUnitWidth, 1)), 255);
  }

  // A mask that is opaque everywhere, or an undeclared extra sample that is 0
  // everywhere (RGBX pages), is dropped.
  void FinishMask() {
    if (fMask == nullptr) return;
    bool opaque = true, clear = true;
    for (int32_t y = 0; y < fMask->Height() && (opaque || clear); ++y) {
      const uint8_t* row = fMask->GetScanline(y);
      for (int32_t x = 0; x < fMask->Width(); ++x) {
        opaque = opaque && row[x] == 255;
        clear = clear && row[x] == 0;
      }
    }
    const bool declared = !fV.ExtraSamplesVal.empty() && fV.ExtraSamplesVal[0] != 0;
    if (opaque || (clear && !declared)) {
      fA.AlphaMask->reset();
      fMask = nullptr;
      return;
    }
    fMask->SetFull(false);
    fMask->SyncRect();
  }

  std::vector<TUnit> Strips() const {
    const int32_t rps = std::max(1, fV.RowsPerStrip);
    const int64_t perPlane = (int64_t(fV.ImageHeight) + rps - 1) / rps;
    std::vector<TUnit> units;
    for (int64_t k = 0; k < perPlane; ++k) {
      TUnit u;
      u.Y = int32_t(k * rps);
      u.Width = fV.ImageWidth;
      u.Rows = std::min<int32_t>(rps, fV.ImageHeight - u.Y);
      for (int32_t p = 0; p < fPlanes; ++p) {
        const int64_t i = p * perPlane + k;
        if (i >= int64_t(fV.StripOffsets.size())) return units;
        u.Offsets.push_back(uint32_t(fV.StripOffsets[size_t(i)]));
        u.Counts.push_back(i < int64_t(fV.StripByteCounts.size()) ? uint32_t(fV.StripByteCounts[size_t(i)]) : 0);
      }
      units.push_back(std::move(u));
    }
    return units;
  }

  std::vector<TUnit> Tiles() const {
    const bool own = !fV.TileOffsets.empty();
    const std::vector<int32_t>& offsets = own ? fV.TileOffsets : fV.StripOffsets;
    const std::vector<int32_t>& counts = own ? fV.TileByteCounts : fV.StripByteCounts;
    const int64_t across = (int64_t(fV.ImageWidth) + fV.TileWidth - 1) / fV.TileWidth;
    const int64_t down = (int64_t(fV.ImageHeight) + fV.TileLength - 1) / fV.TileLength;
    const int32_t one = fA.Params.TIFF_GetTile();
    const int64_t first = std::max(one, 0);
    const int64_t last = one >= 0 ? first + 1 : across * down;
    std::vector<TUnit> units;
    for (int64_t i = first; i < last && i < int64_t(offsets.size()); ++i) {
      TUnit u;
      const int64_t place = one >= 0 ? 0 : i;
      u.X = int32_t(place % across * fV.TileWidth);
      u.Y = int32_t(place / across * fV.TileLength);
      u.Width = fV.TileWidth;
      u.Rows = std::min<int32_t>(fV.TileLength, fV.ImageHeight - u.Y);
      u.Offsets.push_back(uint32_t(offsets[size_t(i)]));
      u.Counts.push_back(i < int64_t(counts.size()) ? uint32_t(counts[size_t(i)]) : 0);
      units.push_back(std::move(u));
    }
    return units;
  }

  // Decodes one strip or tile; false when it holds no data at all.
  bool Unit(const TUnit& u) {
    std::vector<std::unique_ptr<TUnitRows>> planes;
    // Sized before any reader holds one of them.
    if (fBuffers.size() < u.Offsets.size()) fBuffers.resize(u.Offsets.size());
    for (size_t p = 0; p < u.Offsets.size(); ++p) {
      planes.push_back(std::make_unique<TUnitRows>(fEnv, fV, LZW(), u.Width, fPlaneRowBytes, u.Rows, u.Offsets[p], u.Counts[p],
                                                   fBuffers[p]));
      if (!planes.back()->Present()) return false;
    }
    const int32_t s = fV.SamplesPerPixel;
    if (fPlanes > 1) fChunky.resize(size_t(fPlaneRowBytes) * size_t(s));
    bool any = false;
    for (int32_t r = 0; r < u.Rows; ++r) {
      uint8_t* row = nullptr;
      for (int32_t p = 0; p < fPlanes; ++p) {
        uint8_t* plane = nullptr;
        const TRowStatus st = planes[size_t(p)]->Next(plane);
        if (st == TRowStatus::Fail && fWhy.empty())
          fWhy = "the compressed data of the TIFF page (compression " + std::to_string(fV.Compression) +
                 ") does not decode at row " + std::to_string(u.Y + r);
        if (st == TRowStatus::Fail) fA.Progress.Abort();
        if (st != TRowStatus::Row) return any;
        if (fPlanes == 1) {
          row = plane;
        } else {
          Interleave(plane, p, u.Width);
          row = fChunky.data();
        }
      }
      any = true;
      if (fV.Predictor == 2 && (fV.Compression == 5 || IsDeflate(fV.Compression)))
        UndoPredictor(row, u.Width, s, fV.BitsPerSample, fEnv.Intel);
      fConverter.Convert(row, u.Width, fDst.data(), fMask != nullptr ? fAlpha.data() : nullptr);
      Place(u, r);
      ++fRowsPlaced;
      if (!Progress()) return any;
    }
    return any;
  }

  void Interleave(const uint8_t* plane, int32_t p, int32_t n) {
    const size_t bytes = size_t(fV.BitsPerSample / 8), s = size_t(fV.SamplesPerPixel);
    for (size_t i = 0; i < size_t(n); ++i)
      std::memcpy(fChunky.data() + (i * s + size_t(p)) * bytes, plane + i * bytes, bytes);
  }

  // Copies the converted row r of the unit into the raster and mask, clipped to both.
  void Place(const TUnit& u, int32_t r) {
    const int32_t y = u.Y + r;
    if (y >= fBitmap.Height() || u.X >= fBitmap.Width()) return;
    const int32_t cols = std::min(u.Width, fBitmap.Width() - u.X);
    uint8_t* line = fBitmap.GetScanline(y);
    if (fFormat == raster::px1g)
      std::memcpy(line + u.X / 8, fDst.data(), size_t(cols + 7) / 8);
    else
      std::memcpy(line + int64_t(u.X) * fBytesPerPixel, fDst.data(), size_t(cols) * size_t(fBytesPerPixel));
    if (fMask != nullptr) std::memcpy(fMask->GetScanline(y) + u.X, fAlpha.data(), size_t(cols));
  }

  // One row done: report the per cent when it changed; false when the caller stops.
  bool Progress() {
    ++fA.Progress.val;
    const int32_t percent = int32_t(fA.Progress.val * fA.Progress.per1);
    if (percent != fLastPercent) {
      fLastPercent = percent;
      fA.Progress.Report(percent);
    }
    return !fA.Progress.IsAborting();
  }

  // A JPEG strip or tile: decoded whole with the page's tables, then pasted
  // at its place, clipped to the unit and the raster.
  bool JpegUnit(const TUnit& u) {
    const std::vector<uint8_t> data = TIFFReadClipped(fEnv, u.Offsets[0], u.Counts[0] == 0 ? INT64_MAX : u.Counts[0]);
    if (data.empty()) return false;
    raster::TPxMemStream stream(data.data(), int64_t(data.size()));
    raster::TPxMemStream tables(fV.JPEGTables.data(), int64_t(fV.JPEGTables.size()));
    TImageParams scratch;
    TProgressRec progress;
    progress.Aborting = fA.Progress.Aborting;
    imageio::TJpegDecodeFlags flags;
    flags.ReadICC = false;
    flags.ReadMetadata = false;
    flags.MaxRows = u.Rows;
    TPxBitmap strip;
    std::string why;
    flags.Why = &why;
    try {
      imageio::DecodeJpegStream(stream, fV.JPEGTables.empty() ? nullptr : &tables, &strip, flags, progress, scratch);
    } catch (const imageio::EPxJpegException& e) {
      why = std::string("the JPEG tables do not decode: ") + e.what();
    }
    if (!why.empty() || strip.IsEmpty() || strip.PixelFormat() != raster::px24RGB) {
      if (fWhy.empty() && !why.empty()) fWhy = "in the TIFF strip or tile at row " + std::to_string(u.Y) + ", " + why;
      fA.Progress.Abort();
      return false;
    }
    const int32_t rows = std::min({strip.Height(), u.Rows, fBitmap.Height() - u.Y});
    const int32_t cols = std::min({strip.Width(), u.Width, fBitmap.Width() - u.X});
    for (int32_t r = 0; r < rows && cols > 0; ++r)
      std::memcpy(fBitmap.GetScanline(u.Y + r) + int64_t(u.X) * 3, strip.GetScanline(r), size_t(cols) * 3);
    // Rows whose data the strip lacked are the library's filling, not the file's.
    fRowsPlaced += scratch.JPEG_DataEndedEarly() ? 0 : rows;
    fA.Progress.val += rows - 1;
    Progress();
    return true;
  }

  const TTIFFEnv& fEnv;
  const TTIFFVars& fV;
  TPxDecodeArgs& fA;
  TPxBitmap& fBitmap;
  TPxPixelFormat fFormat;
  TRowConverter fConverter;
  raster::TPxMask* fMask = nullptr;
  bool fTiled = false;
  int32_t fPlanes = 1;
  int32_t fUnitWidth = 0;
  int64_t fPlaneRowBytes = 0;
  int32_t fBytesPerPixel = 0;
  int32_t fLastPercent = -1;
  bool fAnyData = false;
  int64_t fRowsPlaced = 0;  // rows converted from the file's data
  std::string fWhy;         // why the data of a unit did not decode
  std::vector<uint8_t> fDst;
  std::vector<uint8_t> fAlpha;
  std::vector<uint8_t> fChunky;
  std::vector<TUnitBuffers> fBuffers;  // one per plane
};

}  // namespace

void FillPixelVars(const TTIFFEnv& Env, TTIFFVars& V) {
  V.TileWidth = TIFFTagExists(Env, 322) >= 0 ? TIFFReadInteger(Env, 322, -1) : -1;
  V.TileLength = TIFFTagExists(Env, 323) >= 0 ? TIFFReadInteger(Env, 323, -1) : -1;
  V.Predictor = TIFFReadInteger(Env, 317, 1);
  // SampleFormat: 1 unsigned, 2 signed, 4 undefined integers; 3 floating point, 5 and 6 complex.
  std::vector<int32_t> formats;
  TIFFReadIntegerArray(Env, formats, 339);
  V.ComplexSamples = std::any_of(formats.begin(), formats.end(), [](int32_t f) { return f == 5 || f == 6; });
  V.FloatSamples = V.ComplexSamples || std::find(formats.begin(), formats.end(), 3) != formats.end();
  TIFFReadIntegerArray(Env, V.ExtraSamplesVal, 338);
  if (V.ExtraSamplesVal.size() > 10) V.ExtraSamplesVal.resize(10);
  V.ExtraSamples = V.ExtraSamplesVal.empty() ? 0 : V.ExtraSamplesVal[0];
  for (int i = 0; i < 2; ++i) {
    const int32_t f = TIFFReadIntegerIndexed(Env, 530, i, 2);
    V.YCbCrSubSampling[i] = f == 0 ? 2 : f;
  }
  V.InkSet = TIFFReadInteger(Env, 332, 1);
  V.NumberOfInks = TIFFReadInteger(Env, 334, 4);
  TIFFReadString(Env, 305, true, V.Software);
  if (TIFFTagExists(Env, 347) >= 0) V.JPEGTables = TIFFReadRawData(Env, 347);
  TIFFReadIntegerArray(Env, V.StripOffsets, 273);
  TIFFReadIntegerArray(Env, V.StripByteCounts, 279);
  TIFFReadIntegerArray(Env, V.TileOffsets, 324);
  TIFFReadIntegerArray(Env, V.TileByteCounts, 325);
}

void RefuseTIFFPage(TPxDecodeArgs& Args, const std::string& Why) {
  Args.Progress.Abort();
  if (!Args.ExifThumbnail) imageio::KeepDecodeFailure(Why);
}

void DecodeTIFFPixels(const TTIFFEnv& Env, const TTIFFVars& V, TPxDecodeArgs& Args) {
  TPageDecoder(Env, V, Args).Run();
}

}  // namespace codecs
