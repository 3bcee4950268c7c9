// The pixel side of the TIFF writer: the record normalised to what the raster
// can carry, the pixel tags, the rows of each layout and their strips,
// uncompressed, CCITT fax, LZW with the horizontal predictor, Deflate, PackBits or JPEG.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>

#include "codecs/BandDeflate.h"
#include "codecs/fax/CCITTFax.h"
#include "codecs/PackBits.h"
#include "codecs/tiff/TIFFWriteOut.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/drivers/PxColorRow.h"
#include "imageio/formats/NativeCodecs.h"
#include "imageio/drivers/PxJpeg.h"
#include "raster/core/PxBitmap.h"
#include "raster/edit/PxMask.h"
#include "raster/colour/PxQuantizer.h"
#include "raster/core/PxRasterHelpers.h"
#include "raster/core/PxRasterThreads.h"
#include "raster/core/PxRowAccess.h"

namespace codecs {

bool EncodeTIFFJpegData(raster::TPxBitmap& Bitmap, int32_t Quality, imageio::TIOJPEGColorspace ColorSpace,
                        std::vector<uint8_t>& Out) {
  imageio::TImageParams scratch;
  scratch.SetJPEG_Quality(Quality);
  scratch.SetJPEG_ColorSpace(ColorSpace);
  raster::TPxMemoryStream stream;
  std::atomic<bool> aborting{false};
  TProgressRec progress;
  progress.Aborting = &aborting;
  try {
    imageio::EncodeJpegStream(stream, Bitmap, scratch, progress);
  } catch (const imageio::EPxJpegException&) {
    return false;
  }
  Out = std::move(stream.Bytes());
  return !aborting.load() && !Out.empty();
}

namespace {

using imageio::TImageParams;
using raster::TPxBitmap;
using raster::TRGB;
using enum raster::TPxPixelFormat;
using enum imageio::TIOTIFFCompression;
using enum imageio::TIOTIFFPhotometInterpret;

// Strips of the compressions that are cut hold about this many bytes of the raster.
constexpr int64_t kStripRasterBytes = 0x80000;

// Photometric codes as written in tag 262 (CIELab is written as 8).
enum TCode : uint32_t { kWhiteIsZero = 0, kBlackIsZero = 1, kRGB = 2, kPalette = 3, kCMYK = 5, kYCbCr = 6, kLab = 7 };

// What the page is written as.
struct TLayout {
  TPxBitmap* Work = nullptr;
  std::unique_ptr<TPxBitmap> Copy;
  uint32_t Code = kRGB;
  uint32_t Tag = 1;           // compression tag value
  int32_t Bits = 8;           // per sample
  int32_t Samples = 3;        // per pixel in the file, alpha included
  int32_t Predictor = 1;
  bool Alpha = false;         // straight alpha as the fourth sample
  bool Bilevel = false;
  bool BilevelPalette = false;  // Palette[0] and [1] are the colours of the clear and set bits
  bool Fax = false;           // CCITT coding: photometric 0, black pixels as set bits
  TFaxCoding FaxCoding = fcGroup4;
  int32_t FillOrder = 1;
  imageio::TIOJPEGColorspace JpegSpace = imageio::ioJPEG_YCbCr;
  TTIFFLZWCompFunc Lzw = nullptr;
  std::array<TRGB, 256> Palette{};
  std::unique_ptr<raster::TPxQuantizer> Quantizer;
};

// The alpha of the raster as 8-bit rows, from the caller's mask or the raster's plane.
class TAlphaRows {
 public:
  TAlphaRows(TPxBitmap& bitmap, const raster::TPxMask* mask) {
    if (mask != nullptr && mask->Width() == bitmap.Width() && mask->Height() == bitmap.Height() &&
        mask->BitsPerPixel() == 8) {
      fMask = mask;
    } else if (bitmap.HasAlphaChannel()) {
      TPxBitmap* plane = bitmap.AlphaChannel();
      if (plane != nullptr && plane->Width() == bitmap.Width() && plane->Height() == bitmap.Height() &&
          plane->PixelFormat() == px8g)
        fPlane = plane;
    }
  }
  const uint8_t* Row(int32_t y) const { return fMask != nullptr ? fMask->GetScanline(y) : fPlane->GetScanline(y); }
  bool Present() const { return fMask != nullptr || fPlane != nullptr; }
  // Several threads may read rows at once (a plane in a file has one valid row at a time).
  bool Shared() const { return fPlane == nullptr || fPlane->Location() != raster::pxFile; }
  // Some pixel is not fully opaque.
  bool Translucent(int32_t width, int32_t height) const {
    if (!Present()) return false;
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* row = Row(y);
      if (row == nullptr || std::any_of(row, row + width, [](uint8_t a) { return a != 255; })) return true;
    }
    return false;
  }

