// Rotation by three shears (rows, columns, rows) after exact quarter turns,
// with 12-bit blend weights between neighbouring pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "raster/core/PxAccessScope.h"
#include "raster/rotate/PxRotateParts.h"
#include "raster/core/PxRowAccess.h"

namespace raster {
namespace {

int32_t Round(double v) { return int32_t(std::nearbyint(v)); }

// Round((prev * E + cur * (4096 - E) + 2048) / 4096), halves to even, limited to 0..255.
inline uint8_t Blend(int prev, int cur, int e) {
  const int64_t n = int64_t(prev) * e + int64_t(cur) * (4096 - e) + 2048;
  int64_t q = n >> 12;  // floor
  const int64_t rest = n & 4095;
  if (rest > 2048 || (rest == 2048 && (q & 1))) ++q;
  return uint8_t(std::clamp<int64_t>(q, 0, 255));
}

inline void BlendPixel(uint8_t* out, const uint8_t* prev, const uint8_t* cur, int e, int n) {
  for (int c = 0; c < n; ++c) out[c] = Blend(prev[c], cur[c], e);
}

// The sizes of the three shears for a picture of w x h and an angle in [-45, 45].
struct TShearGeometry {
  double t = 0, s = 0;
  bool positive = false;
  int32_t w = 0, h = 0, w1 = 0, m = 0, h2 = 0, t2 = 0, w3 = 0;

