// Fills, rectangle copies and region moves of a raster, and the canvas resize
// built from them.
#include "raster/edit/PxEdit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "raster/core/PxAccessScope.h"
#include "raster/colour/PxCIELab.h"
#include "raster/edit/PxColor.h"
#include "raster/colour/PxCMYK.h"
#include "raster/edit/PxEditPixels.h"
#include "raster/core/PxRasterHelpers.h"
#include "raster/core/PxRowAccess.h"

namespace raster {
namespace {

// The bytes of one pixel of a byte-aligned format holding a fill value.
struct TPixelValue {
  // Eight bytes hold the largest pixel written here, the six of px48RGB; bytes that a format does
  // not set stay zero.
  uint8_t bytes[8] = {};
  // Bytes from one pixel to the next, which for px32RGB is 4 although FillPixels writes 3 of them.
  // Zero for formats that PixelValue does not encode.
  int count = 0;
};

// Turns a fill value into the stored bytes of one pixel. Grey and palette formats take the
// truncated number itself; colour formats read it as a window-system colour through PxFillColour
// and convert that. wholeFloat matters to px32f alone.
TPixelValue PixelValue(TPxPixelFormat format, double value, bool wholeFloat) {
  TPixelValue p;
  const int64_t whole = PxTruncValue(value);
  p.count = PxBitCount(format) / 8;
  switch (format) {
    case px8p:
    case px8g:
      p.bytes[0] = uint8_t(whole);
      break;
    case px16g:
      // The low byte comes first: 258 is stored as 2, 1.
      p.bytes[0] = uint8_t(whole), p.bytes[1] = uint8_t(whole >> 8);
      break;
    case px32f: {
      // Fill passes false and keeps a value such as 0.5, while FillRect passes true and writes the
      // truncated 0.
      const float f = wholeFloat ? float(whole) : float(value);
      std::memcpy(p.bytes, &f, 4);
      break;
    }
    case px24RGB:
    case px32RGB: {
      const TRGB c = PxFillColour(value);
      p.bytes[0] = c.b, p.bytes[1] = c.g, p.bytes[2] = c.r;
      break;
    }
    case pxCMYK: {
      const uint32_t cmyk = RGBToCMYK(PxFillColour(value), PxActiveCMYKTransforms());
      for (int i = 0; i < 4; ++i) p.bytes[i] = uint8_t(cmyk >> (8 * i));
      break;
    }
    case px48RGB: {
      const TRGB c = PxFillColour(value);
      // Multiplying by 257 repeats the byte in both halves of the word, so 255 becomes 65535 and 0
      // stays 0. The words run red, green, blue, the reverse of the byte order in px24RGB.
      const uint16_t words[3] = {uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257)};
      std::memcpy(p.bytes, words, 6);
      break;
    }
    case pxCIELab:
      RGBToCIELab(p.bytes, PxFillColour(value));
      break;
    default:
      p.count = 0;
      break;
  }
  return p;
}

// Writes the value into pixels [x1, x2] of a row; px32RGB keeps its fourth bytes.
void FillPixels(uint8_t* row, TPxPixelFormat format, const TPixelValue& p, int32_t x1, int32_t x2) {
  const int n = format == px32RGB ? 3 : p.count;
  const int step = p.count;
  for (int64_t x = x1; x <= x2; ++x) std::memcpy(row + x * step, p.bytes, size_t(n));
}

void FillBits(uint8_t* row, int32_t x1, int32_t x2, bool set) {
  for (int32_t x = x1; x <= x2; ++x) {
    // The leftmost pixel is the highest bit: x = 10 lies in byte 1 with mask 0x80 >> 2 = 0x20. The
    // other bits of the byte keep their values, so pixels next to the range survive.
    const uint8_t mask = uint8_t(0x80 >> (x & 7));
    row[x >> 3] = set ? uint8_t(row[x >> 3] | mask) : uint8_t(row[x >> 3] & ~mask);
  }
}

bool FullAfterFill(TPxPixelFormat format, double value) {
  const int64_t whole = PxTruncValue(value);
  switch (format) {
    case px1g:
      return whole != 0;
    case px8p:
    case px8g:
      return whole == 255;
    case px16g:
      return whole == 65535;
    case px32f:
      return value == 1.0;
    default: {
      const TRGB c = PxFillColour(value);
      return c.r == 255 && c.g == 255 && c.b == 255;
    }
  }
}

// Copies n bits from bit sx of src to bit dx of dst, most significant bit first.
void CopyBits(const uint8_t* src, int64_t sx, uint8_t* dst, int64_t dx, int64_t n) {
  // The spans are sized up to the last bit touched, rounded to whole bytes: dx = 5 with n = 6 ends
  // at bit 11 and needs (11 + 7) / 8 = 2 bytes.
  CopyBitRange({dst, size_t((dx + n + 7) / 8)}, {src, size_t((sx + n + 7) / 8)}, dx, n, sx);
}

// Expands single bits to 3-byte pixels, a set bit to white and a clear one to black, so that a
// px1g raster can be copied into a px24RGB one.
void BitsToRGB(const uint8_t* src, int64_t sx, uint8_t* dst, int64_t dx, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    const bool bit = (src[(sx + i) >> 3] >> (7 - ((sx + i) & 7))) & 1;
    std::memset(dst + (dx + i) * 3, bit ? 255 : 0, 3);
  }
}