 private:
  const raster::TPxMask* fMask = nullptr;
  TPxBitmap* fPlane = nullptr;
};

// Bits per sample the rows can hold: 1, 2, 4, 8 or 16.
int32_t UsableBits(int32_t bits) {
  if (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16) return bits;
  if (bits == 3) return 4;
  if (bits > 8) return 16;
  return 8;
}

bool UseCopy(TLayout& l, std::unique_ptr<TPxBitmap> copy) {
  if (!copy || copy->IsEmpty()) return false;
  l.Copy = std::move(copy);
  l.Work = l.Copy.get();
  return true;
}
bool To24(TLayout& l) { return l.Work->PixelFormat() == px24RGB || UseCopy(l, raster::Rgb24Copy(*l.Work)); }

uint32_t TagOf(imageio::TIOTIFFCompression c) {
  switch (c) {
    case ioTIFF_CCITT1D: return 2;
    case ioTIFF_G3FAX1D:
    case ioTIFF_G3FAX2D: return 3;
    case ioTIFF_G4FAX: return 4;
    case ioTIFF_LZW: return 5;
    case ioTIFF_JPEG: return 7;
    case ioTIFF_PACKBITS: return 32773;
    case ioTIFF_ZIP:
    case ioTIFF_DEFLATE: return 32946;
    default: return 1;
  }
}

uint32_t CodeOf(imageio::TIOTIFFPhotometInterpret p) {
  switch (p) {
    case ioTIFF_WHITEISZERO:
    case ioTIFF_BLACKISZERO: return kBlackIsZero;
    case ioTIFF_RGBPALETTE: return kPalette;
    case ioTIFF_CMYK: return kCMYK;
    case ioTIFF_CIELAB: return kLab;
    default: return kRGB;
  }
}

imageio::TIOTIFFPhotometInterpret InterpretOf(uint32_t code) {
  switch (code) {
    case kWhiteIsZero: return ioTIFF_WHITEISZERO;
    case kBlackIsZero: return ioTIFF_BLACKISZERO;
    case kPalette: return ioTIFF_RGBPALETTE;
    case kCMYK: return ioTIFF_CMYK;
    case kYCbCr: return ioTIFF_YCBCR;
    case kLab: return ioTIFF_CIELAB;
    default: return ioTIFF_RGB;
  }
}

// The photometric code of a JPEG page from the JPEG colour space (YCbCr-K
// is written as RGB data).
uint32_t JpegCode(TLayout& l) {
  using enum imageio::TIOJPEGColorspace;
  switch (l.JpegSpace) {
    case ioJPEG_RGB: return kRGB;
    case ioJPEG_GRAYLEV: return kBlackIsZero;
    case ioJPEG_CMYK: return kCMYK;
    case ioJPEG_YCbCrK: l.JpegSpace = ioJPEG_RGB; return kRGB;
    default: return kYCbCr;
  }
}

// The record made consistent with the raster, and the layout it gives.
bool Normalise(TLayout& l, TPxBitmap& bitmap, const TAlphaRows& alpha, TImageParams& p) {
  l.Work = &bitmap;
  int32_t bits = UsableBits(p.BitsPerSample());
  int32_t samples = p.SamplesPerPixel() >= 1 ? p.SamplesPerPixel() : 3;
  imageio::TIOTIFFPhotometInterpret photo = p.TIFF_PhotometInterpret();
  imageio::TIOTIFFCompression comp = p.TIFF_Compression();
  const auto format = [&] { return l.Work->PixelFormat(); };
  // Formats without rows of their own, and every raster for JPEG, are written from 24 bits.
  static constexpr raster::TPxPixelFormat kRowFormats[] = {px1g, px8p, px8g, px16g, px24RGB, pxCMYK, px48RGB};
  if (std::find(std::begin(kRowFormats), std::end(kRowFormats), format()) == std::end(kRowFormats) ||
      (comp == ioTIFF_JPEG && format() != px24RGB && (bits != 1 || samples != 1))) {
    if (!To24(l)) return false;
  }
  // One bit of one sample is a bilevel page; anything else is not.
  if (bits != 1 || samples != 1) {
    if (format() == px1g && !To24(l)) return false;
  } else if (format() != px1g) {
    // A picture of two colours (or one) keeps them as a two-entry palette.
    TRGB dark, light;
    if (!UseCopy(l, raster::BilevelCopy(*l.Work, dark, light))) return false;
    if (!(dark == TRGB{0, 0, 0} && light == TRGB{255, 255, 255})) {
      l.Palette[0] = dark;
      l.Palette[1] = light;
      l.BilevelPalette = true;
    }
  }
  // One sample of 2 to 16 bits: grey levels or a palette.
  if (samples == 1 && bits >= 2) {
    if ((format() == px48RGB || format() == pxCMYK || format() == px8p) && !To24(l)) return false;
    l.Quantizer = std::make_unique<raster::TPxQuantizer>(*l.Work, l.Palette, std::min(1 << std::min(bits, 8), 256));
    if (comp != ioTIFF_LZW && comp != ioTIFF_PACKBITS && comp != ioTIFF_ZIP) comp = ioTIFF_UNCOMPRESSED;
    if (l.Quantizer->GrayScale()) {
      photo = ioTIFF_BLACKISZERO;
    } else {
      photo = ioTIFF_RGBPALETTE;
      bits = std::min(bits, 8);
    }
  }
  if (photo == ioTIFF_RGBPALETTE && samples > 1) photo = ioTIFF_RGB;
  if (bits > 8 && samples > 1) bits = 8, samples = 3, photo = ioTIFF_RGB;
  if ((photo == ioTIFF_WHITEISZERO || photo == ioTIFF_BLACKISZERO) && bits == 8 && samples == 3) photo = ioTIFF_RGB;
  if (photo == ioTIFF_RGB && samples == 1 && bits == 1) photo = ioTIFF_BLACKISZERO;
  if (photo == ioTIFF_YCBCR && comp != ioTIFF_JPEG) photo = ioTIFF_RGB;
  if (format() == px48RGB) samples = 3, bits = 16, photo = ioTIFF_RGB;
  if (format() == pxCMYK) samples = 4, bits = 8, photo = ioTIFF_CMYK;

  l.Bilevel = format() == px1g;
  l.Code = l.Bilevel ? kBlackIsZero : CodeOf(photo);
  l.Tag = TagOf(comp);
  // The fax codings carry black and white only.
  if (l.BilevelPalette && !(l.Tag >= 2 && l.Tag <= 4)) l.Code = kPalette;
  l.JpegSpace = p.TIFF_JPEGColorSpace();
  // JPEG and the fax codings need rasters they can carry.
  if (l.Tag == 7 && l.Bilevel) l.Tag = 1, comp = ioTIFF_UNCOMPRESSED;
  if (l.Tag >= 2 && l.Tag <= 4 && !l.Bilevel) l.Tag = 1, comp = ioTIFF_UNCOMPRESSED;
  if (l.Tag == 7) l.Code = JpegCode(l);
  if (l.Tag >= 2 && l.Tag <= 4) {
    l.Fax = true;
    l.Code = kWhiteIsZero;
    l.FaxCoding = comp == ioTIFF_CCITT1D   ? fcMH
                  : comp == ioTIFF_G3FAX1D ? fcGroup3_1D
                  : comp == ioTIFF_G3FAX2D ? fcGroup3_2D
                                           : fcGroup4;
    l.FillOrder = p.TIFF_FillOrder() == 2 ? 2 : 1;
  }
  if (l.Tag == 5) {
    l.Lzw = p.TIFF_LZWCompFunc() != nullptr ? p.TIFF_LZWCompFunc() : imageio::DefaultLZWCoders().TIFFComp;
    if (l.Lzw == nullptr) l.Tag = 1, comp = ioTIFF_UNCOMPRESSED;
  }
  // The rows of the colour codes come from 24 bits unless the raster holds them already.
  if (!l.Bilevel && l.Code != kBlackIsZero && l.Code != kPalette && format() != px48RGB &&
      !(l.Code == kCMYK && format() == pxCMYK) && !To24(l))
    return false;

  if (l.Bilevel) {
    l.Bits = 1, l.Samples = 1;
  } else if (l.Tag == 7) {
    l.Bits = 8, l.Samples = l.Code == kBlackIsZero ? 1 : l.Code == kCMYK ? 4 : 3;
  } else if (l.Code == kBlackIsZero || l.Code == kPalette) {
    l.Bits = bits, l.Samples = 1;
  } else {
    l.Bits = format() == px48RGB ? 16 : 8;
    l.Samples = l.Code == kCMYK ? 4 : 3;
    if (l.Code == kRGB && l.Bits == 8 && (l.Tag == 1 || l.Tag == 5 || l.Tag == 32773) &&
        alpha.Translucent(l.Work->Width(), l.Work->Height())) {
      l.Alpha = true;
      l.Samples = 4;
    }
  }
  l.Predictor = l.Tag == 5 && l.Bits == 8 && l.Code == kRGB && !l.Alpha ? 2 : 1;

  p.SetBitsPerSample(l.Bits);
  p.SetSamplesPerPixel(l.Samples);
  p.SetTIFF_PhotometInterpret(InterpretOf(l.Code));
  p.SetTIFF_Compression(comp);
  p.SetTIFF_JPEGColorSpace(l.JpegSpace);
  return true;
}

// Values of a few bits packed most significant bit first; 16 bits little-endian.
void PutSample(uint8_t* row, int32_t x, int32_t bits, uint32_t v) {
  if (bits == 16) {
    row[size_t(x) * 2] = uint8_t(v);
    row[size_t(x) * 2 + 1] = uint8_t(v >> 8);
  } else if (bits == 8) {
    row[x] = uint8_t(v);
  } else {
    const int64_t bit = int64_t(x) * bits;
    row[bit >> 3] |= uint8_t(v << (8 - bits - (bit & 7)));
  }
}

// One row of the page in file order, samples interleaved. Rows may be made on several
// threads at once when the row reader and the alpha rows are shared.
class TRowMaker {
 public:
  TRowMaker(TLayout& l, const TAlphaRows& alpha) : fL(l), fAlpha(alpha), fReader(*l.Work, 1) {}

