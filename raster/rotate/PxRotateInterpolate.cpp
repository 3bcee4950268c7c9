// Rotation by any angle with bilinear or bicubic samples: the picture is read
// as if it had a 3-pixel background margin, and the rotated box is trimmed by
// 3 pixels on every side.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "raster/core/PxAccessScope.h"
#include "raster/core/PxRasterThreads.h"
#include "raster/rotate/PxRotateParts.h"
#include "raster/core/PxRowAccess.h"

namespace raster {
namespace {

constexpr int32_t kMargin = 3;
// Target pixels per thread below which starting another thread costs more than it saves.
constexpr int64_t kPixelsPerThread = 1 << 17;

int32_t Round(double v) { return int32_t(std::nearbyint(v)); }

// The source as the sampler sees it: the picture at (3, 3) of a larger canvas
// of background.
template <int N>
class TMarginSource {
 public:
  TMarginSource(TPxRowReader& rows, int32_t width, int32_t height, const uint8_t* bg)
      : fRows(rows), fWidth(width), fHeight(height), fBg(bg) {}
  const uint8_t* Pixel(int64_t x, int64_t y) const {
    x -= kMargin, y -= kMargin;
    return x >= 0 && x < fWidth && y >= 0 && y < fHeight ? fRows.Row(int32_t(y)) + x * N : fBg;
  }
  // True when the count x count pixels from (x, y) all lie inside the picture.
  bool Inside(int64_t x, int64_t y, int count) const {
    x -= kMargin, y -= kMargin;
    return x >= 0 && y >= 0 && x + count <= fWidth && y + count <= fHeight;
  }
  // Row y of the picture from column x (canvas coordinates), inside only.
  const uint8_t* Run(int64_t x, int64_t y) const { return fRows.Row(int32_t(y - kMargin)) + (x - kMargin) * N; }

