// Drawing one raster over another through alpha, merging alpha planes,
// flattening and dropping an alpha plane, and the whole-image tests.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "raster/core/PxAccessScope.h"
#include "raster/edit/PxEdit.h"
#include "raster/edit/PxEditPixels.h"
#include "raster/core/PxRowAccess.h"

namespace raster {
namespace {

// nearbyint follows the current rounding mode, by default halves to even, so 126.5 becomes 126.
// The clamp comes before the cast because converting an out-of-range double to uint8_t is
// undefined.
uint8_t RoundByte(double v) { return uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0)); }

// One pixel of the merge: source colour S with alpha a over D with alpha b.
void MergePixel(const TRGB& S, uint8_t a, uint8_t* d, uint8_t& b, int32_t transparency, TPxRenderOperation op,
                int32_t row) {
  // transparency caps the source alpha and does not scale it: alpha 200 with transparency 128
  // gives o = 128/255, while alpha 100 stays 100/255.
  const double o = std::min<int32_t>(a, transparency) / 255.0;
  // t is the part of the destination that shows through the source, and u is the combined
  // coverage. With a = 128 and b = 255, o is about 0.502, t about 0.498 and u is 1, so b stays
  // 255.
  const double t = (1 - o) * b / 255.0;
  const double u = o + t;
  TRGB D{d[0], d[1], d[2]};
  TRGB C = D;
  // The blend goes into the copy C, because the mean below still needs the unblended D.
  BlendPixel(S, C, op, row);
  // u is zero when neither pixel is visible. Dividing by it is avoided, and the blended colour is
  // stored under an alpha of 0.
  if (u != 0) {
    d[0] = RoundByte((C.b * o + D.b * t) / u);
    d[1] = RoundByte((C.g * o + D.g * t) / u);
    d[2] = RoundByte((C.r * o + D.r * t) / u);
  } else {
    d[0] = C.b, d[1] = C.g, d[2] = C.r;
  }
  b = RoundByte(u * 255);
}

// Draws all of src (its columns from skipX, rows from skipY) over Self at (x0, y0).
void MergeRows(TPxBitmap& Self, TPxBitmap& src, int32_t x0, int32_t y0, int32_t skipX, int32_t skipY,
               int32_t transparency, TPxRenderOperation op) {
  // The ends are exclusive and computed in 64 bits, so a large x0 plus the source width cannot
  // overflow. For a source 50 wide with skipX 10 drawn at x0 = 0 on a raster 100 wide, x1 is
  // min(100, 40) = 40.
  const int64_t x1 = std::min<int64_t>(Self.Width(), int64_t(x0) + src.Width() - skipX);
  const int64_t y1 = std::min<int64_t>(Self.Height(), int64_t(y0) + src.Height() - skipY);
  if (x1 <= x0 || y1 <= y0) return;
  TPxBitmap& srcAlpha = *src.AlphaChannel();
  TPxBitmap& dstAlpha = *Self.AlphaChannel();
  TPxAccessScope readSource(src, TPxDataAccess::pxdRead), readSourceAlpha(srcAlpha, TPxDataAccess::pxdRead);
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t sy = y - y0 + skipY;
    const uint8_t* s = src.GetScanline(sy);
    const uint8_t* sa = srcAlpha.GetScanline(sy);
    uint8_t* d = Self.GetScanline(y);
    uint8_t* da = dstAlpha.GetScanline(y);
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t sx = x - x0 + skipX;
      const uint8_t* sp = s + int64_t(sx) * 3;
      MergePixel({sp[0], sp[1], sp[2]}, sa[sx], d + int64_t(x) * 3, da[x], transparency, op, y);
    }
  }
  for (TPxBitmap* b : {&src, &srcAlpha, &Self, &dstAlpha}) b->ReleaseScanline();
  // The merged alpha may now hold values other than 255, so the mark that SyncFull sets for an
  // all-255 raster is withdrawn here.
  dstAlpha.SetFull(false);
}

