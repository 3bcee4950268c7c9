// BMP reading: the file and information headers, the palette and bit fields,
// uncompressed rows of 1 to 32 bits and RLE4/RLE8 data, with an alpha mask.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/bmp/BMPCodec.h"
#include "codecs/CodecBytes.h"
#include "codecs/CodecReader.h"
#include "imageio/params/ImageParams.h"
#include "imageio/formats/NativeCodecs.h"
#include "imageio/formats/PxCodecTable.h"
#include "imageio/formats/PxFileFormats.h"
#include "raster/core/PxAccessScope.h"
#include "raster/core/PxLimits.h"
#include "raster/edit/PxMask.h"
#include "raster/core/PxRasterHelpers.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using raster::TPxBitmap;
using raster::TPxStream;
using raster::TRGB;

constexpr char kFormat[] = "BMP";
constexpr int64_t kFileHeaderSize = 14;
constexpr uint32_t kOS2V1HeaderSize = 12;
constexpr uint32_t kMinHeaderSize = 16;     // size, width, height, planes and bit count
constexpr int64_t kHeaderBytesRead = 64;    // longer headers are skipped past this
constexpr uint32_t kMasksInHeaderSize = 52;  // headers this long hold the masks at 40..51
constexpr uint32_t kAlphaInHeaderSize = 56;  // and the alpha mask at 52..55

enum TBMPCompression : uint32_t { bcNone = 0, bcRLE8 = 1, bcRLE4 = 2, bcBitFields = 3, bcAlphaBitFields = 6 };

// One channel of a bit-field pixel, scaled to 8 bits whatever the mask's place and width.
struct TBitField {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;

  TBitField() = default;
  explicit TBitField(uint32_t mask) : Mask(mask) {
    if (mask == 0) return;
    Shift = std::countr_zero(mask);
    Bits = std::countr_one(mask >> Shift);
  }
  uint8_t Value(uint32_t pixel) const {
    if (Bits == 0) return 0;
    const uint32_t v = (pixel & Mask) >> Shift & ((Bits >= 32 ? 0 : 1u << Bits) - 1u);
    if (Bits >= 8) return uint8_t(v >> (Bits - 8));
    // Narrower channels repeat their bits downwards, so that all ones is 255.
    uint32_t wide = v << (8 - Bits);
    for (int s = Bits; s < 8; s += Bits) wide |= wide >> s;
    return uint8_t(wide);
  }
};

struct TBMPHeader {
  int64_t Start = 0;
  uint32_t FileSize = 0;
  uint32_t DataOffset = 0;
  uint32_t HeaderSize = 0;
  int64_t Width = 0, Height = 0;
  bool TopDown = false;
  int32_t Bits = 0;
  uint32_t Compression = bcNone;
  uint32_t ImageSize = 0;
  int32_t PpmX = 0, PpmY = 0;
  std::array<uint32_t, 4> Masks{};  // red, green, blue, alpha
  bool MasksRead = false;
  std::vector<TRGB> Palette;        // as the file gives it
};

struct TBMPLayout {
  int32_t BitsPerSample, SamplesPerPixel;
};

TBMPLayout LayoutOf(int32_t bits) {
  switch (bits) {
    case 1: case 4: case 8: return {bits, 1};
    case 16: return {5, 3};
    case 32: return {8, 4};
    default: return {8, 3};
  }
}

int32_t DpiOf(int32_t ppm) {
  if (ppm == 0) return imageio::DefaultDpiX();
  return int32_t(std::clamp(std::nearbyint(double(ppm) / 100.0 * 2.54), -1e9, 1e9));
}

// Palette entries of EntrySize bytes (B, G, R[, 0]), as many as the stream still holds.
std::vector<TRGB> ReadPalette(TPxStream& Stream, int64_t Count, int EntrySize) {
  const int64_t left = std::max<int64_t>(Stream.Size() - Stream.Position(), 0);
  Count = std::clamp<int64_t>(Count, 0, std::min<int64_t>(256, left / EntrySize));
  std::vector<uint8_t> raw(size_t(Count * EntrySize));
  ReadPadded(Stream, raw.data(), int64_t(raw.size()));
  std::vector<TRGB> palette(static_cast<size_t>(Count));
  for (int64_t i = 0; i < Count; ++i) palette[size_t(i)] = {raw[size_t(i * EntrySize)], raw[size_t(i * EntrySize + 1)],
                                                           raw[size_t(i * EntrySize + 2)]};
  return palette;
}