  bool Shared() const { return fReader.Shared() && (!fL.Alpha || fAlpha.Shared()); }

  void Make(int32_t y, std::span<uint8_t> row) {
    const TPxBitmap& b = *fL.Work;
    const uint8_t* src = fReader.Row(y);
    const int32_t w = b.Width();
    std::fill(row.begin(), row.end(), uint8_t(0));
    if (src == nullptr) return;
    if (fL.Bilevel) {
      std::memcpy(row.data(), src, std::min(row.size(), size_t(b.RowLen())));
      if (fL.Fax) raster::InvertBytes(row);  // white is zero: black pixels become set bits
    } else if (fL.Code == kBlackIsZero || fL.Code == kPalette) {
      for (int32_t x = 0; x < w; ++x) PutSample(row.data(), x, fL.Bits, Sample(src, x));
    } else if (b.PixelFormat() == px48RGB) {
      std::memcpy(row.data(), src, size_t(w) * 6);
    } else if (fL.Code == kCMYK) {
      if (b.PixelFormat() == pxCMYK) std::memcpy(row.data(), src, size_t(w) * 4);
      else imageio::ConvertColorRow(src, raster::pxrfBGR, row.data(), raster::pxrfCMYK, w, nullptr);
      raster::InvertBytes({row.data(), size_t(w) * 4});
    } else if (fL.Code == kLab) {
      imageio::ConvertColorRow(src, raster::pxrfBGR, row.data(), raster::pxrfCIELab, w, nullptr);
    } else {
      Rgb(src, y, w, row.data());
    }
  }