  TShearGeometry(int32_t width, int32_t height, double degrees) : positive(degrees > 0), w(width), h(height) {
    const double theta = degrees * std::numbers::pi / 180;
    t = std::fabs(std::sin(theta / 2) / std::cos(theta / 2));
    s = std::fabs(std::sin(theta));
    w1 = Round(h * t + w + 1);
    m = Round((w1 - w) * s);
    const int32_t tall = Round(s * w1 + h + 1);
    t2 = Round(t * (tall - h - m));
    h2 = std::max(Round(tall - 2.0 * m), 1);
    w3 = std::max(Round(t * h2 + w1 + 1 - 2.0 * t2), 1);
  }
};

// One sheared line: the src pixels written from position shift on into a line
// of background; with antialias each is blended with the previous written one
// (the background before the first), and a last blend with the background
// follows when e > 0 and it still fits.
void ShearLine(const uint8_t* src, int32_t srcLen, uint8_t* dst, int32_t dstLen, int64_t shift, int e, bool antialias,
               const uint8_t* bg, int n) {
  for (int32_t x = 0; x < dstLen; ++x) std::memcpy(dst + int64_t(x) * n, bg, size_t(n));
  const uint8_t* prev = bg;
  for (int32_t x = 0; x < srcLen; ++x) {
    const int64_t at = shift + x;
    if (at < 0 || at >= dstLen) continue;
    const uint8_t* cur = src + int64_t(x) * n;
    if (antialias)
      BlendPixel(dst + at * n, prev, cur, e, n);
    else
      std::memcpy(dst + at * n, cur, size_t(n));
    prev = cur;
  }
  const int64_t tail = shift + srcLen;
  if (antialias && e > 0 && tail >= 0 && tail < dstLen) BlendPixel(dst + tail * n, prev, bg, e, n);
}

// Shears 1 and 3: row y shifted right by Round(C) - offset, C = t * y (or
// t * (span - y)); shear 1 truncates its blend weight, shear 3 rounds it.
struct TRowShear {
  int32_t rows, span, srcWidth, dstWidth, offset, progressBase;
  bool truncatedWeight;
};

void ShearRows(TPxBitmap& src, TPxBitmap& dst, const TShearGeometry& g, const TRowShear& r, bool antialias,
               const uint8_t* bg, int n, TPxProgressReporter& progress, double f) {
  TPxAccessScope readSource(src, TPxDataAccess::pxdRead), writeTarget(dst, TPxDataAccess::pxdWrite);
  for (int32_t y = 0; y < r.rows; ++y) {
    const double c = g.positive ? g.t * y : g.t * (r.span - y);
    const int32_t whole = Round(c);
    const int e = r.truncatedWeight ? int(std::trunc((c - whole) * 4096)) : Round((c - whole) * 4096);
    ShearLine(src.GetScanline(y), r.srcWidth, dst.GetScanline(y), r.dstWidth, int64_t(whole) - r.offset, e, antialias,
              bg, n);
    progress(int32_t((r.progressBase + y) * f));
  }
  src.ReleaseScanline();
  dst.ReleaseScanline();
}

// Shear 2: column x shifted down by Round(s * (w1 - x)) - m (or Round(s * x) - m)
// into w1 x h2, computed row by row of the target.
void ShearColumns(TPxBitmap& src, TPxBitmap& dst, const TShearGeometry& g, bool antialias, const uint8_t* bg, int n,
                  TPxProgressReporter& progress, double f) {
  std::vector<int32_t> shift(size_t(g.w1)), weight(size_t(g.w1));
  for (int32_t x = 0; x < g.w1; ++x) {
    const double c = g.positive ? g.s * (g.w1 - x) : g.s * x;
    shift[size_t(x)] = Round(c) - g.m;
    weight[size_t(x)] = Round((c - Round(c)) * 4096);
  }
  const auto [lo, hi] = std::minmax_element(shift.begin(), shift.end());
  TPxRowReader rows(src, *hi - *lo + 2);
  TPxAccessScope writeTarget(dst, TPxDataAccess::pxdWrite);
  for (int32_t r = 0; r < g.h2; ++r) {
    uint8_t* out = dst.GetScanline(r);
    for (int32_t x = 0; x < g.w1; ++x) {
      const int64_t d = shift[size_t(x)], y = r - d, first = std::max<int64_t>(0, -d);
      const int64_t end = std::min<int64_t>(g.h, g.h2 - d);
      const int e = weight[size_t(x)];
      uint8_t* px = out + int64_t(x) * n;
      if (y >= first && y < end) {
        const uint8_t* cur = rows.Row(int32_t(y)) + int64_t(x) * n;
        if (!antialias) {
          std::memcpy(px, cur, size_t(n));
        } else {
          const uint8_t* prev = y > first ? rows.Row(int32_t(y - 1)) + int64_t(x) * n : bg;
          BlendPixel(px, prev, cur, e, n);
        }
      } else if (antialias && e > 0 && y == g.h && end == g.h) {
        BlendPixel(px, first < end ? rows.Row(g.h - 1) + int64_t(x) * n : bg, bg, e, n);
      } else {
        std::memcpy(px, bg, size_t(n));
      }
    }
    progress(int32_t((g.h + int64_t(r + 1) * g.w1 / g.h2) * f));
  }
  dst.ReleaseScanline();
}

}  // namespace

bool PxRotateShearPixels(TPxBitmap& b, bool antialias, const uint8_t* background, TPxProgressReporter& progress,
                         double angle) {
  const TPxPixelFormat format = b.PixelFormat();
  const int n = format == px24RGB ? 3 : (format == px8g || format == px8p) ? 1 : 0;
  if (b.IsEmpty() || n == 0 || !std::isfinite(angle)) return false;
  if (angle == 0) return true;
  // Taken to 1/1000 degree: Trunc(angle x 1000) mod 360000, the remainder keeping the sign.
  double d = std::trunc(std::fmod(angle * 1000, 360000.0)) / 1000;
  int32_t quarters = 0;
  for (; d > 45; d -= 90) ++quarters;
  for (; d < -45; d += 90) --quarters;
  if (d == 0) return PxTurnQuarters(b, quarters);
  // Every buffer is had before the picture changes, so a failure leaves it as it was.
  const bool across = quarters % 2 != 0;
  const TShearGeometry g(across ? b.Height() : b.Width(), across ? b.Width() : b.Height(), d);
  const double f = 100.0 / (double(g.h) + g.w1 + g.h2);
  TPxBitmap rows, columns, target;
  if (!PxNewTargetLike(rows, b, g.w1, g.h) || !PxNewTargetLike(columns, b, g.w1, g.h2) ||
      !PxNewTargetLike(target, b, g.w3, g.h2) || !PxTurnQuarters(b, quarters))
    return false;
  ShearRows(b, rows, g, {g.h, g.h, g.w, g.w1, 0, 0, true}, antialias, background, n, progress, f);
  ShearColumns(rows, columns, g, antialias, background, n, progress, f);
  rows.FreeImage(true);
  ShearRows(columns, target, g, {g.h2, g.h2, g.w1, g.w3, g.t2, g.h + g.w1, false}, antialias, background, n, progress,
            f);
  target.SwitchTo(b);
  return true;
}

}  // namespace raster