// The file header (or its stand-in for data without one); false on a bad signature.
bool ReadFileHeader(TPxDecodeArgs& Args, TBMPHeader& H) {
  H.Start = Args.Stream.Position();
  if (Args.WithoutFileHeader || Args.Params.IsResource()) {
    H.FileSize = uint32_t(std::clamp<int64_t>(Args.Stream.Size() - H.Start, 0, UINT32_MAX));
    return true;
  }
  uint8_t b[kFileHeaderSize];
  ReadPadded(Args.Stream, b, kFileHeaderSize);
  H.FileSize = Le32(b + 2);
  H.DataOffset = Le32(b + 10);
  return b[0] == 'B' && b[1] == 'M';
}

// The OS/2 1.x header and its 3-byte palette.
void ReadOS2V1Header(TPxStream& Stream, TBMPHeader& H) {
  uint8_t b[kOS2V1HeaderSize];
  ReadPadded(Stream, b, kOS2V1HeaderSize);
  H.Width = Le16(b + 4);
  H.Height = Le16(b + 6);
  H.Bits = Le16(b + 10);
  if (H.Bits <= 8) H.Palette = ReadPalette(Stream, int64_t(1) << H.Bits, 3);
}

// The Windows forms (and OS/2 2.x): the first 64 bytes, masks, 4-byte palette.
// False (refused) when the header cannot be one.
bool ReadWindowsHeader(TPxDecodeArgs& Args, TBMPHeader& H) {
  TPxStream& Stream = Args.Stream;
  const std::string size = "the BMP information header of " + std::to_string(H.HeaderSize) + " bytes";
  if (H.HeaderSize < kMinHeaderSize) return Refuse(Args, size + " is too short to be one"), false;
  const int64_t headerStart = Stream.Position();
  if (headerStart + int64_t(H.HeaderSize) > Stream.Size()) return Refuse(Args, size + " runs past the end of the file"), false;
  uint8_t b[kHeaderBytesRead] = {};
  ReadPadded(Stream, b, std::min<int64_t>(H.HeaderSize, kHeaderBytesRead));
  const int32_t height = int32_t(Le32(b + 8));
  H.Width = int32_t(Le32(b + 4));
  H.TopDown = height < 0;
  H.Height = H.TopDown ? -int64_t(height) : height;
  H.Bits = Le16(b + 14);
  H.Compression = Le32(b + 16);
  H.ImageSize = Le32(b + 20);
  H.PpmX = int32_t(Le32(b + 24));
  H.PpmY = int32_t(Le32(b + 28));
  uint32_t colorsUsed = Le32(b + 32);
  Stream.SetPosition(headerStart + H.HeaderSize);
  const bool bitFields = H.Compression == bcBitFields || H.Compression == bcAlphaBitFields;
  if (H.HeaderSize >= kMasksInHeaderSize) {
    for (int i = 0; i < 3; ++i) H.Masks[size_t(i)] = Le32(b + 40 + 4 * i);
    if (H.HeaderSize >= kAlphaInHeaderSize) H.Masks[3] = Le32(b + 52);
    H.MasksRead = bitFields;
  } else if (bitFields) {
    uint8_t m[16] = {};
    ReadPadded(Stream, m, H.Compression == bcAlphaBitFields ? 16 : 12);
    for (int i = 0; i < 4; ++i) H.Masks[size_t(i)] = Le32(m + 4 * i);
    H.MasksRead = true;
  }
  if (colorsUsed > 256) colorsUsed = 0;
  if (colorsUsed == 0 && H.Bits <= 8) colorsUsed = 1u << std::max(H.Bits, 0);
  if (colorsUsed != 0) H.Palette = ReadPalette(Stream, colorsUsed, 4);
  return true;
}