 private:
  // The grey level or palette index of pixel x.
  uint32_t Sample(const uint8_t* src, int32_t x) const {
    const int32_t bits = fL.Bits;
    const uint32_t top = (1u << bits) - 1;
    switch (fL.Work->PixelFormat()) {
      case px16g: {
        const uint32_t word = uint32_t(src[size_t(x) * 2]) | uint32_t(src[size_t(x) * 2 + 1]) << 8;
        if (fL.Code == kPalette) return uint32_t(fL.Quantizer->ColorIndex(Grey(uint8_t(word >> 8))));
        return bits == 16 ? word : ((word >> 8) * top + 127) / 255;
      }
      case px8g:
        if (fL.Code == kPalette) return uint32_t(fL.Quantizer->ColorIndex(Grey(src[x])));
        return (uint32_t(src[x]) * top + 127) / 255;
      default: {
        const TRGB c{src[size_t(x) * 3], src[size_t(x) * 3 + 1], src[size_t(x) * 3 + 2]};
        if (fL.Code == kPalette) return uint32_t(fL.Quantizer->ColorIndex(c));
        const uint32_t level = (uint32_t(c.r) * 299 + uint32_t(c.g) * 587 + uint32_t(c.b) * 114 + 500) / 1000;
        return (level * top + 127) / 255;
      }
    }
  }
  static TRGB Grey(uint8_t v) { return TRGB{v, v, v}; }

