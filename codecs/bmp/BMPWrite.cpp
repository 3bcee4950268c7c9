// BMP writing: 1, 4, 8, 24 and 32 bits in the Windows or OS/2 header forms,
// palettes from the colour quantizer, and RLE4/RLE8 rows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/bmp/BMPCodec.h"
#include "imageio/params/ImageParams.h"
#include "raster/core/PxAccessScope.h"
#include "raster/colour/PxQuantizer.h"
#include "raster/core/PxRasterHelpers.h"
#include "raster/core/PxStream.h"

namespace codecs {
namespace {

using raster::TPxBitmap;
using raster::TRGB;

// Turns one bitmap into a complete BMP stream. TBMPWriter first settles depth, header form and
// compression, then finds or makes a raster that suits the depth, and only then writes. The
// headers go out twice: once with zero sizes to hold their place, and again over the same bytes
// when palette and rows are down and the sizes are known, so the stream must allow seeking back.
// TIndexSource supplies palette indices for 4 and 8 bits, and TRLEEncoder packs them when RLE is
// chosen. A failed step aborts the progress record and gives 0.
constexpr int64_t kFileHeaderSize = 14;
constexpr int64_t kOS2V1HeaderSize = 12;
constexpr int64_t kWindowsHeaderSize = 40;
constexpr int64_t kOS2V2HeaderSize = 64;
// The count of an RLE run or absolute chunk is a single byte, so 255 pixels is the most it can
// hold.
constexpr int kMaxRun = 255;

void PutLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
void PutLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  PutLe16(b, at, v & 0xFFFF);
  PutLe16(b, at + 2, v >> 16);
}

// Dividing by 2.54 gives dots per centimetre, and times 100 dots per metre: 96 dpi gives 3779.53,
// written as 3780.
int32_t PixelsPerMetre(int32_t dpi) { return int32_t(std::lround(double(dpi) / 2.54 * 100.0)); }

// The pixels as rows of palette indices: a px8p raster's own indices where its
// palette and indices fit the depth, else the quantizer's indices of a 24-bit copy.
class TIndexSource {
 public:
  // False when a copy cannot be had.
  bool Prepare(TPxBitmap& source, int32_t bits) {
    const int32_t colours = 1 << bits;
    // Sized for the full depth at once, so entries the raster's own palette does not give stay
    // zero: a 10-colour raster at 4 bits still writes 16 entries.
    fPalette.assign(size_t(colours), TRGB{});
    // At 4 bits a raster whose largest index is 15 keeps its own colours, while one that uses
    // index 16 goes on to the quantizer.
    if (source.PixelFormat() == raster::px8p && raster::LargestPaletteIndex(source) < colours) {
      fSource = &source;
      for (int32_t i = 0; i < std::min(colours, source.PaletteLength()); ++i)
        fPalette[size_t(i)] = source.GetPaletteEntry(i);
      return true;
    }
    if (source.PixelFormat() != raster::px24RGB && !(fCopy = raster::Rgb24Copy(source))) return false;
    // fCopy is empty when the source is already 24-bit; the quantizer then reads the caller's
    // raster directly.
    fSource = fCopy ? fCopy.get() : &source;
    fQuantizer = std::make_unique<raster::TPxQuantizer>(*fSource, fPalette, colours);
    return true;
  }
  const std::vector<TRGB>& Palette() const { return fPalette; }
  TPxBitmap& Source() { return *fSource; }

  // Row y as one index per pixel.
  const uint8_t* Row(int32_t y) {
    // The result points into the raster or, with a quantizer, into fRow, which the next call
    // overwrites.
    const uint8_t* raw = fSource->GetScanline(y);
    if (!fQuantizer) return raw;
    fRow.resize(size_t(fSource->Width()));
    const auto* rgb = reinterpret_cast<const TRGB*>(raw);
    for (size_t x = 0; x < fRow.size(); ++x) fRow[x] = uint8_t(fQuantizer->ColorIndex(rgb[x]));
    return fRow.data();
  }

 private:
  TPxBitmap* fSource = nullptr;
  std::unique_ptr<TPxBitmap> fCopy;
  std::unique_ptr<raster::TPxQuantizer> fQuantizer;
  std::vector<TRGB> fPalette;
  std::vector<uint8_t> fRow;
};

// RLE8 and RLE4 of one row of indices (one per pixel), ending with 00 00.
class TRLEEncoder {
 public:
  explicit TRLEEncoder(bool rle4) : fRLE4(rle4) {}