void FillParams(const TBMPHeader& H, imageio::TImageParams& P) {
  using namespace imageio;
  if (H.HeaderSize == kOS2V1HeaderSize)
    P.SetBMP_Version(ioBMP_BMOS2V1);
  else
    P.SetBMP_Version(H.HeaderSize == 64 ? ioBMP_BMOS2V2 : H.HeaderSize == 40 ? ioBMP_BM3 : ioBMP_BM);
  P.SetWidth(int32_t(std::clamp<int64_t>(H.Width, INT32_MIN, INT32_MAX)));
  P.SetHeight(int32_t(std::clamp<int64_t>(H.Height, INT32_MIN, INT32_MAX)));
  P.SetOriginalWidth(P.Width());
  P.SetOriginalHeight(P.Height());
  P.SetDpiX(H.HeaderSize == kOS2V1HeaderSize ? DefaultDpiX() : DpiOf(H.PpmX));
  P.SetDpiY(H.HeaderSize == kOS2V1HeaderSize ? DefaultDpiY() : DpiOf(H.PpmY));
  P.SetColorMap(H.Palette);
  P.SetImageCount(1);
  P.SetBMP_Compression(H.Compression == bcRLE8 || H.Compression == bcRLE4 ? ioBMP_RLE : ioBMP_UNCOMPRESSED);
  const TBMPLayout layout = LayoutOf(H.Bits);
  P.SetBitsPerSample(layout.BitsPerSample);
  P.SetSamplesPerPixel(layout.SamplesPerPixel);
}

// The bit counts and compressions this reader decodes.
bool Decodable(const TBMPHeader& H) {
  const bool os2v2 = H.HeaderSize == 64;
  switch (H.Compression) {
    case bcNone: return H.Bits == 1 || H.Bits == 4 || H.Bits == 8 || H.Bits == 16 || H.Bits == 24 || H.Bits == 32;
    case bcRLE8: return H.Bits == 8;
    case bcRLE4: return H.Bits == 4;
    case bcBitFields: return !os2v2 && (H.Bits == 16 || H.Bits == 32);
    case bcAlphaBitFields: return H.Bits == 16 || H.Bits == 32;
    default: return false;
  }
}

std::string UndecodableText(const TBMPHeader& H) {
  return "a BMP of " + std::to_string(H.Bits) + " bits per pixel with compression " + std::to_string(H.Compression) +
         ", which this program does not read";
}

// The least the pixel data of the first row takes: one uncompressed row, or an RLE pair.
int64_t FirstRowBytes(const TBMPHeader& H) {
  if (H.Compression == bcRLE4 || H.Compression == bcRLE8) return 2;
  return (H.Width * H.Bits + 31) / 32 * 4;
}

// ---- pixels ----------------------------------------------------------------