  void Rgb(const uint8_t* src, int32_t y, int32_t w, uint8_t* out) const {
    const uint8_t* a = fL.Alpha ? fAlpha.Row(y) : nullptr;
    const size_t step = fL.Alpha ? 4 : 3;
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* o = out + size_t(x) * step;
      o[0] = src[size_t(x) * 3 + 2];
      o[1] = src[size_t(x) * 3 + 1];
      o[2] = src[size_t(x) * 3];
      if (fL.Alpha) o[3] = a != nullptr ? a[x] : 255;
    }
    if (fL.Predictor == 2)
      for (size_t i = size_t(w) * 3; i-- > 3;) out[i] = uint8_t(out[i] - out[i - 3]);
  }

  TLayout& fL;
  const TAlphaRows& fAlpha;
  raster::TPxRowReader fReader;
};

// The component sampling of the first component of a JPEG stream (2, 2 when it cannot be found).
std::array<uint32_t, 2> JpegSampling(const std::vector<uint8_t>& jpeg) {
  size_t i = 2;
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t marker = jpeg[i + 1];
    const size_t len = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if ((marker == 0xC0 || marker == 0xC1 || marker == 0xC2) && i + 12 <= jpeg.size()) {
      const uint8_t s = jpeg[i + 11];
      return {uint32_t(s >> 4), uint32_t(s & 15)};
    }
    i += 2 + len;
  }
  return {2, 2};
}

class TStripWriter {
 public:
  TStripWriter(TLayout& l, TTIFFOut& out, TTagList& list, const TAlphaRows& alpha, TImageParams& p,
               TProgressRec& progress)
      : fL(l), fOut(out), fList(list), fRows(l, alpha), fP(p), fProgress(progress) {}

  bool Write() {
    TPxBitmap& b = *fL.Work;
    if (fL.Tag == 7) return WriteJpeg();
    const int64_t rowBytes = (int64_t(b.Width()) * fL.Bits * fL.Samples + 7) / 8;
    if (rowBytes > INT32_MAX / 2) return false;
    const int32_t height = b.Height();
    int32_t perStrip = height;
    if (fL.Tag != 32946) {
      const int64_t strips = std::max<int64_t>(int64_t(height) * b.RowLen() / kStripRasterBytes, 1);
      perStrip = int32_t(std::max<int64_t>(height / strips, 1));
    }
    const bool written = fL.Tag == 32946 ? WriteDeflate(size_t(rowBytes))
                         : fL.Tag == 5   ? WriteLzw(size_t(rowBytes), perStrip)
                                         : WriteRows(size_t(rowBytes), perStrip);
    if (!written || fOut.Failed()) return false;
    fList.Long(278, uint32_t(perStrip));
    fList.Longs(273, fOffsets);
    fList.Longs(279, fCounts);
    return true;
  }