// Expects a pair of formats that CanCopy has accepted. Past the two px1g cases both formats are
// the same, so one pixel size serves source and destination.
void CopyRowSegment(const uint8_t* src, int64_t sx, uint8_t* dst, int64_t dx, int64_t n, TPxPixelFormat from,
                    TPxPixelFormat to) {
  if (from == px1g && to == px1g) return CopyBits(src, sx, dst, dx, n);
  if (from == px1g) return BitsToRGB(src, sx, dst, dx, n);
  const int64_t bytes = PxBitCount(from) / 8;
  std::memmove(dst + dx * bytes, src + sx * bytes, size_t(n * bytes));
}

bool CanCopy(TPxPixelFormat from, TPxPixelFormat to) {
  return from != pxnull && (from == to || (from == px1g && to == px24RGB));
}

}  // namespace

// Truncates the value, resolves system colours and splits the result with blue in the third byte:
// 0x112233 gives blue 0x11, green 0x22 and red 0x33. Fills, alpha flattening and the full test
// share this reading.
TRGB PxFillColour(double value) {
  const auto colour = uint32_t(TColorToRGBValue(TColor(PxTruncValue(value))));
  return {uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
}

void Fill(TPxBitmap& Self, double Value) {
  const TPxPixelFormat format = Self.PixelFormat();
  if (Self.IsEmpty() || format == pxnull) return;
  // In these formats a pixel value comes down to one repeated byte, so the raster can be filled
  // without building a row. For px1g that byte is 255 or 0, eight equal pixels at a time.
  if (format == px1g || format == px8p || format == px8g) {
    const int64_t whole = PxTruncValue(Value);
    Self.FillBytes(format == px1g ? (whole != 0 ? 255 : 0) : uint8_t(whole));
  } else {
    const TPixelValue p = PixelValue(format, Value, false);
    std::vector<uint8_t> pattern(size_t(Self.RowLen()));
    // The format argument just decides whether a fourth byte is left out. px24RGB is passed
    // whatever the raster's format, so the complete pixel of p.count bytes goes into the pattern,
    // which the loop then copies to the rows. px32RGB rows do not use it.
    FillPixels(pattern.data(), px24RGB, p, 0, Self.Width() - 1);
    // px32RGB keeps its fourth bytes, so its rows are read as well.
    TPxAccessScope access(Self, format == px32RGB ? TPxDataAccess::pxdReadWrite : TPxDataAccess::pxdWrite);
    for (int32_t y = 0; y < Self.Height(); ++y) {
      uint8_t* row = Self.GetScanline(y);
      if (format == px32RGB)
        FillPixels(row, format, p, 0, Self.Width() - 1);
      else
        std::memcpy(row, pattern.data(), pattern.size());
    }
    Self.ReleaseScanline();
  }
  Self.SetFull(FullAfterFill(format, Value));
}

// Both corners are inclusive and may lie outside the raster; they are clipped to it. A rectangle
// that is reversed or wholly outside changes nothing.
void FillRect(TPxBitmap& Self, int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value) {
  const TPxPixelFormat format = Self.PixelFormat();
  if (Self.IsEmpty() || format == pxnull) return;
  x1 = std::max(x1, 0), y1 = std::max(y1, 0);
  x2 = std::min(x2, Self.Width() - 1), y2 = std::min(y2, Self.Height() - 1);
  if (y2 < y1 || x2 < x1) return;
  const TPixelValue p = PixelValue(format, Value, true);
  // px1g has no byte-sized pixel, so its value is reduced to set or clear and written by FillBits.
  const bool set = PxTruncValue(Value) != 0;
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* row = Self.GetScanline(y);
    if (format == px1g)
      FillBits(row, x1, x2, set);
    else
      FillPixels(row, format, p, x1, x2);
  }
  Self.ReleaseScanline();
}