class TBMPRows {
 public:
  TBMPRows(TPxDecodeArgs& Args, const TBMPHeader& H) : fArgs(Args), fH(H), fBitmap(*Args.Bitmap) {
    for (size_t i = 0; i < H.Palette.size(); ++i) fLookup[i] = H.Palette[i];
    fNative = fBitmap.PixelFormat() == raster::px8p;
    const bool defaultMasks = H.Bits == 16 && !H.MasksRead;
    for (int i = 0; i < 4; ++i)
      fFields[size_t(i)] = TBitField(defaultMasks ? std::array<uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}[size_t(i)]
                                                  : H.Masks[size_t(i)]);
    fWithAlpha = !Args.IgnoreAlpha && Args.AlphaMask != nullptr &&
                 ((H.Bits == 32 && !H.MasksRead) || (H.MasksRead && H.Masks[3] != 0));
  }

  bool WithAlpha() const { return fWithAlpha; }

  // Raster row of file row i (file rows count from Height - 1 down to 0).
  int32_t RasterRow(int64_t i) const { return int32_t(fH.TopDown ? fH.Height - 1 - i : i); }

  // Before a row: progress when it changed; false when the caller wants to stop.
  bool Step(int64_t done) {
    TProgressRec& p = fArgs.Progress;
    const int32_t percent = int32_t(double(done) * p.per1);
    if (p.fOnProgress && percent != fReported) p.Report(fReported = percent);
    return !p.IsAborting();
  }

  // One row of palette indices (one per pixel) into raster row y.
  void StoreIndices(const uint8_t* idx, int32_t y) {
    uint8_t* dst = fBitmap.GetScanline(y);
    const int32_t w = fBitmap.Width();
    if (fNative) {
      std::memcpy(dst, idx, size_t(w));
      return;
    }
    auto* rgb = reinterpret_cast<TRGB*>(dst);
    for (int32_t x = 0; x < w; ++x) rgb[x] = fLookup[idx[x]];
  }

  // One uncompressed file row into raster row y.
  void StoreRow(const uint8_t* raw, int32_t y) {
    const int32_t w = fBitmap.Width();
    uint8_t* dst = fBitmap.GetScanline(y);
    switch (fH.Bits) {
      case 1:
        if (fBitmap.PixelFormat() != raster::px1g) {
          for (int32_t x = 0; x < w; ++x) fIndices[size_t(x)] = raw[x / 8] >> (7 - x % 8) & 1;
          return StoreIndices(fIndices.data(), y);
        }
        std::memcpy(dst, raw, size_t((w + 7) / 8));
        return;
      case 4:
        for (int32_t x = 0; x < w; ++x) fIndices[size_t(x)] = (x & 1) ? raw[x / 2] & 0x0F : raw[x / 2] >> 4;
        return StoreIndices(fIndices.data(), y);
      case 8: return StoreIndices(raw, y);
      case 24: std::memcpy(dst, raw, size_t(w) * 3); return;
      default: return StoreFields(raw, dst, y);
    }
  }

  void Prepare() {
    fIndices.assign(size_t(fBitmap.Width()), 0);
    if (!fWithAlpha) return;
    auto& mask = *fArgs.AlphaMask;
    if (!mask) mask = std::make_unique<raster::TPxMask>();
    mask->AllocateBits(fBitmap.Width(), fBitmap.Height(), 8);
    mask->Fill(255);
  }

  // Drops a mask that carries no transparency: every alpha 0, or all opaque.
  void FinishAlpha() {
    if (!fWithAlpha) return;
    if (!fAnyAlphaSet || !fAnyTransparent) fArgs.AlphaMask->reset();
  }

 private:
  void StoreFields(const uint8_t* raw, uint8_t* dst, int32_t y) {
    const int32_t w = fBitmap.Width();
    uint8_t* alpha = fWithAlpha ? (*fArgs.AlphaMask)->GetScanline(y) : nullptr;
    const bool plain32 = fH.Bits == 32 && !fH.MasksRead;
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* px = dst + 3 * x;
      uint8_t a = 255;
      if (plain32) {
        std::memcpy(px, raw + 4 * x, 3);
        a = raw[4 * x + 3];
      } else {
        const uint32_t v = fH.Bits == 16 ? Le16(raw + 2 * x) : Le32(raw + 4 * x);
        px[0] = fFields[2].Value(v);
        px[1] = fFields[1].Value(v);
        px[2] = fFields[0].Value(v);
        a = fFields[3].Value(v);
      }
      if (!alpha) continue;
      alpha[x] = a;
      fAnyAlphaSet |= a != 0;
      fAnyTransparent |= a != 255;
    }
  }

  TPxDecodeArgs& fArgs;
  const TBMPHeader& fH;
  TPxBitmap& fBitmap;
  std::array<TRGB, 256> fLookup{};  // entries the file does not give are black
  std::array<TBitField, 4> fFields{};
  std::vector<uint8_t> fIndices;
  bool fNative = false;
  bool fWithAlpha = false;
  bool fAnyAlphaSet = false, fAnyTransparent = false;
  int32_t fReported = -1;
};

// Uncompressed rows in file order; answers the rows read.
int64_t ReadRows(TPxDecodeArgs& Args, const TBMPHeader& H, TBMPRows& Rows) {
  const int64_t rowBytes = (H.Width * H.Bits + 31) / 32 * 4;
  std::vector<uint8_t> raw(static_cast<size_t>(rowBytes));
  for (int64_t k = 0; k < H.Height; ++k) {
    if (!Rows.Step(k)) return k;
    if (Args.Stream.Read(raw.data(), rowBytes) != rowBytes) return k;
    Rows.StoreRow(raw.data(), Rows.RasterRow(H.Height - 1 - k));
  }
  return H.Height;
}

// RLE4/RLE8: the whole compressed data, decoded one row of indices at a time.
// Pixels and moves past the raster's edges are dropped; pixels the data does
// not give keep index 0.
class TRLEDecoder {
 public:
  TRLEDecoder(const TBMPHeader& H, TBMPRows& Rows, std::span<const uint8_t> Data)
      : fH(H), fRows(Rows), fData(Data), fRow(size_t(H.Width), 0), fRLE8(H.Bits == 8) {}