// Scans the pixel bytes of every row until test fails; true when it never does.
template <class Test>
bool EveryRowByte(TPxBitmap& b, Test test) {
  // An empty raster fails the test, which is why IsAllBlack answers false for one.
  if (b.IsEmpty()) return false;
  const size_t bytes = size_t(PxRowDataBytes(b));
  TPxAccessScope readOnly(b, TPxDataAccess::pxdRead);
  bool all = true;
  // A failed row ends the loop through the flag rather than a return, so the scanline is still
  // released below.
  for (int32_t y = 0; y < b.Height() && all; ++y) {
    const uint8_t* row = b.GetScanline(y);
    all = std::all_of(row, row + bytes, test);
  }
  b.ReleaseScanline();
  return all;
}

// True when every pixel of every row has equal channels.
template <class Pixel>
bool EveryPixelGrey(TPxBitmap& b, Pixel grey) {
  // The step comes from the format: 3 bytes for px24RGB, 4 for px32RGB and 6 for px48RGB. The test
  // looks at the colour channels, so a fourth byte has no influence.
  const int64_t step = b.BitCount() / 8;
  TPxAccessScope readOnly(b, TPxDataAccess::pxdRead);
  bool all = true;
  for (int32_t y = 0; y < b.Height() && all; ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int64_t x = 0; x < b.Width() && all; ++x) all = grey(row + x * step);
  }
  b.ReleaseScanline();
  return all;
}

}  // namespace

// Draws Bitmap over Self at (DstX, DstY), blending colour and alpha together; a width or height of
// -1 means the bitmap's own. Unsuitable formats, empty rasters and sizes below 1 leave Self
// unchanged. Scaling and negative positions are settled here, so MergeRows gets a source of the
// final size and a non-negative start.
void MergeWithAlpha(TPxBitmap& Self, TPxBitmap& Bitmap, int32_t DstX, int32_t DstY, int32_t DstWidth, int32_t DstHeight,
                    int32_t Transparency, TResampleFilter ResampleFilter, TPxRenderOperation Operation) {
  if (Self.PixelFormat() != px24RGB || Bitmap.PixelFormat() != px24RGB || Self.IsEmpty() || Bitmap.IsEmpty()) return;
  const int32_t w = DstWidth == -1 ? Bitmap.Width() : DstWidth;
  const int32_t h = DstHeight == -1 ? Bitmap.Height() : DstHeight;
  if (w < 1 || h < 1) return;
  TPxBitmap* src = &Bitmap;
  std::unique_ptr<TPxBitmap> temp;
  // The source is used directly unless it needs scaling or is Self. MergeRows writes the
  // destination while it reads the source, so with one raster in both roles it would read pixels
  // it had already blended.
  if (w != Bitmap.Width() || h != Bitmap.Height() || &Bitmap == &Self) {
    temp = std::make_unique<TPxBitmap>();
    PxLikeStorage(*temp, Bitmap);
    if (w == Bitmap.Width() && h == Bitmap.Height()) {
      temp->Assign(Bitmap);  // drawing a raster over itself: from a copy
    } else {
      if (!temp->Allocate(w, h, px24RGB)) return;
      ResampleBitmap(Bitmap, *temp, ResampleFilter);
    }
    src = temp.get();
  }
  // A negative position becomes a number of source columns to leave out: DstX = -10 gives skipX =
  // 10 and drawing starts at column 0. The lower bound matters because negating INT32_MIN would
  // overflow.
  const int32_t skipX = DstX < 0 ? -int32_t(std::max<int64_t>(DstX, -INT32_MAX)) : 0;
  const int32_t skipY = DstY < 0 ? -int32_t(std::max<int64_t>(DstY, -INT32_MAX)) : 0;
  // With the source wholly to the left of or above Self nothing is visible, and MergeRows relies
  // on skips smaller than the source size.
  if (skipX >= src->Width() || skipY >= src->Height()) return;
  MergeRows(Self, *src, std::max(DstX, 0), std::max(DstY, 0), skipX, skipY, Transparency, Operation);
}