// Copies a rectangle between rasters of equal format, or from px1g to px24RGB, clipped to both.
// Self may also be Dest with overlapping areas. Other format pairs and empty rasters are ignored.
void CopyRectTo(TPxBitmap& Self, TPxBitmap& Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                int32_t RectWidth, int32_t RectHeight) {
  const TPxPixelFormat from = Self.PixelFormat(), to = Dest.PixelFormat();
  if (Self.IsEmpty() || Dest.IsEmpty() || !CanCopy(from, to)) return;
  int64_t sx = SrcX, dx = DstX, w = RectWidth, sy = SrcY, dy = DstY, h = RectHeight;
  if (!PxClipAxis(sx, dx, w, Self.Width(), Dest.Width()) || !PxClipAxis(sy, dy, h, Self.Height(), Dest.Height()))
    return;
  const bool same = &Self == &Dest;
  // When source and destination are one raster it also has to be written, so its present access is
  // kept instead of being narrowed to reading.
  TPxAccessScope readSource(Self, same ? Self.Access() : TPxDataAccess::pxdRead);
  std::vector<uint8_t> copy(same ? size_t(Self.RowLen()) : 0);
  // Inside one raster, rows are taken in the order that reads each before it is overwritten.
  const bool upwards = same && dy > sy;
  for (int64_t i = 0; i < h; ++i) {
    const int64_t k = upwards ? h - 1 - i : i;
    const uint8_t* src = Self.GetScanline(int32_t(sy + k));
    // Working from a copy of the row keeps the source intact while the destination is written,
    // which matters when both are the same row and the columns overlap.
    if (same) src = static_cast<const uint8_t*>(std::memcpy(copy.data(), src, copy.size()));
    CopyRowSegment(src, sx, Dest.GetScanline(int32_t(dy + k)), dx, w, from, to);
  }
  Self.ReleaseScanline();
  Dest.ReleaseScanline();
}

// Moves a rectangle with inclusive corners by way of a temporary raster, so source and target may
// overlap. With FillSource the vacated area gets BackgroundValue.
void MoveRegion(TPxBitmap& Self, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY,
                double BackgroundValue, bool FillSource) {
  // In 64 bits, because the distance between two int32_t corners can exceed int32_t; such sizes
  // are rejected on the next line.
  const int64_t w = int64_t(x2) - x1 + 1, h = int64_t(y2) - y1 + 1;
  if (Self.IsEmpty() || w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX) return;
  TPxBitmap temp;
  PxLikeStorage(temp, Self);
  if (!temp.Allocate(int32_t(w), int32_t(h), Self.PixelFormat())) return;
  CopyRectTo(Self, temp, x1, y1, 0, 0, int32_t(w), int32_t(h));
  // The fill has to come after the copy out and before the copy back. Done last, it would erase
  // the moved pixels wherever the target overlaps the source.
  if (FillSource) FillRect(Self, x1, y1, x2, y2, BackgroundValue);
  CopyRectTo(temp, Self, 0, 0, DstX, DstY, int32_t(w), int32_t(h));
}