  // The file rows the data gave: all of them after an end of bitmap or the last row's end,
  // else the rows whose end of line the data reached.
  int64_t Rows() const { return fComplete || fLine <= 0 ? fH.Height : fDone; }

  void Run() {
    std::vector<uint8_t> zero(size_t(fH.Width), 0);
    for (int64_t i = 0; i < fH.Height; ++i) fRows.StoreIndices(zero.data(), fRows.RasterRow(i));
    fLine = fH.Height - 1;
    while (fLine >= 0 && fPos + 1 < fData.size()) {
      const uint8_t n = fData[fPos], v = fData[fPos + 1];
      fPos += 2;
      if (n > 0)
        Run(n, v);
      else if (v == 0) {
        if (!NextLine()) return;
      } else if (v == 1) {
        fComplete = true;
        break;
      } else if (v == 2) {
        if (!Move()) return;
      } else if (!Literal(v)) {
        break;
      }
    }
    if (fLine >= 0) Flush();
  }

 private:
  void Put(int64_t value) {
    if (fColumn < fH.Width) fRow[size_t(fColumn)] = uint8_t(value);
    fColumn = std::min<int64_t>(fColumn + 1, fH.Width);
  }
  void Run(uint8_t n, uint8_t v) {
    for (int k = 0; k < n; ++k) Put(fRLE8 ? v : (k & 1) ? v & 0x0F : v >> 4);
  }
  // Absolute mode: n pixels, padded to an even byte count; false when the data ends.
  bool Literal(uint8_t n) {
    const size_t bytes = fRLE8 ? n : (n + 1u) / 2;
    const size_t have = std::min(bytes, fData.size() - fPos);
    for (size_t k = 0; k < n; ++k) {
      const size_t at = fRLE8 ? k : k / 2;
      if (at >= have) break;
      Put(fRLE8 ? fData[fPos + at] : (k & 1) ? fData[fPos + at] & 0x0F : fData[fPos + at] >> 4);
    }
    fPos += bytes + (bytes & 1);
    return have == bytes;
  }
  void Flush() {
    fRows.StoreIndices(fRow.data(), fRows.RasterRow(fLine));
    std::fill(fRow.begin(), fRow.end(), 0);
  }
  // End of line: the next file row at column 0; false after the last row or on abort.
  bool NextLine() {
    Flush();
    fColumn = 0;
    --fLine;
    ++fDone;
    return fLine >= 0 && fRows.Step(fDone);
  }
  // dx columns right and dy file rows on, never past the raster.
  bool Move() {
    if (fPos + 1 >= fData.size()) return false;
    const int64_t dx = fData[fPos], dy = fData[fPos + 1];
    fPos += 2;
    fColumn = std::min<int64_t>(fColumn + dx, fH.Width);
    for (int64_t k = 0; k < dy; ++k) {
      const int64_t column = fColumn;
      if (!NextLine()) return false;
      fColumn = column;
    }
    return true;
  }

  const TBMPHeader& fH;
  TBMPRows& fRows;
  std::span<const uint8_t> fData;
  std::vector<uint8_t> fRow;
  bool fRLE8;
  bool fComplete = false;
  size_t fPos = 0;
  int64_t fLine = 0, fColumn = 0, fDone = 0;
};

// The compressed data: DataLength less what the headers took, or the header's
// image size, bounded by the bytes the stream still holds and the blob limit.
bool ReadCompressed(TPxDecodeArgs& Args, const TBMPHeader& H, std::vector<uint8_t>& Data) {
  TPxStream& s = Args.Stream;
  const int64_t left = std::max<int64_t>(s.Size() - s.Position(), 0);
  int64_t length = Args.DataLength > 0 ? Args.DataLength - (s.Position() - H.Start) : int64_t(H.ImageSize);
  if (length <= 0 || length > left) length = left;
  if (!raster::PxBlobWithinLimits(length)) return false;
  Data.resize(size_t(length));
  Data.resize(size_t(std::max<int64_t>(s.Read(Data.data(), length), 0)));
  return true;
}

// A 1-bit file whose palette gives two colours other than black and white is read in those
// colours, as 4 and 8 bits are; any other 1-bit file is black and white.
bool ColouredBilevel(const TBMPHeader& H) { return H.Bits == 1 && raster::ColouredBilevelPalette(H.Palette); }