 private:
  TPxRowReader& fRows;
  int32_t fWidth, fHeight;
  const uint8_t* fBg;
};

template <int N>
void Bilinear(const TMarginSource<N>& src, double x, double y, uint8_t* out) {
  const auto x0 = int64_t(std::trunc(x)), y0 = int64_t(std::trunc(y));
  const double fx = x - std::floor(x), fy = y - std::floor(y);
  const uint8_t *p00, *p10, *p01, *p11;
  if (src.Inside(x0, y0, 2)) {
    p00 = src.Run(x0, y0), p10 = p00 + N, p01 = src.Run(x0, y0 + 1), p11 = p01 + N;
  } else {
    p00 = src.Pixel(x0, y0), p10 = src.Pixel(x0 + 1, y0), p01 = src.Pixel(x0, y0 + 1), p11 = src.Pixel(x0 + 1, y0 + 1);
  }
  for (int c = 0; c < N; ++c) {
    const double top = p00[c] + (p10[c] - p00[c]) * fx;
    const double bottom = p01[c] + (p11[c] - p01[c]) * fx;
    out[c] = uint8_t(std::trunc(top + (bottom - top) * fy));
  }
}

// Cubic convolution weights (a = -1) of the offsets -1, 0, 1, 2 at fraction t.
inline void CubicWeights(double t, double w[4]) {
  w[0] = -t * (1 - t) * (1 - t);
  w[1] = 1 - 2 * t * t + t * t * t;
  w[2] = t * (1 + t - t * t);
  w[3] = t * t * (t - 1);
}

template <int N>
void Bicubic(const TMarginSource<N>& src, double x, double y, uint8_t* out) {
  const auto x0 = int64_t(std::trunc(x)), y0 = int64_t(std::trunc(y));
  double wx[4], wy[4];
  CubicWeights(x - double(x0), wx);
  CubicWeights(y - double(y0), wy);
  const bool inside = src.Inside(x0 - 1, y0 - 1, 4);
  double sum[N] = {};
  for (int k = 0; k < 4; ++k) {
    const int64_t row = y0 - 1 + k;
    const uint8_t* run = inside ? src.Run(x0 - 1, row) : nullptr;
    double across[N] = {};
    for (int m = 0; m < 4; ++m) {
      const uint8_t* p = inside ? run + m * N : src.Pixel(x0 - 1 + m, row);
      for (int c = 0; c < N; ++c) across[c] += wx[m] * p[c];
    }
    for (int c = 0; c < N; ++c) sum[c] += wy[k] * across[c];
  }
  // An undershoot next to a bright edge becomes 0, an overshoot 255.
  for (int c = 0; c < N; ++c) out[c] = uint8_t(std::clamp(std::trunc(sum[c]), 0.0, 255.0));
}

struct TRotation {
  double c = 0, s = 0, cx = 0, cy = 0, tcx = 0, tcy = 0;
  int32_t tw = 0, th = 0;  // the rotated box before trimming
};

TRotation Geometry(int32_t width, int32_t height, double angle) {
  TRotation r;
  const double theta = angle * std::numbers::pi / 180;
  r.c = std::cos(theta), r.s = std::sin(theta);
  const int32_t w = width + 2 * kMargin, h = height + 2 * kMargin;
  r.tw = Round(std::fabs(r.s * (h - 1)) + std::fabs(r.c * (w - 1)));
  r.th = Round(std::fabs(r.c * (h - 1)) + std::fabs(r.s * (w - 1)));
  r.cx = (w - 1) / 2.0, r.cy = (h - 1) / 2.0, r.tcx = (r.tw - 1) / 2.0, r.tcy = (r.th - 1) / 2.0;
  return r;
}

template <int N>
bool Interpolate(TPxBitmap& b, const uint8_t* bg, bool bicubic, TPxProgressReporter& progress, double angle) {
  const TRotation g = Geometry(b.Width(), b.Height(), angle);
  TPxBitmap target;
  if (!PxNewTargetLike(target, b, g.tw - 2 * kMargin, g.th - 2 * kMargin)) return false;
  const int32_t fw = target.Width(), fh = target.Height();
  {
    TPxRowReader rows(b, int32_t(std::min<double>(b.Height(), std::ceil(g.tw * std::fabs(g.s)) + 8)));
    const TMarginSource<N> src(rows, b.Width(), b.Height(), bg);
    TPxAccessScope writeOnly(target, TPxDataAccess::pxdWrite);
    const bool inFile = b.Location() == pxFile || target.Location() == pxFile;
    auto work = [&](int32_t first, int32_t last) {
      for (int32_t fi = first; fi < last; ++fi) {
        const double i = fi + kMargin;
        uint8_t* out = target.GetScanline(fi);
        for (int32_t fj = 0; fj < fw; ++fj) {
          const double j = fj + kMargin;
          const double x = (j - g.tcx) * g.c + g.cx - (i - g.tcy) * g.s;
          const double y = (j - g.tcx) * g.s + g.cy + (i - g.tcy) * g.c;
          if (bicubic)
            Bicubic<N>(src, x, y, out + int64_t(fj) * N);
          else
            Bilinear<N>(src, x, y, out + int64_t(fj) * N);
        }
      }
    };
    const int64_t threads =
        inFile ? 1 : std::clamp<int64_t>(int64_t(fw) * fh / kPixelsPerThread, 1, RasterThreadLimit());
    TRowDone rowDone;
    if (progress.Assigned()) rowDone = [&](int32_t fi) { progress(int32_t(int64_t(fi + kMargin) * 100 / g.th)); };
    PxRunRowBands(fh, int32_t(threads), work, rowDone);
    target.ReleaseScanline();
  }
  target.SwitchTo(b);
  return true;
}

}  // namespace

bool PxRotateInterpolatedPixels(TPxBitmap& b, const uint8_t* background, TPxAntialiasMode mode,
                                TPxProgressReporter& progress, double angle) {
  if (b.IsEmpty() || !std::isfinite(angle)) return false;
  const bool bicubic = mode == pxrBicubic;
  switch (b.PixelFormat()) {
    case px24RGB:
      return Interpolate<3>(b, background, bicubic, progress, angle);
    case px8g:
      return Interpolate<1>(b, background, bicubic, progress, angle);
    default:
      return false;
  }
}

}  // namespace raster
