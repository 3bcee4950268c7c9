// The separable kernel-filter resampler: eight kernels, weights in 1/256
// computed once per axis, corner-aligned scale, mirrored edges, a horizontal
// pass into an 8-bit work raster and a vertical pass into the target. Both
// passes split their rows over the raster thread limit.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "raster/PxResample.h"
#include "raster/PxResampleKernel.h"
#include "raster/PxResampleRows.h"

namespace raster {

using namespace resample_detail;

// ---- kernels ---------------------------------------------------------------

namespace {

// The limit at 0 is given outright, as the formula would divide 0 by 0.
double Sinc(double x) {
  if (x == 0) return 1;
  const double px = x * std::numbers::pi;
  return std::sin(px) / px;
}

}  // namespace

double TriangleFilter(double x) {
  const double a = std::fabs(x);
  return a < 1 ? 1 - a : 0;
}

double HermiteFilter(double x) {
  const double a = std::fabs(x);
  return a < 1 ? (2 * a - 3) * a * a + 1 : 0;
}

// The two pieces meet at 0.5, where both give 0.5.
double BellFilter(double x) {
  const double a = std::fabs(x);
  if (a < 0.5) return 0.75 - a * a;
  if (a < 1.5) return 0.5 * ((a - 1.5) * (a - 1.5));
  return 0;
}

// The peak is 2/3 and the value at distance 1 is 1/6, so even an unscaled image is softened.
double BSplineFilter(double x) {
  const double a = std::fabs(x);
  if (a < 1) return 0.5 * a * a * a - a * a + 2.0 / 3.0;
  if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
  return 0;
}

double Lanczos3Filter(double x) { return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0; }

// Negative between about 1.2 and 2 (-0.035 at 1.5), so weighted sums can fall below 0 or exceed
// the range of a byte.
double MitchellFilter(double x) {
  const double a = std::fabs(x);
  if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0 / 3.0) / 6;
  if (a < 2) return (-7.0 / 3.0 * a * a * a + 12 * a * a - 20 * a + 32.0 / 3.0) / 6;
  return 0;
}

// Including only one end makes a source pixel exactly halfway between two centres count for one of
// them, not both.
double BoxFilter(double x) { return x > -0.5 && x <= 0.5 ? 1 : 0; }

double LinearFilter(double x) {
  if (x >= -1 && x < 0) return x + 1;
  if (x >= 0 && x < 1) return 1 - x;
  return 0;
}

const TResampleFilterEntry& ResampleFilters(TResampleFilter filter) {
  static constexpr TResampleFilterEntry kTable[kResampleFilterCount] = {
      {nullptr, 0},         {TriangleFilter, 1}, {HermiteFilter, 1}, {BellFilter, 1.5}, {BSplineFilter, 2},
      {Lanczos3Filter, 3},  {MitchellFilter, 2}, {BoxFilter, 1},     {LinearFilter, 1}, {nullptr, 0},
      {nullptr, 0},         {nullptr, 0},        {nullptr, 0},       {nullptr, 0}};
  // A value outside the table, including a negative one turned huge by the cast, selects entry 0,
  // whose null kernel makes KernelResample return at once.
  return kTable[size_t(filter) < size_t(kResampleFilterCount) ? size_t(filter) : 0];
}