 private:
  // Threads the rows may be made and coded on.
  int32_t Threads() const { return fRows.Shared() ? raster::EncodeThreads() : 1; }

  // Uncompressed, PackBits and fax strips, row by row.
  bool WriteRows(size_t rowBytes, int32_t perStrip) {
    TPxBitmap& b = *fL.Work;
    const int32_t height = b.Height();
    std::vector<uint8_t> row(rowBytes, 0), packed;
    std::unique_ptr<TFaxEncoder> fax;
    int64_t start = 0;
    const double scale = 100.0 / height;
    for (int32_t y = 0; y < height && !fOut.Failed(); ++y) {
      if (y % perStrip == 0) {
        start = fOut.Align();
        if (fL.Fax) fax = std::make_unique<TFaxEncoder>(b.Width(), fL.FaxCoding, fL.FillOrder);
      }
      fProgress.Report(int32_t(y * scale));
      fRows.Make(y, row);
      switch (fL.Tag) {
        case 32773: packed.clear(), PackBitsAppend(row, packed), fOut.Put(packed); break;
        case 2:
        case 3:
        case 4: fax->Row(row.data(), fOut.Stream(), fProgress.Aborting); break;
        default: fOut.Put(row); break;
      }
      if ((y + 1) % perStrip == 0 || y + 1 == height) {
        if (fL.Fax) fax->Finish(fOut.Stream(), fProgress.Aborting);
        EndStrip(start);
      }
    }
    return !fOut.Failed();
  }

  // One strip of the whole height holding one zlib stream, its bands coded at once.
  bool WriteDeflate(size_t rowBytes) {
    constexpr int32_t kLevels[3] = {1, 6, 9};  // fastest, zlib's default, maximum
    const int32_t height = fL.Work->Height();
    TBandDeflateJob job;
    job.Rows = height;
    job.RowBytes = rowBytes;
    job.Level = kLevels[std::clamp(fP.TIFF_ZIPCompression(), 0, 2)];
    job.Threads = Threads();
    job.Aborting = fProgress.Aborting;
    job.Progress = [&](int32_t done) { fProgress.Report(int32_t(int64_t(done) * 100 / height)); };
    const int64_t start = fOut.Align();
    const bool whole = DeflateBands(
        job,
        [&](int32_t first, int32_t last, uint8_t* out) {
          for (int32_t y = first; y < last; ++y) fRows.Make(y, {out + size_t(y - first) * rowBytes, rowBytes});
        },
        [&](std::span<const uint8_t> piece) { fOut.Put(piece); });
    if (!whole || fOut.Failed()) return false;
    EndStrip(start);
    return true;
  }

  // Strips coded by the LZW coder, several at once, written in order as they are done.
  bool WriteLzw(size_t rowBytes, int32_t perStrip) {
    const int32_t height = fL.Work->Height();
    const int32_t count = (height + perStrip - 1) / perStrip;
    std::vector<raster::TPxMemoryStream> coded(static_cast<size_t>(count));
    auto code = [&](int32_t i) {
      if (fProgress.IsAborting()) return;
      TProgressRec progress;  // the coder's writes into memory share the abort flag only
      progress.Aborting = fProgress.Aborting;
      std::vector<uint8_t> row(rowBytes, 0);
      void* state = nullptr;
      for (int32_t y = i * perStrip; y < std::min(height, (i + 1) * perStrip); ++y) {
        fRows.Make(y, row);
        fL.Lzw(row.data(), int32_t(rowBytes), coded[size_t(i)], state, progress);
      }
      fL.Lzw(nullptr, 0, coded[size_t(i)], state, progress);
    };
    auto deliver = [&](int32_t i) {
      fProgress.Report(int32_t(int64_t(i) * perStrip * 100 / height));
      const int64_t start = fOut.Align();
      fOut.Put(coded[size_t(i)].Bytes());
      std::vector<uint8_t>().swap(coded[size_t(i)].Bytes());
      EndStrip(start);
    };
    // A coder installed from elsewhere may keep state of its own: it codes one strip at a time.
    raster::PxRunJobs(count, fL.Lzw == &EncodeTIFFLZW ? Threads() : 1, code, deliver);
    return !fOut.Failed();
  }

