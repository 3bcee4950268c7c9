// Copies between a raster and the window-system bitmap, selection masks and
// DIB-layout rasters.
#include <algorithm>
#include <array>
#include <cstring>

#include "raster/core/PxAccessScope.h"
#include "raster/convert/PxConvert.h"
#include "raster/convert/PxConvertRows.h"
#include "raster/core/PxDibbitmap.h"
#include "raster/edit/PxEdit.h"
#include "raster/edit/PxMask.h"

namespace raster {
namespace {

constexpr TRGBQuad kBlackQuad{0, 0, 0, 0};
constexpr TRGBQuad kWhiteQuad{255, 255, 255, 0};

// The fourth byte of the quads is left out of the comparison, so tables that differ only there
// still match.
bool SameQuad(const TRGBQuad& a, const TRGBQuad& b) {
  return a.rgbBlue == b.rgbBlue && a.rgbGreen == b.rgbGreen && a.rgbRed == b.rgbRed;
}

// Copies every row of Source into the rows of a bitmap, n bytes each.
void CopyRowsToBitmap(TPxBitmap& Source, TBitmap& Dest, size_t n) {
  // n must fit both row lengths, since memcpy checks neither; CopyToTBitmap passes the smaller of
  // the two.
  TPxAccessScope readOnly(Source, TPxDataAccess::pxdRead);
  for (int32_t y = 0; y < Source.Height(); ++y) std::memcpy(Dest.ScanLine(y), Source.GetScanline(y), n);
  Source.ReleaseScanline();
}

// Rows of an 8-bit grey bitmap from a px16g or px32f raster, through the conversion to px8g.
void CopyGreyRowsToBitmap(TPxBitmap& Source, TBitmap& Dest) {
  // The target is a TBitmap and not a raster, so the source stands in for both sides when the
  // context is prepared. The row rule then writes straight into the bitmap's scanlines.
  TPxRowContext context;
  context.Prepare(Source, Source);
  const TPxRowConverter rows = PxConversionRule(Source.PixelFormat(), px8g).Rows;
  TPxAccessScope readOnly(Source, TPxDataAccess::pxdRead);
  for (int32_t y = 0; y < Source.Height(); ++y) rows(Source.GetScanline(y), Dest.ScanLine(y), context);
  Source.ReleaseScanline();
}

// Any format other than pxCMYK and px48RGB gets the CIELab text, so the caller must test for the
// three formats first.
[[noreturn]] void RaiseUnsupported(TPxPixelFormat f) {
  static const char* const texts[] = {"CMYK to TBitmap not supported", "RGB48 to TBitmap not supported",
                                      "CIELab to TBitmap not supported"};
  throw EPxConvertError(texts[f == pxCMYK ? 0 : f == px48RGB ? 1 : 2]);
}

// ---- from a bitmap -----------------------------------------------------------

bool Monochrome(const TBitmap& b) {
  // A table with fewer than two entries counts as black and white. The order matters: white first
  // and black second is not monochrome, and such a bitmap becomes px8p so that its two colours
  // survive in the palette.
  const auto& table = b.ColorTable();
  return table.size() < 2 || (SameQuad(table[0], kBlackQuad) && SameQuad(table[1], kWhiteQuad));
}

// Picks the raster format that holds the bitmap's pixels without loss of colours: 4-bit indices
// widen to bytes, 15 and 16-bit pixels to 24 bits. pxnull tells DecodeBitmap to give up before it
// allocates anything.
TPxPixelFormat FormatFromBitmap(const TBitmap& b) {
  switch (b.PixelFormat()) {
    case TPixelFormat::pf1bit: return Monochrome(b) ? px1g : px8p;
    case TPixelFormat::pf4bit:
    case TPixelFormat::pf8bit: return px8p;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
    case TPixelFormat::pf24bit: return px24RGB;
    case TPixelFormat::pf32bit: return px32RGB;
    default: return pxnull;
  }
}

void DecodeRow(TPixelFormat f, const uint8_t* s, uint8_t* d, int32_t width) {
  switch (f) {
    case TPixelFormat::pf1bit:  // with a colour table: one index per bit
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
      for (int32_t x = 0; x < width; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
      return;
    case TPixelFormat::pf4bit:
      // Two pixels share a byte, the even column in the high half: x = 2 is the high half of byte
      // 1, x = 3 the low half.
      for (int32_t x = 0; x < width; ++x) d[x] = (x & 1) ? s[x >> 1] & 15 : s[x >> 1] >> 4;
      return;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
      for (int32_t x = 0; x < width; ++x, d += 3) {
        const uint32_t v = s[2 * x] | uint32_t(s[2 * x + 1]) << 8;
        if (f == TPixelFormat::pf15bit) {
          // Five bits are scaled by 8, so the largest value 31 gives 248, not 255. The top bit of
          // the word is ignored.
          d[2] = uint8_t(((v >> 10) & 31) * 8), d[1] = uint8_t(((v >> 5) & 31) * 8);
        } else {
          // Green has six bits here and is scaled by 4: FFFFh decodes to red 248, green 252, blue
          // 248.
          d[2] = uint8_t((v >> 11) * 8), d[1] = uint8_t(((v >> 5) & 63) * 4);
        }
        d[0] = uint8_t((v & 31) * 8);
      }
      return;
    default: return;
  }
}

// Self (memory or file storage) becomes a copy of Source; false for bitmaps
// without a known layout.
bool DecodeBitmap(TPxBitmap& Self, TBitmap& Source) {
  const TPxPixelFormat format = FormatFromBitmap(Source);
  if (format == pxnull || !Self.Allocate(Source.Width(), Source.Height(), format)) return false;
  const TPixelFormat pf = Source.PixelFormat();
  if (format == px8p) {
    const auto& table = Source.ColorTable();
    // One entry for each index the pixel depth can hold. Entries beyond the end of a short colour
    // table become black, so no pixel refers to an entry left unset.
    const size_t entries = pf == TPixelFormat::pf1bit ? 2 : pf == TPixelFormat::pf4bit ? 16 : 256;
    for (size_t i = 0; i < entries; ++i) {
      const TRGBQuad q = i < table.size() ? table[i] : kBlackQuad;
      Self.SetPaletteEntry(int32_t(i), TRGB{q.rgbBlue, q.rgbGreen, q.rgbRed});
    }
  }
  // Rows are copied as they are when both sides share a layout. A 1-bit bitmap qualifies only as
  // px1g; with its own two colours it was given px8p and each bit must be expanded to a byte.
  const bool direct = pf == TPixelFormat::pf1bit ? format == px1g : pf != TPixelFormat::pf4bit &&
                                                                       pf != TPixelFormat::pf15bit &&
                                                                       pf != TPixelFormat::pf16bit;
  // The two row lengths may differ, so the shorter one bounds the copy on both sides. DecodeRow
  // does not use it and goes by the width.
  const size_t n = size_t(std::min<int64_t>(Self.RowLen(), Source.RowLength()));
  TPxAccessScope writeOnly(Self, TPxDataAccess::pxdWrite);
  for (int32_t y = 0; y < Self.Height(); ++y) {
    uint8_t* d = Self.GetScanline(y);
    if (direct)
      std::memcpy(d, Source.ScanLine(y), n);
    else
      DecodeRow(pf, Source.ScanLine(y), d, Self.Width());
  }
  Self.ReleaseScanline();
  return true;
}

// The caller's bitmap switched to 24 bits with its pixels kept.
void SwitchBitmapTo24(TBitmap& Source) {
  TPxBitmap work;
  work.SetLocation(pxMemory);
  // The pixels are decoded into a separate raster before the bitmap changes format, because the
  // decoder needs the old rows and colour table. If they cannot be decoded, only the format is
  // switched.
  if (!DecodeBitmap(work, Source)) {
    Source.SetPixelFormat(TPixelFormat::pf24bit);
    return;
  }
  work.SetPixelFormat(px24RGB);
  Source.SetPixelFormat(TPixelFormat::pf24bit);
  // Without a 24-bit result the rows of work have another layout and must not be copied into the
  // bitmap.
  if (work.PixelFormat() != px24RGB) return;
  const size_t n = size_t(std::min<int64_t>(work.RowLen(), Source.RowLength()));
  for (int32_t y = 0; y < Source.Height(); ++y) std::memcpy(Source.ScanLine(y), work.GetScanline(y), n);
}

// Copies rows of equal layout between a raster and a mask or DIB raster.
template <class RowOf>
void CopyRowsFrom(TPxBitmap& Self, RowOf sourceRow, int64_t sourceRowLen) {
  // sourceRow is called with a row number and returns that row's address. Bytes are copied without
  // conversion, so the caller must have given Self the same pixel layout; a row missing on either
  // side is skipped.
  const size_t n = size_t(std::min<int64_t>(Self.RowLen(), sourceRowLen));
  TPxAccessScope writeOnly(Self, TPxDataAccess::pxdWrite);
  for (int32_t y = 0; y < Self.Height(); ++y) {
    const uint8_t* s = sourceRow(y);
    uint8_t* d = Self.GetScanline(y);
    if (s && d) std::memcpy(d, s, n);
  }
  Self.ReleaseScanline();
}

}  // namespace

// ---- window-system bitmaps -----------------------------------------------------

void SetGrayDIBPalette(TBitmap& bitmap) {
  auto& table = bitmap.ColorTable();
  table.resize(256);
  for (size_t i = 0; i < 256; ++i) table[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
}

// An empty table passes, and so does a short one that follows the ramp as far as it goes. A table
// of more than 256 entries fails at entry 256, which no byte can equal.
bool IsGrayDIBPalette(const TBitmap& bitmap) {
  const auto& table = bitmap.ColorTable();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].rgbBlue != i || table[i].rgbGreen != i || table[i].rgbRed != i) return false;
  return true;
}

// Entries past the end of a short table keep the values the raster already had.
void CopyDIBPaletteToPxBitmap(const TBitmap& bitmap, TPxBitmap& raster) {
  if (raster.PixelFormat() != px8p) return;
  const auto& table = bitmap.ColorTable();
  for (size_t i = 0; i < std::min<size_t>(table.size(), 256); ++i)
    raster.SetPaletteEntry(int32_t(i), TRGB{table[i].rgbBlue, table[i].rgbGreen, table[i].rgbRed});
}

void CopyToTBitmap(TPxBitmap& Self, TBitmap& Dest) {
  // The bitmap is cut to one pixel before its format and colour table change, and gets its real
  // size only afterwards. This comes before the format test, so Dest has lost its old contents
  // even when the exception is raised.
  Dest.SetSize(1, 1);
  const TPxPixelFormat f = Self.PixelFormat();
  if (f == pxCMYK || f == px48RGB || f == pxCIELab) RaiseUnsupported(f);
  switch (f) {
    case px1g:
      Dest.SetPixelFormat(TPixelFormat::pf1bit);
      Dest.ColorTable() = {kBlackQuad, kWhiteQuad};
      break;
    case px8p:
      Dest.SetPixelFormat(TPixelFormat::pf8bit);
      Dest.ColorTable().assign(256, kBlackQuad);
      for (int32_t i = 0; i < 256; ++i) {
        const TRGB p = Self.GetPaletteEntry(i);
        Dest.ColorTable()[size_t(i)] = {p.b, p.g, p.r, 0};
      }
      break;
    case px8g:
    case px16g:
    case px32f:
      Dest.SetPixelFormat(TPixelFormat::pf8bit);
      SetGrayDIBPalette(Dest);
      break;
    case px24RGB: Dest.SetPixelFormat(TPixelFormat::pf24bit); break;
    case px32RGB: Dest.SetPixelFormat(TPixelFormat::pf32bit); break;
    // Formats without a case leave Dest as a single pixel.
    default: return;
  }
  Dest.SetSize(Self.Width(), Self.Height());
  // px16g and px32f rows are wider than the 8-bit target and have to be converted; the other
  // formats already match the bitmap's layout and are copied.
  if (f == px16g || f == px32f)
    CopyGreyRowsToBitmap(Self, Dest);
  else
    CopyRowsToBitmap(Self, Dest, size_t(std::min<int64_t>(Self.RowLen(), Dest.RowLength())));
}

void CopyFromTBitmap(TPxBitmap& Self, TBitmap& Source) {
  if (Self.Location() != pxTBitmap) {
    DecodeBitmap(Self, Source);
    // Cleared whether or not the bitmap could be decoded.
    Self.SetFull(false);
    return;
  }
  const TPixelFormat pf = Source.PixelFormat();
  // An 8-bit bitmap is switched too, and it is the caller's own bitmap that changes, not a copy.
  if (pf != TPixelFormat::pf1bit && pf != TPixelFormat::pf24bit && pf != TPixelFormat::pf32bit)
    SwitchBitmapTo24(Source);
  // The bitmap is assigned first, because the update that follows works from the raster's own
  // bitmap.
  Self.VclBitmap() = Source;
  Self.UpdateFromTBitmap();
  Self.SetFull(false);
}

// ---- masks and DIB rasters ---------------------------------------------------------

void CopyFromTPxMask(TPxBitmap& Self, const TPxMask* Source) {
  if (!Source) return Fill(Self, 255);
  const int32_t bits = Source->BitsPerPixel();
  // Tested before Allocate, so a mask of another depth leaves the old image in place.
  if (bits != 1 && bits != 8) return;
  if (!Self.Allocate(Source->Width(), Source->Height(), bits == 1 ? px1g : px8g)) return;
  CopyRowsFrom(Self, [Source](int32_t y) { return Source->GetScanline(y); }, Source->Rowlen());
  Self.SetFull(Source->Full());
}

void CopyToTPxMask(TPxBitmap& Self, TPxMask& Dest) {
  const TPxPixelFormat f = Self.PixelFormat();
  if (Self.IsEmpty() || (f != px1g && f != px8g && f != px24RGB)) return;
  Dest.AllocateBits(Self.Width(), Self.Height(), f == px1g ? 1 : 8);
  TPxRowContext context;
  context.Prepare(Self, Self);
  // Looked up once for all rows, but called only for a px24RGB source; n likewise serves only the
  // plain copies.
  const TPxRowConverter toGrey = PxConversionRule(px24RGB, px8g).Rows;
  const size_t n = size_t(std::min<int64_t>(Self.RowLen(), Dest.Rowlen()));
  TPxAccessScope readOnly(Self, TPxDataAccess::pxdRead);
  for (int32_t y = 0; y < Self.Height(); ++y) {
    const uint8_t* s = Self.GetScanline(y);
    uint8_t* d = Dest.GetScanline(y);
    if (f != px24RGB) {
      std::memcpy(d, s, n);
      continue;
    }
    // The grey bytes are written into the mask row and then reduced in place: 255 becomes 63, and
    // values below 4 become 0.
    toGrey(s, d, context);
    for (int32_t x = 0; x < Self.Width(); ++x) d[x] = uint8_t(d[x] >> 2);
  }
  Self.ReleaseScanline();
  // Carried over only where the mask holds the same bytes as the raster.
  if (f != px24RGB) Dest.SetFull(Self.Full());
}

void CopyFromTDibBitmap(TPxBitmap& Self, TPxDibbitmap* Source) {
  if (!Source) return;
  const int32_t bits = Source->BitCount();
  if (Self.Location() == pxTBitmap) {
    TBitmap& own = Self.VclBitmap();
    // Format, size and colour table are set on the bitmap before the raster is updated from it,
    // and the rows are copied last, into the new storage. The two-colour table makes bit 0 black
    // and bit 1 white, as in px1g.
    if (bits == 1 || bits == 24) own.SetPixelFormat(bits == 1 ? TPixelFormat::pf1bit : TPixelFormat::pf24bit);
    own.SetSize(Source->Width(), Source->Height());
    if (bits == 1) own.ColorTable() = {kBlackQuad, kWhiteQuad};
    Self.UpdateFromTBitmap();
  } else {
    // A depth other than 1, 8 or 24 returns before Allocate, so Self keeps its image.
    const TPxPixelFormat f = bits == 1 ? px1g : bits == 8 ? px8g : bits == 24 ? px24RGB : pxnull;
    if (f == pxnull || !Self.Allocate(Source->Width(), Source->Height(), f)) return;
  }
  if (Self.IsEmpty()) return;
  CopyRowsFrom(Self, [Source](int32_t y) { return Source->GetScanline(y); }, Source->RowLen());
}

}  // namespace raster