  void EncodeRow(const uint8_t* idx, int32_t width, std::vector<uint8_t>& out) {
    fPending.clear();
    int32_t x = 0;
    while (x < width) {
      // Two equal neighbours are enough to start a run, and the literals before it must go out
      // first to keep pixel order. In RLE8 the row 5 5 5 7 8 9 becomes 03 05, then 00 03 07 08 09
      // 00, then the closing 00 00.
      if (x + 1 < width && idx[x] == idx[x + 1]) {
        Flush(out);
        int32_t run = 1;
        while (x + run < width && run < kMaxRun && idx[x + run] == idx[x]) ++run;
        out.push_back(uint8_t(run));
        // An RLE4 run alternates the two nibbles of its byte, so a single colour goes in both:
        // index 5 gives 0x55.
        out.push_back(fRLE4 ? uint8_t(idx[x] << 4 | (idx[x] & 0x0F)) : idx[x]);
        x += run;
        continue;
      }
      fPending.push_back(idx[x++]);
      // Bounds the buffer: 256 literals leave as an absolute chunk of 255 and a run of one.
      if (fPending.size() >= 256) Flush(out);
    }
    Flush(out);
    out.push_back(0);
    out.push_back(0);
  }

 private:
  // Pending literals in chunks of up to 255: one or two pixels as runs, longer
  // chunks in absolute mode padded to an even byte count.
  void Flush(std::vector<uint8_t>& out) {
    for (size_t at = 0; at < fPending.size();) {
      const size_t n = std::min<size_t>(kMaxRun, fPending.size() - at);
      const uint8_t* p = fPending.data() + at;
      // One or two pixels cannot use absolute mode: after a zero byte the values 0, 1 and 2 are
      // the codes for end of line, end of bitmap and delta.
      if (n == 1) {
        out.insert(out.end(), {1, fRLE4 ? uint8_t(p[0] << 4) : p[0]});
      } else if (n == 2 && fRLE4) {
        out.insert(out.end(), {2, uint8_t(p[0] << 4 | (p[1] & 0x0F))});
      } else if (n == 2) {
        out.insert(out.end(), {1, p[0], 1, p[1]});
      } else {
        out.insert(out.end(), {0, uint8_t(n)});
        // RLE4 packs two pixels to a byte, rounding up: 5 pixels take 3 bytes, and the pad byte
        // below makes them 4.
        const size_t bytes = fRLE4 ? (n + 1) / 2 : n;
        for (size_t k = 0; k < bytes; ++k)
          out.push_back(fRLE4 ? uint8_t(p[2 * k] << 4 | (2 * k + 1 < n ? p[2 * k + 1] & 0x0F : 0)) : p[k]);
        if (bytes & 1) out.push_back(0);
      }
      at += n;
    }
    fPending.clear();
  }

  bool fRLE4;
  std::vector<uint8_t> fPending;
};

// Plan() sets everything here but Palette, which PreparePixels() fills for depths up to 8 bits.
// The header, palette and row steps rely on both having run.
struct TBMPPlan {
  int32_t Bits = 24;
  bool OS2V1 = false;
  bool RLE = false;
  int64_t InfoSize = kWindowsHeaderSize;
  std::vector<TRGB> Palette;
};

class TBMPWriter {
 public:
  explicit TBMPWriter(TPxEncodeArgs& Args) : fArgs(Args), fP(Args.Params), fSource(*Args.Bitmap) {}

  int32_t Write() {
    Plan();
    // Comes before the first write, so a copy that cannot be had leaves the stream untouched.
    if (!PreparePixels()) return Fail();
    fStart = fArgs.Stream.Position();
    // Zeros stand in for the sizes; the buffer's length depends on the plan alone, so the second
    // Headers() call covers exactly these bytes.
    if (!Put(Headers(0, 0, 0))) return Fail();
    if (!PutPalette()) return Fail();
    fDataStart = fArgs.Stream.Position();
    if (!PutRows()) return Fail();
    const int64_t end = fArgs.Stream.Position();
    fArgs.Stream.SetPosition(fStart);
    if (!Put(Headers(end - fStart, fDataStart - fStart, end - fDataStart))) return Fail();
    // Leaves the stream after the image, not after the rewritten headers.
    fArgs.Stream.SetPosition(end);
    if (fPlan.Bits <= 8) fP.SetColorMap(fPlan.Palette);
    return 1;
  }

 private:
  int32_t Fail() {
    fArgs.Progress.Abort();
    return 0;
  }