namespace resample_detail {

// ---- contributor lists -----------------------------------------------------

namespace {

int32_t FloorToInt(double x) { return int32_t(std::floor(x)); }
int32_t CeilToInt(double x) { return int32_t(std::ceil(x)); }

// Weight of source position j for the centre c, in 1/256, rounded half to even.
double KernelWeight(const TResampleFilterEntry& f, double c, int32_t j, double scale) {
  if (scale >= 1) return std::nearbyint(f.Kernel(c - j) * 256);
  // When shrinking, the kernel is widened and its weights lowered by the same factor, so the sum
  // stays near 256. The triangle at scale 0.5 gives 64, 128, 64.
  const double stretch = 1 / scale;
  return std::nearbyint(f.Kernel((c - j) / stretch) * 256 / stretch);
}

}  // namespace

// The left edge pixel is not repeated but the right one is: with n = 10, -1 becomes 1 and 10
// becomes 9. The clamp catches positions that one reflection leaves outside, such as -1 with n =
// 1.
int32_t MirrorIndex(int64_t j, int32_t n) {
  if (j < 0) j = -j;
  else if (j >= n) j = 2 * int64_t(n) - 1 - j;
  return int32_t(std::clamp<int64_t>(j, 0, n - 1));
}

// For each of the m target positions this finds the source positions that contribute, then packs
// them into fixed windows of Taps weights, so the passes can run without a length per position.
TKernelAxis BuildKernelAxis(int32_t n, int32_t m, const TResampleFilterEntry& f) {
  TKernelAxis axis;
  axis.Positions = n;
  // First and last pixels of both sides coincide: going from 5 to 9 gives scale 2, so target 8
  // lands on source 4. A side of length 1 would make this 0 or a division by 0, hence the plain
  // ratio.
  const double scale = (n == 1 || m == 1) ? double(m) / n : double(m - 1) / (n - 1);
  const double radius = scale >= 1 ? f.Support : f.Support / scale;
  std::vector<std::vector<std::pair<int32_t, int16_t>>> lists(static_cast<size_t>(m));
  for (int32_t i = 0; i < m; ++i) {
    const double c = i / scale;
    auto& list = lists[size_t(i)];
    for (int32_t j = FloorToInt(c - radius), last = CeilToInt(c + radius); j <= last; ++j) {
      const double w = KernelWeight(f, c, j, scale);
      // Zero weights are dropped at the ends to keep windows short; those dropped between others
      // come back as gaps in the zero-filled Weights.
      if (w != 0) list.emplace_back(j, int16_t(w));
    }
    // Every weight rounded to 0 (scales of 1/512 and below): the nearest source pixel.
    if (list.empty()) list.emplace_back(std::clamp(FloorToInt(c + 0.5), 0, n - 1), int16_t(256));
  }
  axis.Taps = 1;
  // The widest span from first to last contributor sets the window for all positions; shorter ones
  // end in zero weights.
  for (const auto& list : lists) axis.Taps = std::max(axis.Taps, list.back().first - list.front().first + 1);
  axis.First.resize(size_t(m));
  axis.Total.resize(size_t(m));
  axis.Weights.assign(size_t(m) * size_t(axis.Taps), 0);
  axis.Low = 0;
  axis.High = n - 1;
  for (int32_t i = 0; i < m; ++i) {
    const auto& list = lists[size_t(i)];
    const int32_t first = list.front().first;
    int32_t total = 0;
    for (const auto& [j, w] : list) {
      axis.Weights[size_t(i) * size_t(axis.Taps) + size_t(j - first)] = w;
      total += w;
    }
    axis.First[size_t(i)] = first;
    // Dividing by the actual sum instead of 256 cancels the rounding of single weights, so an even
    // area keeps its value. A sum of 0 can't be a divisor and is replaced.
    axis.Total[size_t(i)] = TDivisor(total == 0 ? 256 : total);
    axis.Low = std::min(axis.Low, first);
    // The whole window counts here, not only this position's own contributors, because
    // HorizontalRow reads all Taps pixels even where the weight is 0.
    axis.High = std::max(axis.High, first + axis.Taps - 1);
  }
  return axis;
}

TDivisor::TDivisor(int32_t w) : W(w) {
  // q = (s * M) >> 32 equals s div W for 0 <= s < 256 W when 2 <= W <= 4096:
  // M = ceil(2^32 / W) errs by e < W, and s * e < 2^20 * 2^12.
  Fast = w >= 2 && w <= 4096;
  // A W of 1 is left out because 2^32 would not fit in the 32-bit M.
  if (Fast) {
    M = uint32_t(((uint64_t(1) << 32) + uint64_t(w) - 1) / uint64_t(w));
    // The largest sum whose quotient is still 255: for W = 256 that is 65535.
    Limit = 256 * w - 1;
  }
}

// ---- the two passes --------------------------------------------------------

namespace {

// The source row y at its place in a row of padded positions axis.Low..axis.High,
// the positions outside 0..n-1 holding their mirrored pixels.
template <int C>
void FillPaddedRow(const uint8_t* src, bool bits, const TKernelAxis& axis, uint8_t* padded) {
  const int32_t n = axis.Positions;
  // Low is never above 0, so -Low is the number of padding pixels before source pixel 0.
  uint8_t* centre = padded + size_t(-axis.Low) * C;
  if (bits) ExpandBits(src, n, centre);
  else std::copy(src, src + size_t(n) * C, centre);
  // This must follow the copy of the real pixels, as the padding is taken from them.
  for (int32_t p = axis.Low; p <= axis.High; ++p) {
    if (p >= 0 && p < n) continue;
    const uint8_t* from = centre + size_t(MirrorIndex(p, n)) * C;
    std::copy(from, from + C, padded + size_t(p - axis.Low) * C);
  }
}

template <int C>
void HorizontalRow(const uint8_t* padded, const TKernelAxis& axis, int32_t m, uint8_t* out) {
  const int32_t taps = axis.Taps;
  for (int32_t i = 0; i < m; ++i) {
    // BuildKernelAxis made Low and High enclose every window, so the loop below needs no edge
    // tests.
    const uint8_t* p = padded + size_t(axis.First[size_t(i)] - axis.Low) * C;
    const int16_t* w = axis.Weights.data() + size_t(i) * size_t(taps);
    int32_t sum[C] = {};
    for (int32_t k = 0; k < taps; ++k)
      for (int c = 0; c < C; ++c) sum[c] += w[k] * p[k * C + c];
    const TDivisor& d = axis.Total[size_t(i)];
    for (int c = 0; c < C; ++c) out[i * C + c] = d.Divide(sum[c]);
  }
}

// Accumulates the weighted work rows of one destination row and divides.
void VerticalRow(const uint8_t* const* rows, const int16_t* weights, int32_t taps, const TDivisor& d, int32_t len,
                 int32_t* acc, uint8_t* out) {
  // Must not exceed the 512 elements that VerticalPass gives acc. Working in short blocks keeps
  // the sums in the cache while all taps are added.
  constexpr int32_t kBlock = 512;
  for (int32_t x0 = 0; x0 < len; x0 += kBlock) {
    const int32_t n = std::min(kBlock, len - x0);
    std::fill(acc, acc + n, 0);
    for (int32_t k = 0; k < taps; ++k) {
      const int32_t w = weights[k];
      if (w == 0) continue;
      const uint8_t* r = rows[k] + x0;
      for (int32_t x = 0; x < n; ++x) acc[x] += w * r[x];
    }
    d.DivideRow(acc, n, out + x0);
  }
}

struct TKernelJob {
  TKernelSource Kind;
  int32_t srcW, srcH, dstW, dstH;
  int32_t C;  // channels of the work raster
};

template <int C>
void HorizontalPass(TRowTable& src, const TKernelJob& job, const TKernelAxis& axis, uint8_t* work, int32_t threads) {
  const size_t workRow = size_t(job.dstW) * C;
  PxRunRowBands(job.srcH, threads, [&](int32_t first, int32_t last) {
    // Each band has its own padded row and writes only its own rows of the work raster, so the
    // threads share no output.
    std::vector<uint8_t> padded(size_t(axis.High - axis.Low + 1) * C);
    for (int32_t y = first; y < last; ++y) {
      FillPaddedRow<C>(src.Row(y), job.Kind == TKernelSource::Bits1, axis, padded.data());
      HorizontalRow<C>(padded.data(), axis, job.dstW, work + workRow * size_t(y));
    }
  });
}

// Edges are mirrored here through the row pointers, so no padded copy is needed as in the
// horizontal pass. One-bit sources are filtered as a single grey channel and spread to three equal
// bytes only when the target row is written.
void VerticalPass(const uint8_t* work, const TKernelJob& job, const TKernelAxis& axis, TRowTable& dst,
                  int32_t threads, const TResampleProgress& OnProgress) {
  const size_t workRow = size_t(job.dstW) * size_t(job.C);
  const bool toRgb = job.Kind == TKernelSource::Bits1;
  TChangedProgress progress(OnProgress);
  PxRunRowBands(
      job.dstH, threads,
      [&](int32_t first, int32_t last) {
        std::vector<const uint8_t*> rows(static_cast<size_t>(axis.Taps));
        std::vector<int32_t> acc(512);
        std::vector<uint8_t> grey(toRgb ? workRow : 0);
        for (int32_t j = first; j < last; ++j) {
          for (int32_t k = 0; k < axis.Taps; ++k)
            rows[size_t(k)] = work + workRow * size_t(MirrorIndex(int64_t(axis.First[size_t(j)]) + k, job.srcH));
          uint8_t* out = toRgb ? grey.data() : dst.Row(j);
          VerticalRow(rows.data(), axis.Weights.data() + size_t(j) * size_t(axis.Taps), axis.Taps,
                      axis.Total[size_t(j)], int32_t(workRow), acc.data(), out);
          if (!toRgb) continue;
          uint8_t* rgb = dst.Row(j);
          for (size_t x = 0; x < workRow; ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = grey[x];
        }
      },
      progress.Assigned() ? TRowDone([&](int32_t k) {
        // The finished horizontal pass counts as srcH rows, so with 100 source and 100 target rows
        // the reports run from 50 to 99. The added 0.5 keeps the last one below 100.
        progress.Report(int32_t((int64_t(job.srcH) + k + 1) * 100 / (job.srcH + job.dstH + 0.5)));
      })
                          : TRowDone());
}

}  // namespace

// Empty sides or a missing kernel leave the target untouched. The horizontal pass must fill the
// whole work raster before the vertical one starts, since a target row may draw on many source
// rows.
void KernelResample(TPxBaseBitmap& Source, TPxBaseBitmap& Target, TKernelSource kind,
                    const TResampleFilterEntry& filter, const TResampleProgress& OnProgress) {
  TKernelJob job{kind, Source.Width(), Source.Height(), Target.Width(), Target.Height(),
                 kind == TKernelSource::Rgb24 ? 3 : 1};
  if (job.srcW <= 0 || job.srcH <= 0 || job.dstW <= 0 || job.dstH <= 0 || !filter.Kernel) return;
  const TKernelAxis horizontal = BuildKernelAxis(job.srcW, job.dstW, filter);
  // Target width by source height: only the horizontal size has changed at this stage.
  std::vector<uint8_t> work(size_t(job.dstW) * size_t(job.C) * size_t(job.srcH));
  {
    // Declared before the row tables so that it is destroyed after them.
    TResampleAccess access(Source, Target);
    TRowTable src(Source);
    TRowTable dst(Target);
    const int32_t threads = PassThreads(src, dst);
    if (job.C == 3) HorizontalPass<3>(src, job, horizontal, work.data(), threads);
    else HorizontalPass<1>(src, job, horizontal, work.data(), threads);
    const TKernelAxis vertical = BuildKernelAxis(job.srcH, job.dstH, filter);
    VerticalPass(work.data(), job, vertical, dst, threads, OnProgress);
  }
}

}  // namespace resample_detail

}  // namespace raster
