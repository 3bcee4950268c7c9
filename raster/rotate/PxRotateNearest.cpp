// Nearest-neighbour rotations: the general one for every pixel format, and the
// one of 1-bit and 8-bit rasters that works with sines and cosines truncated
// to four decimals.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "raster/core/PxAccessScope.h"
#include "raster/edit/PxEdit.h"
#include "raster/edit/PxEditPixels.h"
#include "raster/rotate/PxRotateParts.h"
#include "raster/core/PxRowAccess.h"

namespace raster {
namespace {

// The leftmost pixel is the highest bit of its byte: x = 10 is in byte 1, shifted right by 5.
// PutBit uses the matching mask, 0x20.
inline bool GetBit(const uint8_t* row, int64_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline void PutBit(uint8_t* row, int64_t x, bool v) {
  const uint8_t mask = uint8_t(0x80 >> (x & 7));
  row[x >> 3] = v ? uint8_t(row[x >> 3] | mask) : uint8_t(row[x >> 3] & ~mask);
}

// Copies pixel sx of a source row to pixel x of a target row.
inline void CopyPixel(const uint8_t* src, int64_t sx, uint8_t* dst, int64_t x, int32_t bytes) {
  // The callers derive bytes as BitCount / 8, which is 0 for a 1-bit raster; such a pixel has to
  // be moved bit by bit.
  if (bytes == 0)
    PutBit(dst, x, GetBit(src, sx));
  else
    std::memcpy(dst + x * bytes, src + sx * bytes, size_t(bytes));
}

// Counter-clockwise quarter turns of an angle that is a multiple of 90.
int32_t QuartersOf(double angle) { return int32_t(std::fmod(angle, 360.0) / 90.0); }

// Source rows one target row reaches: the rotated row spans about width x |sin| rows.
int32_t RowsSpanned(int32_t targetWidth, double sine, int32_t height) {
  // The 3 extra rows leave room for rounding: width 1000 and sine 0.5 give 503 rows, but never
  // more than the source has.
  return int32_t(std::min<double>(height, std::ceil(targetWidth * std::fabs(sine)) + 3));
}

int32_t Round(double v) { return int32_t(std::nearbyint(v)); }

}  // namespace

// Zero and negative multiples count as well: fmod(-180, 90) is -0, which compares equal to 0.
bool IsMultipleOf90(double Angle) {
  return std::isfinite(Angle) && std::trunc(Angle) == Angle && std::fmod(Angle, 90.0) == 0;
}

// Walks over the target and looks up one source pixel for each position, so the result has no
// holes. The raster b is replaced only at the end, so an early false leaves it as it was.
bool PxRotateNearestPixels(TPxBitmap& b, TColor background, TPxProgressReporter& progress, double angle) {
  if (b.IsEmpty() || !std::isfinite(angle)) return false;
  if (IsMultipleOf90(angle)) return PxTurnQuarters(b, QuartersOf(angle));
  const double theta = angle * std::numbers::pi / 180, c = std::cos(theta), s = std::sin(theta);
  const int32_t w = b.Width(), h = b.Height();
  // Size of the box around the turned picture: 100 x 50 at 30 degrees gives 86.6 + 25 = 112
  // columns and 50 + 43.3 = 93 rows after rounding.
  const int32_t tw = Round(std::fabs(c * w) + std::fabs(s * h)), th = Round(std::fabs(s * w) + std::fabs(c * h));
  TPxBitmap target;
  if (!PxNewTargetLike(target, b, tw, th)) return false;
  // The fill must come first, because the loop skips target pixels whose source position lies
  // outside the picture.
  Fill(target, b.PixelFormat() == px1g ? 0 : background);
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  const double tcx = (target.Width() - 1) / 2.0, tcy = (target.Height() - 1) / 2.0;
  const int32_t bytes = b.BitCount() / 8;
  {
    TPxRowReader source(b, RowsSpanned(target.Width(), s, h));
    for (int32_t i = 0; i < target.Height(); ++i) {
      uint8_t* row = target.GetScanline(i);
      // The row's share of the source position is rounded once per row, apart from the column's
      // share. Rounding the sum instead could move single pixels by one.
      const int32_t xi = Round((i - tcy) * s), yi = Round((i - tcy) * c);
      for (int32_t j = 0; j < target.Width(); ++j) {
        // In the 112 x 93 example, row 46, column 56 reads source (50, 25), while row 0, column 0
        // gives (24, -43) and keeps the background.
        const int64_t x = int64_t(Round((j - tcx) * c + cx)) - xi, y = int64_t(Round((j - tcx) * s + cy)) + yi;
        if (x >= 0 && x < w && y >= 0 && y < h) CopyPixel(source.Row(int32_t(y)), x, row, j, bytes);
      }
      progress(int32_t(int64_t(i) * 100 / target.Height()));
    }
    target.ReleaseScanline();
  }
  target.SwitchTo(b);
  return true;
}

// Does the same backward lookup with coarser numbers. The angle is negated here and the signs of
// the sine terms below are swapped to match, so the picture turns the same way as in
// PxRotateNearestPixels.
bool PxRotateTruncatedPixels(TPxBitmap& b, uint8_t background, double angle) {
  const TPxPixelFormat format = b.PixelFormat();
  if (b.IsEmpty() || !std::isfinite(angle) || (format != px1g && format != px8g && format != px8p)) return false;
  if (IsMultipleOf90(angle)) return PxTurnQuarters(b, QuartersOf(angle));
  const double alpha = -angle * std::numbers::pi / 180;
  // Four decimals are kept, cut toward zero: 45 degrees gives 0.7071 for cs and -0.7071 for sn,
  // and a 100 x 50 picture a 106 x 106 target.
  const double cs = std::trunc(std::cos(alpha) * 10000) / 10000, sn = std::trunc(std::sin(alpha) * 10000) / 10000;
  const int32_t w = b.Width(), h = b.Height();
  const auto tw = int32_t(std::fabs(w * cs) + std::fabs(h * sn)), th = int32_t(std::fabs(w * sn) + std::fabs(h * cs));
  TPxBitmap target;
  if (!PxNewTargetLike(target, b, tw, th)) return false;
  const double hw = w / 2.0 - 0.5, hh = h / 2.0 - 0.5;
  const double thw = target.Width() / 2.0 - 0.5, thh = target.Height() / 2.0 - 0.5;
  {
    TPxRowReader source(b, RowsSpanned(target.Width(), sn, h));
    TPxAccessScope writeOnly(target, TPxDataAccess::pxdWrite);
    for (int32_t i = 0; i < target.Height(); ++i) {
      uint8_t* row = target.GetScanline(i);
      // A 1-bit target starts black; only set bits are written.
      std::memset(row, format == px1g ? 0 : background, size_t(target.RowLen()));
      for (int32_t j = 0; j < target.Width(); ++j) {
        // Row and column shares are each cut toward zero before they are added. In the 106 x 106
        // example, row 52, column 53 reads source (49, 24).
        const int64_t x = int64_t(std::trunc(hw + sn * (i - thh))) + int64_t(std::trunc(cs * (j - thw)));
        const int64_t y = int64_t(std::trunc(hh + cs * (i - thh))) + int64_t(std::trunc(-sn * (j - thw)));
        const bool inside = x >= 0 && x < w && y >= 0 && y < h;
        if (format != px1g)
          row[j] = inside ? source.Row(int32_t(y))[x] : background;
        else if (inside ? GetBit(source.Row(int32_t(y)), x) : background != 0)
          PutBit(row, j, true);
      }
    }
    target.ReleaseScanline();
  }
  // The block above has ended the source reader and the write scope before b is replaced.
  target.SwitchTo(b);
  return true;
}

}  // namespace raster