 private:
  void EndStrip(int64_t start) {
    const int64_t end = fOut.Stream().Position();
    if (end > int64_t(UINT32_MAX)) {
      fOut.Align();  // fails past 32-bit positions
      return;
    }
    fOffsets.push_back(uint32_t(start));
    fCounts.push_back(uint32_t(end - start));
  }

  bool WriteJpeg() {
    std::vector<uint8_t> jpeg;
    if (!EncodeTIFFJpegData(*fL.Work, fP.TIFF_JPEGQuality(), fL.JpegSpace, jpeg)) return false;
    const uint32_t at = fOut.Block(jpeg);
    if (fOut.Failed()) return false;
    fList.Long(278, uint32_t(fL.Work->Height()));
    fList.Long(273, at);
    fList.Long(279, uint32_t(jpeg.size()));
    if (fL.Code == kYCbCr) fList.Shorts(530, JpegSampling(jpeg));
    return true;
  }

  TLayout& fL;
  TTIFFOut& fOut;
  TTagList& fList;
  TRowMaker fRows;
  TImageParams& fP;
  TProgressRec& fProgress;
  std::vector<uint32_t> fOffsets, fCounts;
};

}  // namespace

bool WriteTIFFRasterPage(TTagList& List, TTIFFOut& Out, raster::TPxBitmap& Bitmap, const raster::TPxMask* Alpha,
                         imageio::TImageParams& Params, TProgressRec& Progress) {
  const TAlphaRows alpha(Bitmap, Alpha);
  TLayout l;
  if (!Normalise(l, Bitmap, alpha, Params)) return false;
  TPxBitmap& b = *l.Work;
  List.Long(256, uint32_t(b.Width()));
  List.Long(257, uint32_t(b.Height()));
  const std::vector<uint32_t> bits(size_t(l.Samples), uint32_t(l.Bits));
  List.Shorts(258, bits);
  List.Short(259, l.Tag);
  List.Short(262, l.Code == kLab ? 8 : l.Code);
  List.Ascii(269, Params.TIFF_DocumentName());
  if (l.Fax) {
    List.Short(266, uint32_t(l.FillOrder));
    List.Short(284, 1);
    List.Short(327, 0);  // no rows were lost or mended
  }
  TStripWriter strips(l, Out, List, alpha, Params, Progress);
  if (!strips.Write() || Out.Failed()) return false;
  List.Short(277, uint32_t(l.Samples));
  if (l.Alpha) List.Short(338, 2);  // unassociated alpha: the colours are not premultiplied
  if (l.Predictor == 2) List.Short(317, 2);
  // Fax pages carry both option tags, as fax readers expect; libtiff knows only its own
  // coding's tag and notes the other as an unknown field.
  if (l.Tag == 3 || l.Tag == 4) {
    List.Long(292, l.Tag == 3 && l.FaxCoding == fcGroup3_2D ? 1 : 0);
    List.Long(293, 0);
  }
  WriteTIFFPageTrailer(List, Params);
  if (l.Code == kPalette) {
    const size_t n = size_t(1) << l.Bits;
    std::vector<uint32_t> map(n * 3, 0);
    for (size_t i = 0; i < n && i < l.Palette.size(); ++i) {
      map[i] = l.Palette[i].r * 257u;
      map[n + i] = l.Palette[i].g * 257u;
      map[2 * n + i] = l.Palette[i].b * 257u;
    }
    List.Shorts(320, map);
  }
  return !Out.Failed();
}

}  // namespace codecs