// Combines two alpha planes by keeping the larger value of each pair, so the destination's opacity
// can rise but not fall: 80 over 200 leaves 200. The colour pixels are not touched, and neither
// raster may itself be an alpha plane.
void MergeAlphaRectTo(TPxBitmap& Self, TPxBitmap& Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                      int32_t RectWidth, int32_t RectHeight) {
  if (&Self == &Dest || Self.IsAlpha() || Dest.IsAlpha() || Self.IsEmpty() || Dest.IsEmpty()) return;
  TPxBitmap& sa = *Self.AlphaChannel();
  TPxBitmap& da = *Dest.AlphaChannel();
  int64_t sx = SrcX, dx = DstX, w = RectWidth, sy = SrcY, dy = DstY, h = RectHeight;
  // Clipping is done against the sizes of the alpha planes, since those are the rows read and
  // written below.
  if (!PxClipAxis(sx, dx, w, sa.Width(), da.Width()) || !PxClipAxis(sy, dy, h, sa.Height(), da.Height())) return;
  TPxAccessScope readOnly(sa, TPxDataAccess::pxdRead);
  for (int64_t k = 0; k < h; ++k) {
    const uint8_t* s = sa.GetScanline(int32_t(sy + k)) + sx;
    uint8_t* d = da.GetScanline(int32_t(dy + k)) + dx;
    for (int64_t i = 0; i < w; ++i) d[i] = std::max(d[i], s[i]);
  }
  sa.ReleaseScanline();
  da.ReleaseScanline();
}

// Drops the alpha plane. With Merge set on a px24RGB raster, the pixels are first mixed with the
// background colour, which has to happen while the alpha values still exist.
void RemoveAlphaChannel(TPxBitmap& Self, bool Merge, int32_t BackgroundColor) {
  if (Self.IsAlpha() || !Self.HasAlphaChannel()) return;
  if (Merge && Self.PixelFormat() == px24RGB && !Self.IsEmpty()) {
    TPxBitmap& alpha = *Self.AlphaChannel();
    const TRGB bg = PxFillColour(BackgroundColor);
    // Kept as int in the blue, green, red order of the stored pixel, so that the difference with a
    // pixel byte can be negative.
    const int back[3] = {bg.b, bg.g, bg.r};
    TPxAccessScope readOnly(alpha, TPxDataAccess::pxdRead);
    for (int32_t y = 0; y < Self.Height(); ++y) {
      uint8_t* row = Self.GetScanline(y);
      const uint8_t* a = alpha.GetScanline(y);
      for (int64_t x = 0; x < Self.Width(); ++x)
        for (int c = 0; c < 3; ++c) {
          uint8_t& v = row[x * 3 + c];
          // Alpha 0 gives exactly the background. A black channel (0) on a white background (255)
          // with alpha 128 gives 255 + (-32640 >> 8) = 255 - 128 = 127.
          v = uint8_t(back[c] + (((v - back[c]) * a[x]) >> 8));  // >> 8 is floor division by 256
        }
    }
    Self.ReleaseScanline();
    alpha.ReleaseScanline();
  }
  Self.RemoveAlphaPlane();
}

// Recomputes the full mark from the stored bytes by scanning until one differs from 255. An empty
// raster keeps the mark it has.
void SyncFull(TPxBitmap& Self) {
  if (Self.IsEmpty()) return;
  Self.SetFull(EveryRowByte(Self, [](uint8_t v) { return v == 255; }));
}

bool IsAllBlack(TPxBitmap& Self) {
  return EveryRowByte(Self, [](uint8_t v) { return v == 0; });
}

bool IsGrayScale(TPxBitmap& Self) {
  switch (Self.PixelFormat()) {
    case px8p:
      // The palette decides here, not the pixels: one coloured entry gives false even when no
      // pixel uses it.
      for (int32_t i = 0; i < Self.PaletteLength(); ++i) {
        const TRGB c = Self.GetPaletteEntry(i);
        if (c.r != c.g || c.g != c.b) return false;
      }
      return true;
    case px24RGB:
    case px32RGB:
      return EveryPixelGrey(Self, [](const uint8_t* p) { return p[0] == p[1] && p[1] == p[2]; });
    case px48RGB:
      return EveryPixelGrey(Self, [](const uint8_t* p) {
        uint16_t w[3];
        // Copying the six bytes out avoids reading 16-bit words through a byte pointer that may
        // not be aligned for them.
        std::memcpy(w, p, 6);
        return w[0] == w[1] && w[1] == w[2];
      });
    default:
      return true;
  }
}

}  // namespace raster
