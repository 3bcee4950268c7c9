// Masks: pixel access, the bounding rectangle, the "fully set" flag and the
// copy of a raster region through the mask.
#include "raster/edit/PxMask.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "raster/core/PxBitmap.h"

namespace raster {

namespace {

// Keeps a plane of 1-bit or 8-bit mask values, stored bottom row first, and uses it to decide
// which raster pixels are copied and how strongly. Pixel access goes through GetScanline, which
// handles the flipped row order. The bounding rectangle grows as pixels are set but does not
// shrink when they are cleared, and the full flag is only lowered by SetPixel, so SyncRect and
// SyncFull recompute them by scanning. CopyPxBitmap limits its work to that rectangle, so bits
// written directly through a scanline need SyncRect before they can take part in a copy.
constexpr uint8_t BitOf(int32_t x) { return uint8_t(0x80u >> (x & 7)); }

}  // namespace

// The part of the rectangle that lies inside the mask and inside both rasters:
// mask pixel (x, y) reads source (x - sx, y - sy) and writes dest (x - dx, y - dy).
struct TPxMask::TCopyArea {
  // Bounds are inclusive, in mask coordinates; the defaults describe an empty area because x1 <
  // x0.
  int32_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  int32_t sx = 0, sy = 0, dx = 0, dy = 0;
};

void TPxMask::EmptyRect() {
  // Starting from the largest integer and 0 lets the first ExtendRect set all four edges: pixel
  // (5, 3) gives 5, 3, 5, 3. IsEmpty looks at fX1 alone.
  fX1 = fY1 = kEmptyX1;
  fX2 = fY2 = 0;
}

void TPxMask::ExtendRect(int32_t x, int32_t y) {
  fX1 = std::min(fX1, x);
  fY1 = std::min(fY1, y);
  fX2 = std::max(fX2, x);
  fY2 = std::max(fY2, y);
}

void TPxMask::AllocateBits(int32_t width, int32_t height, int32_t bitsperpixel) {
  FreeBits();
  EmptyRect();
  fFull = false;
  if (width <= 0 || height <= 0 || (bitsperpixel != 1 && bitsperpixel != 8)) return;
  const int64_t rowlen = CalcRowLength(width, bitsperpixel, 32);
  if (rowlen <= 0 || rowlen > INT32_MAX) throw std::bad_alloc();
  // The sizes are recorded only after this succeeds, so a failed allocation leaves a consistent
  // mask with no bits and zero sizes.
  fBits.assign(size_t(rowlen) * size_t(height), 0);
  fWidth = width;
  fHeight = height;
  fBitsperpixel = bitsperpixel;
  fRowlen = int32_t(rowlen);
}

void TPxMask::FreeBits() {
  // Swapping with a temporary vector gives the memory back, which clear() would not promise. The
  // rectangle and full flag are left for the caller to reset.
  std::vector<uint8_t>().swap(fBits);
  fWidth = fHeight = fBitsperpixel = fRowlen = 0;
}

uint8_t* TPxMask::GetScanline(int32_t y) {
  if (fBits.empty() || y < 0 || y >= fHeight) return nullptr;
  // With height 4, row 0 starts at 3 x fRowlen and row 3 at offset 0. The 64-bit product avoids
  // overflow on large masks.
  return fBits.data() + int64_t(fRowlen) * (fHeight - y - 1);
}

const uint8_t* TPxMask::GetScanline(int32_t y) const { return const_cast<TPxMask*>(this)->GetScanline(y); }

void TPxMask::SetPixel(int32_t x, int32_t y, int32_t Alpha) {
  uint8_t* row = GetScanline(y);
  if (!row || x < 0 || x >= fWidth) return;
  if (Alpha != 0) ExtendRect(x, y);
  if (fBitsperpixel == 1) {
    if (Alpha != 0)
      row[x >> 3] |= BitOf(x);
    else
      row[x >> 3] &= uint8_t(~BitOf(x));
    // A cleared pixel means the mask is no longer fully set.
    if (Alpha == 0) fFull = false;
    return;
  }
  row[x] = uint8_t(Alpha);
  // Storing 255 never raises the flag, even if it completes the mask; SyncFull has to find that
  // out.
  if (row[x] != 255) fFull = false;
}

int32_t TPxMask::GetPixel(int32_t x, int32_t y) const {
  const uint8_t* row = GetScanline(y);
  if (!row || x < 0 || x >= fWidth) return 0;
  if (fBitsperpixel == 1) return row[x >> 3] & BitOf(x);
  return row[x];
}

void TPxMask::Fill(int32_t Alpha) {
  const auto value = uint8_t(Alpha);
  std::fill(fBits.begin(), fBits.end(), value);
  // Only a fill that selects every pixel makes the mask full (also for 1 bit).
  fFull = value == 255;
}

void TPxMask::Empty() {
  Fill(0);
  EmptyRect();
}

void TPxMask::SyncRect() {
  EmptyRect();
  for (int32_t y = 0; y < fHeight; ++y) {
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < fWidth; ++x) {
      if (GetPixel(x, y) == 0) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) continue;
    // The first and last set pixels of a row are enough, since those between them cannot widen the
    // rectangle.
    ExtendRect(first, y);
    ExtendRect(last, y);
  }
}