namespace {

// Before the size changes: the part of the picture that stays is moved to the top-left.
void ShrinkStep(TPxBitmap& b, int32_t NewWidth, int32_t NewHeight, double value, TPxHAlign ha, TPxVAlign va) {
  const int32_t w = b.Width(), h = b.Height();
  if (NewWidth < w && ha != pxhLeft) {
    // Going from width 10 to 4, centred alignment keeps columns 3 to 6 and right alignment columns
    // 6 to 9. Left alignment needs no move, since the cut takes the right side anyway.
    const int32_t x = ha == pxhCenter ? (w - NewWidth) / 2 : w - NewWidth;
    MoveRegion(b, x, 0, x + NewWidth - 1, h - 1, 0, 0, value, true);
  }
  // Runs after the horizontal move and over the full old width, so it carries the columns already
  // shifted to the left.
  if (NewHeight < h && va != pxvTop) {
    const int32_t y = va == pxvCenter ? (h - NewHeight) / 2 : h - NewHeight;
    MoveRegion(b, 0, y, w - 1, y + NewHeight - 1, 0, 0, value, true);
  }
}

// After the size changed: new areas get the value and the old picture moves to its place.
void GrowStep(TPxBitmap& b, int32_t w0, int32_t h0, double value, TPxHAlign ha, TPxVAlign va) {
  const int32_t w = b.Width(), h = b.Height();
  if (w0 < w) {
    // The fill covers the new columns before the move, so whatever the picture does not cover
    // afterwards holds the value.
    FillRect(b, w0, 0, w - 1, h - 1, value);
    // Growing from width 4 to 10, centred, moves columns 0 to 3 to columns 3 to 6. The move itself
    // fills the columns it vacates on the left.
    if (ha != pxhLeft) MoveRegion(b, 0, 0, w0 - 1, h0 - 1, ha == pxhCenter ? (w - w0) / 2 : w - w0, 0, value, true);
  }
  if (h0 < h) {
    FillRect(b, 0, h0, w - 1, h - 1, value);
    // Moves the full new width, so the side margins made in the horizontal step travel along with
    // the picture.
    if (va != pxvTop) MoveRegion(b, 0, 0, w - 1, h0 - 1, 0, va == pxvCenter ? (h - h0) / 2 : h - h0, value, true);
  }
}

}  // namespace

// Changes the canvas size without scaling: alignment decides which part is cut off and where new
// area appears. New area gets BackgroundValue in the picture and AlphaValue in its alpha plane.
// Width and height are handled separately, so one may shrink while the other grows.
bool Resize(TPxBitmap& Self, int32_t NewWidth, int32_t NewHeight, double BackgroundValue, int32_t AlphaValue,
            TPxHAlign HorizAlign, TPxVAlign VertAlign) {
  if (NewWidth < 1 || NewHeight < 1) return false;
  // With no pixels to keep there is nothing to move or fill, so the sizes are just set.
  if (Self.IsEmpty()) {
    Self.SetWidth(NewWidth);
    Self.SetHeight(NewHeight);
    return true;
  }
  const int32_t w0 = Self.Width(), h0 = Self.Height();
  TPxBitmap* alpha = Self.HasAlphaChannel() ? Self.AlphaChannel() : nullptr;
  // The moves must come before SetWidth and SetHeight, while the columns and rows to be kept at
  // the right and bottom still exist.
  ShrinkStep(Self, NewWidth, NewHeight, BackgroundValue, HorizAlign, VertAlign);
  if (alpha) ShrinkStep(*alpha, NewWidth, NewHeight, AlphaValue, HorizAlign, VertAlign);
  Self.SetWidth(NewWidth);
  Self.SetHeight(NewHeight);
  // The outcome of the size change is read back from the raster itself, and GrowStep runs only
  // when the requested size was reached.
  if (Self.Width() != NewWidth || Self.Height() != NewHeight || Self.IsEmpty()) return false;
  GrowStep(Self, w0, h0, BackgroundValue, HorizAlign, VertAlign);
  // The plane is looked up again after the size change instead of relying on the earlier pointer.
  // GrowStep compares the old size with the plane's own current one.
  alpha = Self.HasAlphaChannel() ? Self.AlphaChannel() : nullptr;
  if (alpha) GrowStep(*alpha, w0, h0, AlphaValue, HorizAlign, VertAlign);
  return true;
}

}  // namespace raster