  void Plan() {
    const int32_t bps = fP.BitsPerSample();
    // Depths 1 and 4 are taken as asked. Otherwise one sample per pixel means 8 bits, and the
    // raster's alpha channel decides between 32 and 24.
    fPlan.Bits = bps == 1 || bps == 4 ? bps : fP.SamplesPerPixel() == 1 ? 8 : fSource.HasAlphaChannel() ? 32 : 24;
    fPlan.OS2V1 = fP.BMP_Version() == imageio::ioBMP_BMOS2V1;
    // The 12-byte OS/2 header has no compression field, and RLE rows are built only from 4-bit and
    // 8-bit indices.
    fPlan.RLE = !fPlan.OS2V1 && fP.BMP_Compression() == imageio::ioBMP_RLE && (fPlan.Bits == 4 || fPlan.Bits == 8);
    fPlan.InfoSize = fPlan.OS2V1 ? kOS2V1HeaderSize
                     : fP.BMP_Version() == imageio::ioBMP_BMOS2V2 ? kOS2V2HeaderSize
                                                                   : kWindowsHeaderSize;
  }

  // The raster each depth writes from; false when a copy cannot be had.
  bool PreparePixels() {
    if (fPlan.Bits == 4 || fPlan.Bits == 8) {
      if (!fIndices.Prepare(fSource, fPlan.Bits)) return false;
      fPlan.Palette = fIndices.Palette();
      // PutRows opens its access scope on fRows, so this must be the same raster that fIndices.Row
      // reads.
      fRows = &fIndices.Source();
      return true;
    }
    if (fPlan.Bits == 1) return PrepareBilevel();
    if (fSource.PixelFormat() != raster::px24RGB && !(fCopy = raster::Rgb24Copy(fSource))) return false;
    fRows = fCopy ? fCopy.get() : &fSource;
    return true;
  }

  bool PrepareBilevel() {
    // Index 0 is black and index 1 white, matching the order given to BilevelCopy below; the row
    // bits are then copied unchanged.
    fPlan.Palette = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    fRows = &fSource;
    if (fSource.PixelFormat() == raster::px1g) return true;
    if (!(fCopy = raster::BilevelCopy(fSource, fPlan.Palette[0], fPlan.Palette[1]))) return false;
    fRows = fCopy.get();
    return true;
  }

  std::vector<uint8_t> Headers(int64_t fileSize, int64_t dataOffset, int64_t imageSize) const {
    std::vector<uint8_t> b(size_t(kFileHeaderSize + fPlan.InfoSize), 0);
    b[0] = 'B';
    b[1] = 'M';
    PutLe32(b, 2, uint32_t(fileSize));
    PutLe32(b, 10, uint32_t(dataOffset));
    const size_t h = kFileHeaderSize;
    PutLe32(b, h, uint32_t(fPlan.InfoSize));
    // This form keeps width and height in 16 bits and ends after the bit count, so nothing below
    // applies to it.
    if (fPlan.OS2V1) {
      PutLe16(b, h + 4, uint32_t(fSource.Width()));
      PutLe16(b, h + 6, uint32_t(fSource.Height()));
      PutLe16(b, h + 8, 1);
      PutLe16(b, h + 10, uint32_t(fPlan.Bits));
      return b;
    }
    PutLe32(b, h + 4, uint32_t(fSource.Width()));
    PutLe32(b, h + 8, uint32_t(fSource.Height()));
    PutLe16(b, h + 12, 1);
    PutLe16(b, h + 14, uint32_t(fPlan.Bits));
    // The format's compression codes: 0 for plain rows, 1 for RLE8, 2 for RLE4.
    PutLe32(b, h + 16, fPlan.RLE ? (fPlan.Bits == 4 ? 2 : 1) : 0);
    PutLe32(b, h + 20, uint32_t(imageSize));
    PutLe32(b, h + 24, uint32_t(PixelsPerMetre(fP.DpiX())));
    PutLe32(b, h + 28, uint32_t(PixelsPerMetre(fP.DpiY())));
    PutLe32(b, h + 32, fPlan.Bits <= 8 ? 1u << fPlan.Bits : 0);
    PutLe32(b, h + 36, 1u << (fPlan.Bits % 32));
    return b;
  }

  bool Put(const std::vector<uint8_t>& bytes) {
    return raster::SafeStreamWrite(fArgs.Stream, fArgs.Progress.Aborting, bytes.data(), int64_t(bytes.size())) &&
           !fArgs.Progress.IsAborting();
  }