bool TPxMask::RowFull(const uint8_t* row) const {
  if (fBitsperpixel == 8) return std::all_of(row, row + fWidth, [](uint8_t v) { return v == 255; });
  const int32_t wholeBytes = fWidth / 8;
  if (!std::all_of(row, row + wholeBytes, [](uint8_t v) { return v == 255; })) return false;
  // The bits left over after the whole bytes are tested singly so that row padding is ignored:
  // width 10 checks one byte, then bits 128 and 64 of the next.
  for (int32_t x = wholeBytes * 8; x < fWidth; ++x)
    if ((row[x >> 3] & BitOf(x)) == 0) return false;
  return true;
}

void TPxMask::SyncFull() {
  // A mask without bits is not full; otherwise the scan stops at the first row that fails.
  fFull = !fBits.empty();
  for (int32_t y = 0; y < fHeight && fFull; ++y) fFull = RowFull(GetScanline(y));
}

void TPxMask::Assign(const TPxMask* Source) {
  // Assigning a mask to itself must stop here, because AllocateBits would free the bits about to
  // be copied.
  if (!Source || Source == this) return;
  AllocateBits(Source->fWidth, Source->fHeight, Source->fBitsperpixel);
  fBits = Source->fBits;
  fX1 = Source->fX1;
  fY1 = Source->fY1;
  fX2 = Source->fX2;
  fY2 = Source->fY2;
  fFull = Source->fFull;
}

bool TPxMask::CopyAreaFor(const TPxBitmap& Dest, const TPxBitmap& Source, bool dstonlymask, bool srconlymask,
                          TCopyArea& area) const {
  if (fBits.empty() || IsEmpty()) return false;
  // A raster holding just the rectangle has its pixel (0, 0) at mask position (fX1, fY1). With fX1
  // = 10 and srconlymask, mask column 12 reads source column 2, and a source 5 wide limits the
  // area to column 14.
  area.sx = srconlymask ? fX1 : 0;
  area.sy = srconlymask ? fY1 : 0;
  area.dx = dstonlymask ? fX1 : 0;
  area.dy = dstonlymask ? fY1 : 0;
  // Every read and write stays inside the mask and both rasters.
  area.x0 = std::max({fX1, 0, area.sx, area.dx});
  area.y0 = std::max({fY1, 0, area.sy, area.dy});
  area.x1 = std::min({fX2, fWidth - 1, area.sx + Source.Width() - 1, area.dx + Dest.Width() - 1});
  area.y1 = std::min({fY2, fHeight - 1, area.sy + Source.Height() - 1, area.dy + Dest.Height() - 1});
  return area.x0 <= area.x1 && area.y0 <= area.y1;
}

namespace {

// d + floor((s - d) x m / 256) for each of count bytes.
void BlendBytes(uint8_t* d, const uint8_t* s, int count, int32_t m) {
  // The shift rounds down for negative differences too: d = 10, s = 7, m = 128 gives -384 >> 8 =
  // -2, so the result is 8.
  for (int i = 0; i < count; ++i) d[i] = uint8_t(d[i] + (((int32_t(s[i]) - d[i]) * m) >> 8));
}

// Bytes per pixel of the formats a mask copies by bytes; 0 for px1g and the others.
int MaskCopyBytes(TPxPixelFormat f) {
  if (f == px24RGB) return 3;
  if (f == px8g || f == px8p) return 1;
  return 0;
}

}  // namespace

