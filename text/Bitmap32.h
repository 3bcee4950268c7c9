// The renderer's 32-bit ARGB bitmap ($AARRGGBB pixels, rows top to bottom, colours not
// premultiplied): size, pixel access, fills and drawing onto another bitmap. Its size passes the
// decode limits before anything is allocated.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "text/Affine.h"

#include "text/SttFont.h"
#include "platform/FontLayer.h"

namespace stt {

// How a bitmap is drawn onto another: its pixels replace the target's, are merged over them
// (with the master alpha), or go through the custom per-pixel combine.
enum class TDrawMode { dmOpaque, dmBlend, dmCustom };

// A custom combine: source pixel F, target pixel B (changed in place), master alpha M.
using TPixelCombineEvent = std::function<void(TColor32 F, TColor32& B, uint8_t M)>;

// F merged over B, both not premultiplied, F's alpha first scaled by the master alpha M:
//   a  = (Fa * M + 127) div 255            (a = Fa when M is 255)
//   a = 0: B unchanged;  a = 255 or Ba = 0: F's colour with alpha a;  else, with
//   wf = a * 255, wb = Ba * (255 - a), w = wf + wb:
//   alpha = (w + 127) div 255,  each colour c = (Fc * wf + Bc * wb + w div 2) div w.
TColor32 MergeColor(TColor32 F, TColor32 B, uint8_t M = 255);

class TBitmap32 {
 public:
  TBitmap32() = default;
  // A copy takes the pixels and the drawing settings.
  TBitmap32(const TBitmap32& other) { *this = other; }
  TBitmap32& operator=(const TBitmap32& other);
  // A move leaves the source empty.
  TBitmap32(TBitmap32&& other) noexcept { *this = std::move(other); }
  TBitmap32& operator=(TBitmap32&& other) noexcept;
  // A new size with every pixel 0; throws std::runtime_error beyond the decode limits. A zero
  // width or height makes an empty bitmap.
  void SetSize(int32_t width, int32_t height);
  // The size with every pixel the colour (the pixels kept in place when the size stays).
  void SetSize(int32_t width, int32_t height, TColor32 color);
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  bool Empty() const { return !fPixels; }

  uint32_t* ScanLine(int32_t y) { return fPixels.get() + int64_t(y) * fWidth; }
  const uint32_t* ScanLine(int32_t y) const { return fPixels.get() + int64_t(y) * fWidth; }
  // Out of range: reads give 0, writes are dropped.
  TColor32 Pixel(int64_t x, int64_t y) const { return Inside(x, y) ? fPixels[Index(x, y)] : 0; }
  void SetPixel(int64_t x, int64_t y, TColor32 color) {
    if (Inside(x, y)) fPixels[Index(x, y)] = color;
  }
  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < fWidth && y < fHeight; }

  // Takes src's size and pixels; the drawing settings stay this bitmap's own.
  void Assign(const TBitmap32& src);
  void Clear(TColor32 color);
  // [left, right) x [top, bottom), clipped to the bitmap.
  void FillRect(int64_t left, int64_t top, int64_t right, int64_t bottom, TColor32 color);
  // Moves every pixel by (dx, dy); the pixels moved in from outside get the fill colour.
  void Scroll(int64_t dx, int64_t dy, TColor32 fill);
  // Sets the alpha byte of every pixel, colours kept.
  void SetAlpha(uint8_t alpha);
  // Drawing onto another bitmap: how, with which master alpha, and the custom combine.
  TDrawMode DrawMode = TDrawMode::dmOpaque;
  uint8_t MasterAlpha = 255;
  TPixelCombineEvent OnPixelCombine;
  // Draws the whole bitmap with its top-left corner at (dx, dy) of dst, clipped to dst.
  void DrawTo(TBitmap32& dst, int64_t dx, int64_t dy) const;
  // The same placement and clipping with a combine of the caller's, combine(F, B&) per pixel.
  template <class TCombine>
  void CombineTo(TBitmap32& dst, int64_t dx, int64_t dy, TCombine&& combine) const {
    const int64_t x0 = dx < 0 ? 0 : dx, y0 = dy < 0 ? 0 : dy;
    const int64_t x1 = dst.fWidth < dx + fWidth ? dst.fWidth : dx + fWidth;
    const int64_t y1 = dst.fHeight < dy + fHeight ? dst.fHeight : dy + fHeight;
    for (int64_t y = y0; y < y1; ++y) {
      const uint32_t* source = ScanLine(int32_t(y - dy)) - dx;
      uint32_t* target = dst.ScanLine(int32_t(y));
      for (int64_t x = x0; x < x1; ++x) combine(source[x], target[x]);
    }
  }
  // Draws the bitmap through an affine map (source pixel coordinates to dst's), sampling the
  // source bilinearly at each target pixel's centre; outside the source counts as transparent
  // black, and target pixels whose four samples all lie outside are left alone.
  void DrawTransformed(TBitmap32& dst, const TAffine& map) const;

  // The bitmap as a target of the font layer.
  platform::TArgbTarget Target() { return {fPixels.get(), fWidth, fHeight, fWidth}; }

 private:
  size_t Index(int64_t x, int64_t y) const { return size_t(y * fWidth + x); }
  void Combine(TColor32 F, TColor32& B) const;
  int32_t fWidth = 0, fHeight = 0;
  // Frame-sized pixel blocks come from the raster's pool of large blocks (huge pages, kept
  // for the next picture), small ones from the heap.
  struct TPixelsFree {
    void operator()(uint32_t* pixels) const;
  };
  std::unique_ptr<uint32_t[], TPixelsFree> fPixels;
};

}  // namespace stt