  bool PutPalette() {
    if (fPlan.Bits > 8) return true;
    // OS/2 1.x entries are three bytes; the other forms add a fourth, which stays zero from the
    // buffer's fill.
    const size_t entry = fPlan.OS2V1 ? 3 : 4;
    std::vector<uint8_t> b(fPlan.Palette.size() * entry, 0);
    for (size_t i = 0; i < fPlan.Palette.size(); ++i) std::memcpy(&b[i * entry], &fPlan.Palette[i], 3);
    return Put(b);
  }

  // One raster row in the file's layout.
  void BuildRow(int32_t y, std::vector<uint8_t>& row) {
    const int32_t w = fSource.Width();
    if (fPlan.Bits == 1) return (void)std::memcpy(row.data(), fRows->GetScanline(y), size_t((w + 7) / 8));
    if (fPlan.Bits == 24) return (void)std::memcpy(row.data(), fRows->GetScanline(y), size_t(w) * 3);
    if (fPlan.Bits == 32) return BuildRow32(y, row);
    const uint8_t* idx = fIndices.Row(y);
    if (fPlan.RLE) return fRLE->EncodeRow(idx, w, row);
    if (fPlan.Bits == 8) return (void)std::memcpy(row.data(), idx, size_t(w));
    // The even pixel sets the high nibble and the odd one joins it in the low nibble, so pixels
    // must be taken in rising x: indices 3 and 10 give 0x3A.
    for (int32_t x = 0; x < w; ++x)
      row[size_t(x / 2)] = (x & 1) ? uint8_t(row[size_t(x / 2)] | (idx[x] & 0x0F)) : uint8_t(idx[x] << 4);
  }

  void BuildRow32(int32_t y, std::vector<uint8_t>& row) {
    const uint8_t* rgb = fRows->GetScanline(y);
    const uint8_t* alpha = fAlpha ? fAlpha->GetScanline(y) : nullptr;
    for (int32_t x = 0; x < fSource.Width(); ++x) {
      std::memcpy(&row[size_t(x) * 4], rgb + 3 * x, 3);
      // Without an alpha raster in use, the pixels are written as opaque.
      row[size_t(x) * 4 + 3] = alpha ? alpha[x] : 255;
    }
  }

  bool PutRows() {
    raster::TPxAccessScope scope(*fRows, raster::TPxDataAccess::pxdRead);
    if (fArgs.HandleTransparency && fPlan.Bits == 32 && fSource.HasAlphaChannel()) fAlpha = fSource.AlphaChannel();
    if (fPlan.RLE) fRLE.emplace(fPlan.Bits == 4);
    // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, which round up to 128, or
    // 16 bytes.
    const int64_t rowLen = (int64_t(fSource.Width()) * fPlan.Bits + 31) / 32 * 4;
    const int32_t h = fSource.Height();
    TProgressRec& progress = fArgs.Progress;
    progress.per1 = 100.0 / double(h);
    // Starts below zero so that 0 percent is reported too; after that a report goes out only when
    // the whole percentage changes.
    int32_t reported = -1;
    std::vector<uint8_t> row;
    for (int32_t k = 0; k < h; ++k) {
      const int32_t percent = int32_t(double(k) * progress.per1);
      if (progress.fOnProgress && percent != reported) progress.Report(reported = percent);
      if (progress.IsAborting()) return false;
      // The encoder appends, so its row must start empty; the other layouts write in place and
      // need the full length, with zeros as padding.
      if (fPlan.RLE)
        row.clear();
      else
        row.assign(size_t(rowLen), 0);
      // A positive height in the header means bottom-up rows, so the last raster row goes first.
      BuildRow(h - 1 - k, row);
      if (!Put(row)) return false;
    }
    // 00 01 ends an RLE bitmap, after the 00 00 that closed the last row.
    return !fPlan.RLE || Put({0, 1});
  }

  TPxEncodeArgs& fArgs;
  imageio::TImageParams& fP;
  TPxBitmap& fSource;
  TBMPPlan fPlan;
  TIndexSource fIndices;
  std::unique_ptr<TPxBitmap> fCopy;
  TPxBitmap* fRows = nullptr;
  TPxBitmap* fAlpha = nullptr;
  std::optional<TRLEEncoder> fRLE;
  int64_t fStart = 0, fDataStart = 0;
};

}  // namespace

// The check must precede the writer, which binds a reference to the bitmap. It also keeps an empty
// raster away from the division by the height in PutRows.
int32_t EncodeBMPStream(TPxEncodeArgs& Args) {
  if (Args.Bitmap == nullptr || Args.Bitmap->IsEmpty()) {
    Args.Progress.Abort();
    return 0;
  }
  return TBMPWriter(Args).Write();
}

}  // namespace codecs
