// The renderer's 32-bit bitmap.
#include "text/Bitmap32.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "raster/core/PxFileBuffer.h"
#include "raster/core/PxLimits.h"

namespace stt {

// Combines, allocates, fills, shifts and draws blocks of 32-bit pixels. Sizing is the one place
// that obtains a pixel block, and it sets width and height only once the block exists, so an empty
// bitmap is 0 by 0. Plain drawing picks one loop per drawing mode, while drawing through an affine
// map walks the target box, maps each pixel back into the source, samples it and combines the
// result by the same mode. Both blending paths end in the merge function below, which works in
// integers only.
TColor32 MergeColor(TColor32 F, TColor32 B, uint8_t M) {
  const uint32_t a = ((F >> 24) * M + 127) / 255;
  if (a == 0) return B;
  const uint32_t ba = B >> 24;
  if (a == 255 || ba == 0) return (F & 0x00FFFFFFu) | (a << 24);
  // The weights add up to at most 65025, so a colour times w stays well inside 32 bits, and w is
  // above 0 because a is. Example: F alpha 128 over an opaque B gives wf 32640, wb 32385 and w
  // 65025; colours 200 over 100 become 150 and the alpha stays 255.
  const uint32_t wf = a * 255, wb = ba * (255 - a), w = wf + wb;
  TColor32 result = ((w + 127) / 255) << 24;
  for (const int shift : {16, 8, 0}) {
    const uint32_t fc = (F >> shift) & 0xFF, bc = (B >> shift) & 0xFF;
    result |= ((fc * wf + bc * wb + w / 2) / w) << shift;
  }
  return result;
}

void TBitmap32::TPixelsFree::operator()(uint32_t* pixels) const {
  void* block = pixels;
  raster::PxBlockFree(block);
}

TBitmap32& TBitmap32::operator=(const TBitmap32& other) {
  if (this == &other) return *this;
  Assign(other);
  DrawMode = other.DrawMode;
  MasterAlpha = other.MasterAlpha;
  OnPixelCombine = other.OnPixelCombine;
  return *this;
}

TBitmap32& TBitmap32::operator=(TBitmap32&& other) noexcept {
  if (this == &other) return *this;
  fPixels = std::move(other.fPixels);
  // The sizes are zeroed together with the loss of the block, so the source's Width, Height and
  // Empty still agree.
  fWidth = std::exchange(other.fWidth, 0);
  fHeight = std::exchange(other.fHeight, 0);
  DrawMode = other.DrawMode;
  MasterAlpha = other.MasterAlpha;
  OnPixelCombine = std::move(other.OnPixelCombine);
  return *this;
}

void TBitmap32::Assign(const TBitmap32& src) {
  if (this == &src) return;
  if (src.Empty()) return SetSize(0, 0);
  // A block of the same size is reused; otherwise SetSize may throw, which leaves this bitmap
  // empty rather than with its old picture.
  if (fWidth != src.fWidth || fHeight != src.fHeight || Empty()) SetSize(src.fWidth, src.fHeight);
  std::copy(src.fPixels.get(), src.fPixels.get() + int64_t(fWidth) * fHeight, fPixels.get());
}

void TBitmap32::SetSize(int32_t width, int32_t height) {
  // The old block goes before the new one is requested, so the two are not held at once. If a
  // check or the allocation throws, the bitmap is a valid empty one.
  fPixels.reset();
  fWidth = fHeight = 0;
  if (width <= 0 || height <= 0) return;
  // The byte count is computed in 64 bits: 40000 x 30000 x 4 is 4.8 billion and would overflow an
  // int32_t.
  if (!raster::PxWithinDecodeLimits(width, height) || !raster::PxBlobWithinLimits(int64_t(width) * height * 4))
    throw std::runtime_error("The text bitmap is too large");
  // Every block comes zero-filled.
  fPixels.reset(static_cast<uint32_t*>(raster::PxBlockAlloc(int64_t(width) * height * 4)));
  if (!fPixels) throw std::bad_alloc();
  fWidth = width;
  fHeight = height;
}

void TBitmap32::SetSize(int32_t width, int32_t height, TColor32 color) {
  if (width != fWidth || height != fHeight || Empty()) {
    SetSize(width, height);
    // A fresh block is already zero, so a second pass over it would be wasted.
    if (color == 0) return;
  }
  Clear(color);
}

void TBitmap32::Clear(TColor32 color) { std::fill(fPixels.get(), fPixels.get() + int64_t(fWidth) * fHeight, color); }

void TBitmap32::Scroll(int64_t dx, int64_t dy, TColor32 fill) {
  if (Empty()) return;
  // A shift by a whole width or height leaves no old pixel in view. Past this test at least one
  // column and one row are kept, so the row arithmetic below stays in range.
  if (dx <= -fWidth || dx >= fWidth || dy <= -fHeight || dy >= fHeight) return Clear(fill);
  const int64_t kept = fWidth - std::abs(dx);
  const auto moveRow = [&](int64_t to, int64_t from) {
    uint32_t* target = ScanLine(int32_t(to));
    const uint32_t* source = ScanLine(int32_t(from));
    // With dy 0 both pointers name the same row, hence memmove. Example: width 5 and dx 2 keep 3
    // pixels, columns 0..2 land in 2..4, and columns 0 and 1 get the fill.
    if (dx >= 0) {
      std::memmove(target + dx, source, size_t(kept) * sizeof(uint32_t));
      std::fill(target, target + dx, fill);
    } else {
      std::memmove(target, source - dx, size_t(kept) * sizeof(uint32_t));
      std::fill(target + kept, target + fWidth, fill);
    }
  };
  // Moving down runs from the bottom row up, and moving up runs from the top down, so each row is
  // read before it is overwritten. With height 4 and dy 1, row 3 takes row 2, then 2 takes 1, then
  // 1 takes 0.
  if (dy >= 0) {
    for (int64_t y = fHeight - 1; y >= dy; --y) moveRow(y, y - dy);
    FillRect(0, 0, fWidth, dy, fill);
  } else {
    for (int64_t y = 0; y < fHeight + dy; ++y) moveRow(y, y - dy);
    FillRect(0, fHeight + dy, fWidth, fHeight, fill);
  }
}

void TBitmap32::FillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, TColor32 color) {
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, fWidth);
  bottom = std::min<int64_t>(bottom, fHeight);
  for (int64_t y = top; y < bottom; ++y) std::fill(ScanLine(int32_t(y)) + left, ScanLine(int32_t(y)) + right, color);
}

