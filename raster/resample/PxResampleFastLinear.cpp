// The fast linear method: positions with 17-bit fractions, linear
// interpolation along an axis that grows and the mean of a window of pixels
// along one that shrinks, for 24-bit, 8-bit grey and 1-bit sources; and the
// area average of 1-bit sources. Both passes split their rows into bands.
#include <algorithm>
#include <memory>
#include <vector>

#include "raster/resample/PxResample.h"
#include "raster/resample/PxResampleKernel.h"
#include "raster/resample/PxResampleRows.h"

namespace raster {

using namespace resample_detail;

namespace {

// Turns source bitmaps into target bitmaps of another size, taking either a two-pass route or a
// counting route. In the two-pass route a plan fixes the source position of each target column
// once, then source rows are resized along x into a work raster as wide as the target and as high
// as the source. Target rows are built from that raster, so the horizontal pass has to be complete
// before the vertical one starts. A 1-bit source that shrinks along both axes skips plan and work
// raster: its set pixels are counted per window straight from the source rows.
constexpr int32_t kFractionBits = 17;
constexpr double kFractionOne = 131072;

// f is a fraction in 0..131071, so the product stays below 2^25 in magnitude and fits 32 bits. The
// shift rounds down for negative differences too: a = 20, b = 11, f = 65536 gives 20 - 5 = 15. The
// result stays between a and b.
int32_t Interpolate(int32_t a, int32_t b, int32_t f) { return a + (((b - a) * f) >> kFractionBits); }

struct TFastLinearPlan {
  int32_t srcW = 0, srcH = 0, dstW = 0, dstH = 0;
  int32_t C = 1;         // channels of the work raster
  bool bits = false;     // px1g source
  bool toRgb = false;    // grey work raster into a px24RGB target
  bool interpX = false;  // interpolate along x (else window means)
  bool interpY = false;
  double ys = 1;
  // Indexed by target column. start and end are inclusive source columns; frac is the part of the
  // position beyond start, in 1/131072.
  std::vector<int32_t> start, end, frac;
  std::vector<TDivisor> count;  // window length of each column
};

TFastLinearPlan MakePlan(int32_t srcW, int32_t srcH, int32_t dstW, int32_t dstH, int32_t C) {
  TFastLinearPlan plan;
  plan.srcW = srcW;
  plan.srcH = srcH;
  plan.dstW = dstW;
  plan.dstH = dstH;
  plan.C = C;
  const double xs = double(dstW) / srcW;
  plan.ys = double(dstH) / srcH;
  // An axis that keeps its size has scale 1 and so takes the window means.
  plan.interpX = xs > 1;
  plan.interpY = plan.ys > 1;
  plan.start.resize(size_t(dstW));
  plan.end.resize(size_t(dstW));
  plan.frac.resize(size_t(dstW));
  plan.count.resize(size_t(dstW));
  for (int32_t i = 0; i < dstW; ++i) {
    const double p = i / xs;
    const int32_t start = int32_t(p);
    plan.start[size_t(i)] = start;
    plan.frac[size_t(i)] = int32_t((p - start) * kFractionOne);
    // The window runs up to the start of the next column's window, inclusive. With 6 columns into
    // 3 the windows are 0..2, 2..4 and 4..4, the last one because i + 1 is capped at dstW - 1. The
    // 1e-10 lifts quotients that rounding left just under a whole number.
    const int32_t end = int32_t(std::min(i + 1, dstW - 1) / xs + 1e-10);
    // Keeping end at or above start means a window holds at least one pixel, so the divisor below
    // is never 0.
    plan.end[size_t(i)] = std::clamp(end, start, srcW - 1);
    plan.count[size_t(i)] = TDivisor(plan.end[size_t(i)] - start + 1);
  }
  return plan;
}

template <int C>
void HorizontalRow(const uint8_t* src, const TFastLinearPlan& plan, uint8_t* out) {
  const int32_t last = plan.srcW - 1;
  for (int32_t i = 0; i < plan.dstW; ++i) {
    const int32_t s = plan.start[size_t(i)];
    if (plan.interpX) {
      const uint8_t* a = src + size_t(s) * C;
      // The last source column has no right neighbour and is paired with itself: from 4 to 8
      // columns, column 7 lies at 3.5 and reads pixel 3 twice.
      const uint8_t* b = src + size_t(std::min(s + 1, last)) * C;
      for (int c = 0; c < C; ++c) out[i * C + c] = uint8_t(Interpolate(a[c], b[c], plan.frac[size_t(i)]));
      continue;
    }
    int32_t sum[C] = {};
    for (int32_t x = s; x <= plan.end[size_t(i)]; ++x)
      for (int c = 0; c < C; ++c) sum[c] += src[size_t(x) * C + c];
    for (int c = 0; c < C; ++c) out[i * C + c] = plan.count[size_t(i)].Divide(sum[c]);
  }
}

// Works out its own row position from j, since the plan stores only ys for this axis. Channels
// need no special care because whole rows are combined byte by byte. acc is scratch of workRow
// entries, used only for window means.
void VerticalRow(const uint8_t* work, size_t workRow, const TFastLinearPlan& plan, int32_t j, int32_t* acc,
                 uint8_t* out) {
  const int32_t n = int32_t(workRow);
  if (plan.interpY) {
    const double p = j / plan.ys;
    const int32_t r = int32_t(p);
    const int32_t f = int32_t((p - r) * kFractionOne);
    const uint8_t* a = work + workRow * size_t(r);
    const uint8_t* b = work + workRow * size_t(std::min(r + 1, plan.srcH - 1));
    for (int32_t x = 0; x < n; ++x) out[x] = uint8_t(Interpolate(a[x], b[x], f));
    return;
  }
  // first is capped before it serves as the lower bound of the clamp, which requires its lower
  // bound not to exceed the upper.
  const int32_t first = std::min(int32_t(j / plan.ys), plan.srcH - 1);
  const int32_t last = std::clamp(int32_t(std::min(j + 1, plan.dstH - 1) / plan.ys), first, plan.srcH - 1);
  // The buffer is reused for every row its worker handles, so the sums of the previous row must be
  // cleared.
  std::fill(acc, acc + n, 0);
  for (int32_t y = first; y <= last; ++y) {
    const uint8_t* row = work + workRow * size_t(y);
    for (int32_t x = 0; x < n; ++x) acc[x] += row[x];
  }
  TDivisor(last - first + 1).DivideRow(acc, n, out);
}

// The horizontal pass into the work raster, then the vertical pass into the
// target, with the progress of the fast linear method after every row.
void RunFastLinear(TPxBaseBitmap& Source, TPxBaseBitmap& Target, const TFastLinearPlan& plan,
                   const TResampleProgress& OnProgress) {
  const size_t workRow = size_t(plan.dstW) * size_t(plan.C);
  std::vector<uint8_t> work(workRow * size_t(plan.srcH));
  TResampleAccess access(Source, Target);
  TRowTable src(Source);
  TRowTable dst(Target);
  const int32_t threads = PassThreads(src, dst);
  // The extra 0.5 keeps the figure under 100: with 2 source and 2 target rows d is 22.2, and even
  // a row number of 4 would report 88.
  const double d = 100 / (plan.srcH + plan.dstH + 0.5);
  auto report = [&](int64_t row) { OnProgress(int32_t(d * double(row))); };
  PxRunRowWorkers(
      plan.srcH, threads,
      [&] {
        // Each worker gets its own buffer, so rows expanded at the same time don't overwrite each
        // other. The worker holds it by value because this local pointer is gone once the factory
        // returns.
        auto bytes = std::make_shared<std::vector<uint8_t>>(plan.bits ? size_t(plan.srcW) : 0);
        return TRowWorker([&, bytes](int32_t y) {
          const uint8_t* row = src.Row(y);
          if (plan.bits) {
            ExpandBits(row, plan.srcW, bytes->data());
            row = bytes->data();
          }
          if (plan.C == 3) HorizontalRow<3>(row, plan, work.data() + workRow * size_t(y));
          else HorizontalRow<1>(row, plan, work.data() + workRow * size_t(y));
        });
      },
      OnProgress ? TRowDone([&](int32_t y) { report(y); }) : TRowDone());
  // Reads work rows written by any of the first pass's workers, and so relies on the call above
  // returning only when all its rows are done.
  PxRunRowWorkers(
      plan.dstH, threads,
      [&] {
        auto acc = std::make_shared<std::vector<int32_t>>(workRow);
        // toRgb goes with a one-channel work raster, so workRow equals the target width and one
        // grey byte per pixel is enough.
        auto grey = std::make_shared<std::vector<uint8_t>>(plan.toRgb ? workRow : 0);
        return TRowWorker([&, acc, grey](int32_t j) {
          uint8_t* out = plan.toRgb ? grey->data() : dst.Row(j);
          VerticalRow(work.data(), workRow, plan, j, acc->data(), out);
          if (!plan.toRgb) return;
          GreyToRgb(grey->data(), workRow, dst.Row(j));
        });
      },
      OnProgress ? TRowDone([&](int32_t j) { report(int64_t(plan.srcH) + j); }) : TRowDone());
}

bool AnyEmpty(const TPxBaseBitmap& a, const TPxBaseBitmap& b) {
  return a.Width() <= 0 || a.Height() <= 0 || b.Width() <= 0 || b.Height() <= 0;
}

void FastLinear(TPxBaseBitmap& Source, TPxBaseBitmap& Target, int32_t C, const TResampleProgress& OnProgress) {
  if (AnyEmpty(Source, Target)) return;
  // Equal sizes are copied, not resampled: at scale 1 the window of column 0 would be 0..1 and
  // blend neighbouring pixels.
  if (Source.Width() == Target.Width() && Source.Height() == Target.Height()) {
    Target.Assign(Source);
    return;
  }
  RunFastLinear(Source, Target, MakePlan(Source.Width(), Source.Height(), Target.Width(), Target.Height(), C),
                OnProgress);
}

}  // namespace

// Leaves the target untouched unless both formats match, because the passes write C bytes per
// pixel directly into its rows.
void ResampleFastLinear(TPxBaseBitmap& Source, TPxBaseBitmap& Target, const TResampleProgress& OnProgress) {
  if (Source.PixelFormat() == px24RGB && Target.PixelFormat() == px24RGB) FastLinear(Source, Target, 3, OnProgress);
}

void ResampleFastLinearGray8(TPxBaseBitmap& Source, TPxBaseBitmap& Target, const TResampleProgress& OnProgress) {
  if (Source.PixelFormat() == px8g && Target.PixelFormat() == px8g) FastLinear(Source, Target, 1, OnProgress);
}

void ResampleFastLinear1Bit(TPxBitmap& Source, TPxBitmap& Target, const TResampleProgress& OnProgress) {
  if (AnyEmpty(Source, Target) || Source.PixelFormat() != px1g) return;
  // Tested before the target's format, so a source of equal size is assigned whatever format the
  // target had.
  if (Source.Width() == Target.Width() && Source.Height() == Target.Height()) {
    Target.Assign(Source);
    return;
  }
  if (Target.PixelFormat() != px24RGB) return;
  // Only when both axes shrink; this branch makes no progress calls.
  if (Target.Width() < Source.Width() && Target.Height() < Source.Height()) {
    ResampleArea1Bit(Source, 0, 0, Source.Width() - 1, Source.Height() - 1, Target);
    return;
  }
  TFastLinearPlan plan = MakePlan(Source.Width(), Source.Height(), Target.Width(), Target.Height(), 1);
  // Set after MakePlan, which derives the interpolation flags from the scales. Forcing both means
  // that an axis that shrinks while the other doesn't is interpolated between two neighbours too,
  // using the start and frac that MakePlan fills in either way.
  plan.bits = plan.toRgb = plan.interpX = plan.interpY = true;
  RunFastLinear(Source, Target, plan, OnProgress);
}

// ---- the area average of 1-bit sources ------------------------------------

namespace {

// First and last source index (clamped into 0..n-1) of every target index.
struct TAreaWindows {
  std::vector<int32_t> lo, hi;
};

// Centres a window on i * step. With origin 0, step 2.9 and i = 1 it covers 1..4, or 1..3 with
// wholeHalf, where the upper reach is 1 instead of 1.45. The upper reach is never negative, so lo
// <= hi holds after truncation and clamping as well.
TAreaWindows AreaWindows(int32_t origin, double step, int32_t count, int32_t n, bool wholeHalf) {
  TAreaWindows w;
  w.lo.resize(size_t(count));
  w.hi.resize(size_t(count));
  const double half = wholeHalf ? double(int64_t(step)) / 2 : step / 2;
  for (int32_t i = 0; i < count; ++i) {
    const int64_t lo = origin + int64_t(i * step - step / 2);
    const int64_t hi = origin + int64_t(i * step + half);
    w.lo[size_t(i)] = int32_t(std::clamp<int64_t>(lo, 0, n - 1));
    w.hi[size_t(i)] = int32_t(std::clamp<int64_t>(hi, 0, n - 1));
  }
  return w;
}

}  // namespace

// Each target pixel becomes the share of set pixels in its window, scaled to 0..255. The corners
// x2 and y2 are inclusive; an empty rectangle or a wrong format leaves the target as it was.
void ResampleArea1Bit(TPxBaseBitmap& Source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TPxBaseBitmap& Target) {
  if (AnyEmpty(Source, Target) || Source.PixelFormat() != px1g || Target.PixelFormat() != px24RGB) return;
  if (x2 < x1 || y2 < y1) return;
  const int32_t srcW = Source.Width(), srcH = Source.Height(), dstW = Target.Width(), dstH = Target.Height();
  // Widened first so that the inclusive width can't overflow 32 bits.
  const double dx = (int64_t(x2) - x1 + 1) / double(dstW);
  const double dy = (int64_t(y2) - y1 + 1) / double(dstH);
  // Rows use half of the whole part of dy as their upper reach, columns half of dx.
  const TAreaWindows cols = AreaWindows(x1, dx, dstW, srcW, false);
  const TAreaWindows rows = AreaWindows(y1, dy, dstH, srcH, true);
  TResampleAccess access(Source, Target);
  TRowTable src(Source);
  TRowTable dst(Target);
  std::vector<uint8_t> bytes(static_cast<size_t>(srcW));
  std::vector<int64_t> prefix(size_t(srcW) + 1);  // set pixels left of x, summed over the window's rows
  for (int32_t i = 0; i < dstH; ++i) {
    std::fill(prefix.begin(), prefix.end(), 0);
    for (int32_t y = rows.lo[size_t(i)]; y <= rows.hi[size_t(i)]; ++y) {
      ExpandBits(src.Row(y), srcW, bytes.data());
      int32_t run = 0;
      for (int32_t x = 0; x < srcW; ++x) {
        run += bytes[size_t(x)] & 1;
        // Adding the running count row by row lets a column window be read as one difference,
        // whatever its width. A single row 1, 0, 1, 1 gives 0, 1, 1, 2, 3, and columns 1..2 hold 2
        // - 1 = 1 set pixel.
        prefix[size_t(x) + 1] += run;
      }
    }
    const int64_t height = rows.hi[size_t(i)] - rows.lo[size_t(i)] + 1;
    uint8_t* out = dst.Row(i);
    for (int32_t j = 0; j < dstW; ++j) {
      const int32_t lo = cols.lo[size_t(j)], hi = cols.hi[size_t(j)];
      const int64_t set = prefix[size_t(hi) + 1] - prefix[size_t(lo)];
      // The division rounds down: 5 set pixels in a window of 3 rows by 4 columns give 1275 / 12 =
      // 106. The divisor is at least 1 because neither window is empty.
      const auto v = uint8_t(255 * set / (height * (hi - lo + 1)));
      out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = v;
    }
  }
}

}  // namespace raster