void TPxMask::CopyRow(uint8_t* to, const uint8_t* from, int32_t y, const TCopyArea& a, int bytes) const {
  const uint8_t* m = GetScanline(y);
  for (int32_t x = a.x0; x <= a.x1; ++x) {
    const int32_t sx = x - a.sx, dx = x - a.dx;
    // An 8-bit mask weights each byte by its value, while a 1-bit mask copies the pixel whole or
    // leaves it alone.
    if (fBitsperpixel == 8) {
      BlendBytes(to + int64_t(dx) * bytes, from + int64_t(sx) * bytes, bytes, m[x]);
    } else if ((m[x >> 3] & BitOf(x)) == 0) {
      continue;
    } else if (bytes == 0) {  // px1g: one bit
      const uint8_t bit = (from[sx >> 3] & BitOf(sx)) ? BitOf(dx) : 0;
      // The target bit is cleared before the source bit is merged in, so black source pixels
      // overwrite white ones and neighbouring bits survive.
      to[dx >> 3] = uint8_t((to[dx >> 3] & ~BitOf(dx)) | bit);
    } else {
      std::memcpy(to + int64_t(dx) * bytes, from + int64_t(sx) * bytes, size_t(bytes));
    }
  }
}

void TPxMask::CopyPxBitmap(TPxBitmap& Dest, TPxBitmap& Source, bool dstonlymask, bool srconlymask,
                           bool UseAlphaChannel) {
  TCopyArea a;
  const TPxPixelFormat format = Source.PixelFormat();
  const int bytes = MaskCopyBytes(format);
  // Both rasters must share a format, as nothing is converted. Single bits cannot be blended, so
  // px1g also needs a 1-bit mask; CopyRow relies on this when bytes is 0.
  const bool copies = format == Dest.PixelFormat() && (bytes > 0 || (format == px1g && fBitsperpixel == 1));
  if (copies && CopyAreaFor(Dest, Source, dstonlymask, srconlymask, a)) {
    // The source row is copied out first: Source and Dest may share file storage views.
    std::vector<uint8_t> from(size_t(std::max(Source.RowLen(), 0)));
    for (int32_t y = a.y0; y <= a.y1; ++y) {
      const uint8_t* s = Source.GetScanline(y - a.sy);
      if (s) std::memcpy(from.data(), s, from.size());
      uint8_t* to = Dest.GetScanline(y - a.dy);
      if (s && to) CopyRow(to, from.data(), y, a, bytes);
    }
    Dest.ReleaseScanline();
    Source.ReleaseScanline();
  }
  // The alpha step runs even when the colour formats ruled out a copy above.
  if (UseAlphaChannel) CopyPxBitmapAlpha(Dest, Source, dstonlymask, srconlymask);
}

void TPxMask::CopyPxBitmapAlpha(TPxBitmap& Dest, TPxBitmap& Source, bool dstonlymask, bool srconlymask) {
  TPxBitmap* to = Dest.AlphaChannel();
  if (!to || to->PixelFormat() != px8g) return;
  // HasAlphaChannel is asked first, so a source without a plane is treated as opaque through the
  // 255 that sourceRow is filled with.
  TPxBitmap* from = Source.HasAlphaChannel() ? Source.AlphaChannel() : nullptr;
  if (from && from->PixelFormat() != px8g) from = nullptr;
  TCopyArea a;
  if (!CopyAreaFor(*to, from ? *from : Source, dstonlymask, srconlymask, a)) return;
  // The buffer runs from source column 0 to the last one needed, so x - a.sx indexes it directly.
  std::vector<uint8_t> sourceRow(size_t(std::max(a.x1 - a.sx + 1, 0)), 255);
  for (int32_t y = a.y0; y <= a.y1; ++y) {
    const uint8_t* s = from ? from->GetScanline(y - a.sy) : nullptr;
    if (s) std::memcpy(sourceRow.data(), s, sourceRow.size());
    uint8_t* d = to->GetScanline(y - a.dy);
    if (!d) continue;
    for (int32_t x = a.x0; x <= a.x1; ++x) {
      // GetPixel returns the bit in place (128 down to 1) for a 1-bit mask, so a set pixel is
      // widened to 255 before the comparison.
      const int32_t m = fBitsperpixel == 1 ? (GetPixel(x, y) != 0 ? 255 : 0) : GetPixel(x, y);
      // The smaller value wins: source alpha 200 under mask 90 stores 90. Unlike the colour copy,
      // unset mask pixels inside the area are written too, making the target's alpha 0 there.
      d[x - a.dx] = uint8_t(std::min<int32_t>(sourceRow[size_t(x - a.sx)], m));
    }
  }
  to->ReleaseScanline();
  if (from) from->ReleaseScanline();
  // The written values may be below 255, so the plane can no longer claim to be full.
  to->SetFull(false);
}

}  // namespace raster