void TBitmap32::SetAlpha(uint8_t alpha) {
  uint32_t* const end = fPixels.get() + int64_t(fWidth) * fHeight;
  // Colours are not premultiplied, so the alpha byte can change without rescaling the others.
  for (uint32_t* pixel = fPixels.get(); pixel != end; ++pixel) *pixel = (*pixel & 0x00FFFFFFu) | (uint32_t(alpha) << 24);
}

void TBitmap32::Combine(TColor32 F, TColor32& B) const {
  switch (DrawMode) {
    case TDrawMode::dmOpaque: B = F; break;
    case TDrawMode::dmBlend: B = MergeColor(F, B, MasterAlpha); break;
    case TDrawMode::dmCustom:
      if (OnPixelCombine) OnPixelCombine(F, B, MasterAlpha);
      break;
  }
}

void TBitmap32::DrawTo(TBitmap32& dst, int64_t dx, int64_t dy) const {
  // One loop per mode; merging skips transparent source pixels, which leave the target alone.
  switch (DrawMode) {
    case TDrawMode::dmOpaque: CombineTo(dst, dx, dy, [](TColor32 F, TColor32& B) { B = F; }); break;
    case TDrawMode::dmBlend:
      // With master alpha 0 every merge would return the target unchanged, so the whole walk is
      // skipped.
      if (MasterAlpha == 0) break;
      CombineTo(dst, dx, dy, [M = MasterAlpha](TColor32 F, TColor32& B) {
        if ((F >> 24) != 0) B = MergeColor(F, B, M);
      });
      break;
    case TDrawMode::dmCustom:
      // Unlike blending, the custom combine also receives fully transparent source pixels. Without
      // a callback nothing is drawn.
      if (OnPixelCombine) CombineTo(dst, dx, dy, [&](TColor32 F, TColor32& B) { OnPixelCombine(F, B, MasterAlpha); });
      break;
  }
}

void TBitmap32::DrawTransformed(TBitmap32& dst, const TAffine& map) const {
  if (Empty() || dst.Empty() || !map.Invertible()) return;
  // The target box: the mapped corners of the source, held to dst.
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  // An affine map takes a rectangle to a parallelogram, so the extremes of the four corners bound
  // the whole image.
  for (const double x : {0.0, double(fWidth)})
    for (const double y : {0.0, double(fHeight)}) {
      double ox = 0, oy = 0;
      map.Map(x, y, ox, oy);
      lo[0] = std::min(lo[0], ox), lo[1] = std::min(lo[1], oy);
      hi[0] = std::max(hi[0], ox), hi[1] = std::max(hi[1], oy);
    }
  // Clamping happens before the conversion, since a far-off double may not fit an int64_t.
  const auto held = [](double v, int32_t limit) { return int64_t(std::clamp(v, 0.0, double(limit))); };
  const int64_t x0 = held(std::floor(lo[0]) - 1, dst.Width()), x1 = held(std::ceil(hi[0]) + 1, dst.Width());
  const int64_t y0 = held(std::floor(lo[1]) - 1, dst.Height()), y1 = held(std::ceil(hi[1]) + 1, dst.Height());
  const TAffine inverse = map.Inverse();
  for (int64_t y = y0; y < y1; ++y)
    for (int64_t x = x0; x < x1; ++x) {
      double sx = 0, sy = 0;
      // Pixel centres are mapped, then shifted back by half so that whole numbers mean source
      // pixels. Under the identity map, target pixel 3 goes 3.5, 3.5, 3.0 and copies source pixel
      // 3 exactly.
      inverse.Map(double(x) + 0.5, double(y) + 0.5, sx, sy);
      sx -= 0.5, sy -= 0.5;
      if (sx <= -1 || sy <= -1 || sx >= fWidth || sy >= fHeight) continue;
      // Floor, not truncation, is needed left of and above the source: sx -0.25 gives ix -1 and wx
      // 0.75, so column 0 weighs 0.75 and the outside sample, read as 0, weighs 0.25.
      const double fx = std::floor(sx), fy = std::floor(sy);
      const int64_t ix = int64_t(fx), iy = int64_t(fy);
      const double wx = sx - fx, wy = sy - fy;
      const TColor32 p00 = Pixel(ix, iy), p10 = Pixel(ix + 1, iy), p01 = Pixel(ix, iy + 1), p11 = Pixel(ix + 1, iy + 1);
      TColor32 sample = 0;
      for (const int shift : {24, 16, 8, 0}) {
        const auto c = [shift](TColor32 p) { return double((p >> shift) & 0xFF); };
        const double top = c(p00) + (c(p10) - c(p00)) * wx, bottom = c(p01) + (c(p11) - c(p01)) * wx;
        sample |= uint32_t(std::lround(std::clamp(top + (bottom - top) * wy, 0.0, 255.0))) << shift;
      }
      Combine(sample, dst.ScanLine(int32_t(y))[x]);
    }
}

}  // namespace stt