bool AllocateBMPRaster(TPxDecodeArgs& Args, const TBMPHeader& H) {
  const bool indexed = H.Bits == 4 || H.Bits == 8 || ColouredBilevel(H);
  raster::TPxPixelFormat format = raster::px24RGB;
  if (H.Bits == 1 && !indexed) format = raster::px1g;
  if (indexed && Args.Params.IsNativePixelFormat()) format = raster::px8p;
  TPxBitmap& b = *Args.Bitmap;
  if (!AllocateRaster(Args, kFormat, H.Width, H.Height, format)) return false;
  if (format == raster::px8p) {
    if (!b.AllocatePalette(1 << H.Bits)) return Refuse(Args, "no memory for the BMP palette"), false;
    for (size_t i = 0; i < H.Palette.size() && int32_t(i) < b.PaletteLength(); ++i)
      b.SetPaletteEntry(int32_t(i), H.Palette[i]);
  }
  return true;
}

bool WhiteThenBlack(const std::vector<TRGB>& p) {
  return p.size() >= 2 && p[0] == TRGB{255, 255, 255} && p[1] == TRGB{0, 0, 0};
}

void DecodePixels(TPxDecodeArgs& Args, const TBMPHeader& H) {
  TPxBitmap& bitmap = *Args.Bitmap;
  raster::TPxAccessScope scope(bitmap, raster::TPxDataAccess::pxdWrite);
  TBMPRows rows(Args, H);
  rows.Prepare();
  Args.Progress.per1 = 100.0 / double(H.Height);
  if (H.Compression == bcRLE4 || H.Compression == bcRLE8) {
    std::vector<uint8_t> data;
    if (!ReadCompressed(Args, H, data)) return Refuse(Args, "the BMP's RLE data exceeds the decode limits");
    TRLEDecoder decoder(H, rows, data);
    decoder.Run();
    RowsRead(Args, kFormat, decoder.Rows(), H.Height);
  } else {
    RowsRead(Args, kFormat, ReadRows(Args, H, rows), H.Height);
  }
  rows.FinishAlpha();
  if (bitmap.PixelFormat() == raster::px1g && WhiteThenBlack(H.Palette)) raster::InvertBitmapBits(bitmap);
}

}  // namespace

void DecodeBMPStream(TPxDecodeArgs& Args) {
  TPxStream& stream = Args.Stream;
  TBMPHeader h;
  if (!ReadFileHeader(Args, h)) return Refuse(Args, "the file does not start with a BMP header");
  if (h.FileSize != 0 && Args.DataLength < 1) Args.DataLength = h.FileSize;
  uint8_t size[4] = {};
  const int64_t at = stream.Position();
  ReadPadded(stream, size, 4);
  stream.SetPosition(at);
  h.HeaderSize = Le32(size);
  Args.Params.FreeColorMap();
  if (h.HeaderSize == kOS2V1HeaderSize)
    ReadOS2V1Header(stream, h);
  else if (!ReadWindowsHeader(Args, h))
    return;
  FillParams(h, Args.Params);
  if (!Decodable(h)) return Refuse(Args, UndecodableText(h));
  if (h.DataOffset != 0) {
    if (h.Start + int64_t(h.DataOffset) > stream.Size())
      return Refuse(Args, "the BMP pixel data would start past the end of the file: it holds no picture");
    stream.SetPosition(h.Start + int64_t(h.DataOffset));
  }
  if (Args.HeaderOnly || Args.Bitmap == nullptr) return;
  // Zero, negative and oversized images, and data without a first row, are refused before
  // anything is allocated.
  if (!WithinDecodeLimits(Args, kFormat, h.Width, h.Height) || !FirstRowPresent(Args, kFormat, FirstRowBytes(h)) ||
      !AllocateBMPRaster(Args, h))
    return;
  DecodePixels(Args, h);
}

void RegisterBMPCodec() {
  TPxCodecEntry entry = imageio::CodecEntry(imageio::pxftBMP);
  entry.Decode = DecodeBMPStream;
  entry.Encode = EncodeBMPStream;
  imageio::RegisterCodec(imageio::pxftBMP, entry);
}

}  // namespace codecs
