// The separable kernel-filter resampler: eight kernels, weights in 1/256
// computed once per axis, corner-aligned scale, mirrored edges, a horizontal
// pass into an 8-bit work raster and a vertical pass into the target. Both
// passes split their rows over the raster thread limit; with AVX2 both add
// their products two at a time (the same integer sums).
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TW_AVX2_PASSES 1
#endif

#include "raster/resample/PxResample.h"
#include "raster/resample/PxResampleKernel.h"
#include "raster/resample/PxResampleRows.h"

namespace raster {

using namespace resample_detail;

// ---- kernels ---------------------------------------------------------------

namespace {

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

double BellFilter(double x) {
  const double a = std::fabs(x);
  if (a < 0.5) return 0.75 - a * a;
  if (a < 1.5) return 0.5 * ((a - 1.5) * (a - 1.5));
  return 0;
}

double BSplineFilter(double x) {
  const double a = std::fabs(x);
  if (a < 1) return 0.5 * a * a * a - a * a + 2.0 / 3.0;
  if (a < 2) return (2 - a) * (2 - a) * (2 - a) / 6;
  return 0;
}

double Lanczos3Filter(double x) { return std::fabs(x) < 3 ? Sinc(x) * Sinc(x / 3) : 0; }

double MitchellFilter(double x) {
  const double a = std::fabs(x);
  if (a < 1) return (7 * a * a * a - 12 * a * a + 16.0 / 3.0) / 6;
  if (a < 2) return (-7.0 / 3.0 * a * a * a + 12 * a * a - 20 * a + 32.0 / 3.0) / 6;
  return 0;
}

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
  const double stretch = 1 / scale;
  return std::nearbyint(f.Kernel((c - j) / stretch) * 256 / stretch);
}

}  // namespace

int32_t MirrorIndex(int64_t j, int32_t n) {
  if (j < 0) j = -j;
  else if (j >= n) j = 2 * int64_t(n) - 1 - j;
  return int32_t(std::clamp<int64_t>(j, 0, n - 1));
}

TKernelAxis BuildKernelAxis(int32_t n, int32_t m, const TResampleFilterEntry& f) {
  TKernelAxis axis;
  axis.Positions = n;
  const double scale = (n == 1 || m == 1) ? double(m) / n : double(m - 1) / (n - 1);
  const double radius = scale >= 1 ? f.Support : f.Support / scale;
  std::vector<std::vector<std::pair<int32_t, int16_t>>> lists(static_cast<size_t>(m));
  for (int32_t i = 0; i < m; ++i) {
    const double c = i / scale;
    auto& list = lists[size_t(i)];
    for (int32_t j = FloorToInt(c - radius), last = CeilToInt(c + radius); j <= last; ++j) {
      const double w = KernelWeight(f, c, j, scale);
      if (w != 0) list.emplace_back(j, int16_t(w));
    }
    // Every weight rounded to 0 (scales of 1/512 and below): the nearest source pixel.
    if (list.empty()) list.emplace_back(std::clamp(FloorToInt(c + 0.5), 0, n - 1), int16_t(256));
  }
  axis.Taps = 1;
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
    axis.Total[size_t(i)] = TDivisor(total == 0 ? 256 : total);
    axis.Low = std::min(axis.Low, first);
    axis.High = std::max(axis.High, first + axis.Taps - 1);
  }
  return axis;
}

TDivisor::TDivisor(int32_t w) : W(w) {
  // q = (s * M) >> 32 equals s div W for 0 <= s < 256 W when 2 <= W <= 4096:
  // M = ceil(2^32 / W) errs by e < W, and s * e < 2^20 * 2^12.
  Fast = w >= 2 && w <= 4096;
  if (Fast) {
    M = uint32_t(((uint64_t(1) << 32) + uint64_t(w) - 1) / uint64_t(w));
    Limit = 256 * w - 1;
  }
}

// ---- the two passes --------------------------------------------------------
//
// The horizontal pass works on blocks of kBlockRows source rows at once: the
// rows are interleaved so that one padded position holds, per channel, the
// value of every row of the block side by side. Each weight then multiplies a
// run of kBlockRows * C contiguous bytes, a loop the compiler turns into wide
// vector code; every sum is the same integer sum as pixel by pixel.

namespace {

constexpr int32_t kBlockRows = 16;

#if defined(__x86_64__) && !defined(__clang__)
#define TW_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TW_VECTOR_CLONES
#endif

// The source row at its place in a row of padded positions axis.Low..axis.High,
// the positions outside 0..n-1 holding their mirrored pixels.
// Rows of indices (TKernelSource::Indexed) are looked up in table, C bytes an index; the bytes
// of mapped rows (TKernelSource::Mapped) one by one.
template <int C>
void FillPaddedRow(const uint8_t* src, TKernelSource kind, const uint8_t* table, const TKernelAxis& axis,
                   uint8_t* padded) {
  const int32_t n = axis.Positions;
  uint8_t* centre = padded + size_t(-axis.Low) * C;
  if (kind == TKernelSource::Bits1) {
    ExpandBits(src, n, centre);
  } else if (kind == TKernelSource::Indexed) {
    for (int32_t x = 0; x < n; ++x) std::copy_n(table + size_t(src[x]) * C, C, centre + size_t(x) * C);
  } else if (kind == TKernelSource::Mapped) {
    for (size_t i = 0; i < size_t(n) * C; ++i) centre[i] = table[src[i]];
  } else {
    std::copy(src, src + size_t(n) * C, centre);
  }
  for (int32_t p = axis.Low; p <= axis.High; ++p) {
    if (p >= 0 && p < n) continue;
    const uint8_t* from = centre + size_t(MirrorIndex(p, n)) * C;
    std::copy(from, from + C, padded + size_t(p - axis.Low) * C);
  }
}

// Weighted sums of one block: `lanes` holds, for each padded position, C x
// kBlockRows bytes (channel c of block row g at c * kBlockRows + g). Writes
// destination column i of block row g into out + g * rowBytes.
template <int C>
[[gnu::always_inline]] inline void HorizontalBlockBody(const uint8_t* lanes, const TKernelAxis& axis, int32_t m,
                                                       uint8_t* out, size_t rowBytes) {
  constexpr int32_t L = C * kBlockRows;
  const int32_t taps = axis.Taps;
  for (int32_t i = 0; i < m; ++i) {
    const uint8_t* t = lanes + size_t(axis.First[size_t(i)] - axis.Low) * L;
    const int16_t* w = axis.Weights.data() + size_t(i) * size_t(taps);
    int32_t acc[L] = {};
    for (int32_t k = 0; k < taps; ++k) {
      const int32_t wk = w[k];
      for (int32_t l = 0; l < L; ++l) acc[l] += wk * t[k * L + l];
    }
    uint8_t v[L];
    axis.Total[size_t(i)].DivideRow(acc, L, v);
    for (int32_t g = 0; g < kBlockRows; ++g)
      for (int c = 0; c < C; ++c) out[size_t(g) * rowBytes + size_t(i) * C + c] = v[c * kBlockRows + g];
  }
}

TW_VECTOR_CLONES void HorizontalBlock3(const uint8_t* lanes, const TKernelAxis& axis, int32_t m, uint8_t* out,
                                       size_t rowBytes) {
  HorizontalBlockBody<3>(lanes, axis, m, out, rowBytes);
}

TW_VECTOR_CLONES void HorizontalBlock1(const uint8_t* lanes, const TKernelAxis& axis, int32_t m, uint8_t* out,
                                       size_t rowBytes) {
  HorizontalBlockBody<1>(lanes, axis, m, out, rowBytes);
}

// Accumulates the weighted work rows of one destination row and divides,
// kSpan bytes at a time so that the sums stay in vector registers.
TW_VECTOR_CLONES void VerticalRow(const uint8_t* const* rows, const int16_t* weights, int32_t taps,
                                  const TDivisor& d, int32_t len, uint8_t* out) {
  constexpr int32_t kSpan = 64;
  int32_t x0 = 0;
  for (; x0 + kSpan <= len; x0 += kSpan) {
    int32_t acc[kSpan] = {};
    for (int32_t k = 0; k < taps; ++k) {
      if (!rows[k]) continue;
      const int32_t w = weights[k];
      const uint8_t* r = rows[k] + x0;
      for (int32_t x = 0; x < kSpan; ++x) acc[x] += w * r[x];
    }
    d.DivideRow(acc, kSpan, out + x0);
  }
  for (; x0 < len; ++x0) {
    int32_t sum = 0;
    for (int32_t k = 0; k < taps; ++k)
      if (rows[k]) sum += weights[k] * rows[k][x0];
    out[x0] = d.Divide(sum);
  }
}

#if defined(__SSE2__)
static_assert(kBlockRows == 16);

// A 16 x 16 byte transpose: byte j of a[g] becomes byte g of out[j] (a is overwritten).
inline void Transpose16(__m128i (&a)[16], __m128i (&out)[16]) {
  __m128i b[16];
  for (int i = 0; i < 8; ++i) {
    b[2 * i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
    b[2 * i + 1] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
  }
  for (int i = 0; i < 4; ++i) {
    a[4 * i] = _mm_unpacklo_epi16(b[4 * i], b[4 * i + 2]);
    a[4 * i + 1] = _mm_unpackhi_epi16(b[4 * i], b[4 * i + 2]);
    a[4 * i + 2] = _mm_unpacklo_epi16(b[4 * i + 1], b[4 * i + 3]);
    a[4 * i + 3] = _mm_unpackhi_epi16(b[4 * i + 1], b[4 * i + 3]);
  }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 4; ++j) {
      b[8 * i + 2 * j] = _mm_unpacklo_epi32(a[8 * i + j], a[8 * i + 4 + j]);
      b[8 * i + 2 * j + 1] = _mm_unpackhi_epi32(a[8 * i + j], a[8 * i + 4 + j]);
    }
  for (int r = 0; r < 8; ++r) {
    out[2 * r] = _mm_unpacklo_epi64(b[r], b[8 + r]);
    out[2 * r + 1] = _mm_unpackhi_epi64(b[r], b[8 + r]);
  }
}
#endif

// Block rows g (0..kBlockRows-1) interleaved: byte q of rows[g] goes to
// lanes[q * kBlockRows + g], for q in [0, count).
void InterleaveRows(const uint8_t* const* rows, size_t count, uint8_t* lanes) {
  size_t q = 0;
#if defined(__SSE2__)
  for (; q + 16 <= count; q += 16) {
    __m128i a[16], t[16];
    for (int g = 0; g < 16; ++g) a[g] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[g] + q));
    Transpose16(a, t);
    for (int j = 0; j < 16; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + (q + size_t(j)) * 16), t[j]);
  }
#endif
  for (; q < count; ++q)
    for (int32_t g = 0; g < kBlockRows; ++g) lanes[q * kBlockRows + size_t(g)] = rows[g][q];
}

#if defined(TW_AVX2_PASSES)
// The same sums with AVX2, two weights at a time: the bytes of two source
// positions (or rows) are widened and paired so that one pmaddwd multiplies
// each by its weight and adds the two products into 32 bits, exactly as the
// plain loops add them. Each group of 16 lanes keeps two accumulators, `lo`
// with lanes 0-3 and 8-11, `hi` with lanes 4-7 and 12-15 (the order in which
// the 256-bit unpacks pair them); packing the quotients restores the order.

// The inverse: lanes[q * kBlockRows + g] goes to byte q of block row g, the rows
// rowBytes apart from `rows` on.
void DeinterleaveRows(const uint8_t* lanes, size_t count, uint8_t* rows, size_t rowBytes) {
  size_t q = 0;
#if defined(__SSE2__)
  for (; q + 16 <= count; q += 16) {
    __m128i a[16], t[16];
    for (int j = 0; j < 16; ++j) a[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + (q + size_t(j)) * 16));
    Transpose16(a, t);
    for (int g = 0; g < 16; ++g) _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + size_t(g) * rowBytes + q), t[g]);
  }
#endif
  for (; q < count; ++q)
    for (int32_t g = 0; g < kBlockRows; ++g) rows[size_t(g) * rowBytes + q] = lanes[q * kBlockRows + size_t(g)];
}

const bool kHaveAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// Both weights of a pair in each 32-bit element, the first in the low half.
__attribute__((target("avx2"))) inline __m256i WeightPair(int16_t first, int16_t second) {
  return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(first)) | (uint32_t(uint16_t(second)) << 16)));
}

// Adds first * a + second * b for 16 bytes at a and at b.
__attribute__((target("avx2"))) inline void AddPair(const uint8_t* a, const uint8_t* b, __m256i weights,
                                                     __m256i& lo, __m256i& hi) {
  const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
  const __m256i y = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, y), weights));
  hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(x, y), weights));
}

// Adds weight * a for 16 bytes at a (the last of an odd number of weights).
__attribute__((target("avx2"))) inline void AddOne(const uint8_t* a, int16_t weight, __m256i& lo, __m256i& hi) {
  const __m256i x = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
  const __m256i w = WeightPair(weight, 0);
  const __m256i zero = _mm256_setzero_si256();
  lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(x, zero), w));
  hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(x, zero), w));
}

// (s * M) >> 32 of each sum clamped into 0..Limit, as TDivisor::Divide computes it.
__attribute__((target("avx2"))) inline __m256i FastQuotients(const TDivisor& d, __m256i s) {
  const __m256i m = _mm256_set1_epi32(int32_t(d.M));
  s = _mm256_min_epi32(_mm256_max_epi32(s, _mm256_setzero_si256()), _mm256_set1_epi32(d.Limit));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(s, m), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(s, 32), m);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

// The 16 quotients of one group, as TDivisor::DivideRow gives them, in lane order.
__attribute__((target("avx2"))) inline void DivideGroup(const TDivisor& d, __m256i lo, __m256i hi, uint8_t* out) {
  if (!d.Fast) {
    alignas(32) int32_t sums[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_store_si256(reinterpret_cast<__m256i*>(sums + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
    d.DivideRow(sums, 16, out);
    return;
  }
  const __m256i words = _mm256_packus_epi32(FastQuotients(d, lo), FastQuotients(d, hi));
  const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// HorizontalBlockBody's sums, written as lanes (C x kBlockRows bytes per
// destination column) for DeinterleaveRows.
template <int C>
__attribute__((target("avx2"))) void HorizontalBlockAvx2(const uint8_t* lanes, const TKernelAxis& axis, int32_t m,
                                                          uint8_t* out) {
  constexpr int32_t L = C * kBlockRows, G = L / 16;
  const int32_t taps = axis.Taps;
  for (int32_t i = 0; i < m; ++i) {
    const uint8_t* t = lanes + size_t(axis.First[size_t(i)] - axis.Low) * L;
    const int16_t* w = axis.Weights.data() + size_t(i) * size_t(taps);
    __m256i lo[G], hi[G];
    for (int32_t g = 0; g < G; ++g) lo[g] = hi[g] = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 2 <= taps; k += 2) {
      const __m256i pair = WeightPair(w[k], w[k + 1]);
      for (int32_t g = 0; g < G; ++g)
        AddPair(t + size_t(k) * L + size_t(g) * 16, t + size_t(k + 1) * L + size_t(g) * 16, pair, lo[g], hi[g]);
    }
    if (k < taps)
      for (int32_t g = 0; g < G; ++g) AddOne(t + size_t(k) * L + size_t(g) * 16, w[k], lo[g], hi[g]);
    for (int32_t g = 0; g < G; ++g) DivideGroup(axis.Total[size_t(i)], lo[g], hi[g], out + size_t(i) * L + size_t(g) * 16);
  }
}

// VerticalRow over the rows that have a weight, given as pairs (an odd count
// ends with a row of weight 0), 64 bytes at a time.
__attribute__((target("avx2"))) void VerticalRowAvx2(const uint8_t* const* rows, const int16_t* weights,
                                                      int32_t count, const TDivisor& d, int32_t len, uint8_t* out) {
  constexpr int32_t kSpan = 64, G = kSpan / 16;
  int32_t x0 = 0;
  for (; x0 + kSpan <= len; x0 += kSpan) {
    __m256i lo[G], hi[G];
    for (int32_t g = 0; g < G; ++g) lo[g] = hi[g] = _mm256_setzero_si256();
    for (int32_t k = 0; k < count; k += 2) {
      const __m256i pair = WeightPair(weights[k], weights[k + 1]);
      for (int32_t g = 0; g < G; ++g) AddPair(rows[k] + x0 + g * 16, rows[k + 1] + x0 + g * 16, pair, lo[g], hi[g]);
    }
    for (int32_t g = 0; g < G; ++g) DivideGroup(d, lo[g], hi[g], out + x0 + g * 16);
  }
  for (; x0 < len; ++x0) {
    int32_t sum = 0;
    for (int32_t k = 0; k < count; ++k) sum += weights[k] * rows[k][x0];
    out[x0] = d.Divide(sum);
  }
}
#endif

struct TKernelJob {
  TKernelSource Kind;
  int32_t srcW, srcH, dstW, dstH;
  int32_t C;  // channels of the work raster
  const uint8_t* Table;  // Indexed: C bytes for each of the 256 indices; Mapped: a byte for each byte
};

// The rows of the work raster (the horizontal pass) that a band of
// destination rows needs, computed on demand a block of rows at a time. A
// destination row reads at most Taps distinct, consecutive source rows, which
// lie in at most Taps / kBlockRows + 1 consecutive blocks; slots indexed by
// block modulo their count hold all of them at once, and as the window slides
// down each block is computed once.
class TWorkRows {
 public:
  TWorkRows(TRowTable& src, const TKernelJob& job, const TKernelAxis& horizontal, int32_t taps)
      : fSrc(src), fJob(job), fAxis(horizontal), fRowBytes(size_t(job.dstW) * size_t(job.C)),
        fTags(size_t((taps + kBlockRows - 1) / kBlockRows + 1), -1),
        fRows(fRowBytes * kBlockRows * fTags.size()),
        fPaddedBytes(size_t(horizontal.High - horizontal.Low + 1) * size_t(job.C)),
        fDirect(src.Shared() && (job.Kind == TKernelSource::Rgb24 || job.Kind == TKernelSource::Gray8)),
        fPadded(fDirect ? 0 : fPaddedBytes * kBlockRows),
        fLanes(fPaddedBytes * kBlockRows) {
#if defined(TW_AVX2_PASSES)
    if (kHaveAvx2) fSums.resize(fRowBytes * kBlockRows);
#endif
  }

  const uint8_t* Row(int32_t y) {
    const int32_t block = y / kBlockRows;
    const size_t slot = size_t(block) % fTags.size();
    uint8_t* rows = fRows.data() + fRowBytes * kBlockRows * slot;
    if (fTags[slot] != block) {
      ComputeBlock(block, rows);
      fTags[slot] = block;
    }
    return rows + fRowBytes * size_t(y % kBlockRows);
  }

 private:
  void ComputeBlock(int32_t block, uint8_t* rows) {
    const int32_t C = fJob.C;
    if (fDirect && C == 3) {
      InterleaveSourceRows<3>(block);
    } else if (fDirect) {
      InterleaveSourceRows<1>(block);
    } else {
      const uint8_t* padded[kBlockRows];
      for (int32_t g = 0; g < kBlockRows; ++g) {
        // Rows past the bottom repeat the last one; nothing reads them.
        const int32_t y = std::min(block * kBlockRows + g, fJob.srcH - 1);
        uint8_t* row = fPadded.data() + fPaddedBytes * size_t(g);
        if (C == 3) FillPaddedRow<3>(fSrc.Row(y), fJob.Kind, fJob.Table, fAxis, row);
        else FillPaddedRow<1>(fSrc.Row(y), fJob.Kind, fJob.Table, fAxis, row);
        padded[g] = row;
      }
      InterleaveRows(padded, fPaddedBytes, fLanes.data());
    }
#if defined(TW_AVX2_PASSES)
    if (!fSums.empty()) {
      if (C == 3) HorizontalBlockAvx2<3>(fLanes.data(), fAxis, fJob.dstW, fSums.data());
      else HorizontalBlockAvx2<1>(fLanes.data(), fAxis, fJob.dstW, fSums.data());
      DeinterleaveRows(fSums.data(), fRowBytes, rows, fRowBytes);
      return;
    }
#endif
    if (C == 3) HorizontalBlock3(fLanes.data(), fAxis, fJob.dstW, rows, fRowBytes);
    else HorizontalBlock1(fLanes.data(), fAxis, fJob.dstW, rows, fRowBytes);
  }

  // The same lanes as the padded rows give, read straight from rows that stay in memory:
  // only the positions beyond the edges are gathered, mirrored, into fEdges.
  template <int C>
  void InterleaveSourceRows(int32_t block) {
    const int32_t n = fAxis.Positions, low = fAxis.Low, end = fAxis.High + 1;
    const int32_t centre = std::clamp(0, low, end), centreEnd = std::clamp(n, centre, end);
    const size_t leftBytes = size_t(centre - low) * C, rightBytes = size_t(end - centreEnd) * C;
    const size_t edgeBytes = leftBytes + rightBytes;
    fEdges.resize(edgeBytes * kBlockRows);
    const uint8_t *left[kBlockRows], *middle[kBlockRows], *right[kBlockRows];
    for (int32_t g = 0; g < kBlockRows; ++g) {
      // Rows past the bottom repeat the last one; nothing reads them.
      const uint8_t* src = fSrc.Row(std::min(block * kBlockRows + g, fJob.srcH - 1));
      uint8_t* edges = fEdges.data() + edgeBytes * size_t(g);
      for (int32_t p = low; p < centre; ++p)
        std::copy_n(src + size_t(MirrorIndex(p, n)) * C, C, edges + size_t(p - low) * C);
      for (int32_t p = centreEnd; p < end; ++p)
        std::copy_n(src + size_t(MirrorIndex(p, n)) * C, C, edges + leftBytes + size_t(p - centreEnd) * C);
      left[g] = edges;
      middle[g] = src + size_t(centre) * C;
      right[g] = edges + leftBytes;
    }
    uint8_t* lanes = fLanes.data();
    InterleaveRows(left, leftBytes, lanes);
    InterleaveRows(middle, size_t(centreEnd - centre) * C, lanes + leftBytes * kBlockRows);
    InterleaveRows(right, rightBytes, lanes + (fPaddedBytes - rightBytes) * kBlockRows);
  }

  TRowTable& fSrc;
  const TKernelJob& fJob;
  const TKernelAxis& fAxis;
  size_t fRowBytes;
  std::vector<int32_t> fTags;
  std::vector<uint8_t> fRows;
  size_t fPaddedBytes;
  bool fDirect;  // the source's rows stay valid together: no padded copies
  std::vector<uint8_t> fPadded;
  std::vector<uint8_t> fEdges;
  std::vector<uint8_t> fLanes;
  std::vector<uint8_t> fSums;  // the AVX2 pass's quotients, as lanes
};

// Computes destination rows: the weighted work rows of each, divided, written
// into the target (grey levels into all three channels for 1-bit sources).
class TKernelRows {
 public:
  TKernelRows(TRowTable& src, TRowTable& dst, const TKernelJob& job, const TKernelAxis& horizontal,
              const TKernelAxis& vertical)
      : fDst(dst), fJob(job), fVertical(vertical), fWork(src, job, horizontal, vertical.Taps),
        fRows(static_cast<size_t>(vertical.Taps)),
        fPairRows(static_cast<size_t>(vertical.Taps) + 1), fPairWeights(static_cast<size_t>(vertical.Taps) + 1),
        fGrey(job.Kind == TKernelSource::Bits1 ? size_t(job.dstW) : 0) {}

  void Row(int32_t j) {
    const int32_t taps = fVertical.Taps;
    const int16_t* weights = fVertical.Weights.data() + size_t(j) * size_t(taps);
    for (int32_t k = 0; k < taps; ++k)
      fRows[size_t(k)] = weights[k] ? fWork.Row(MirrorIndex(int64_t(fVertical.First[size_t(j)]) + k, fJob.srcH)) : nullptr;
    const auto len = int32_t(size_t(fJob.dstW) * size_t(fJob.C));
#if defined(TW_AVX2_PASSES)
    if (kHaveAvx2) {
      int32_t count = 0;
      for (int32_t k = 0; k < taps; ++k) {
        if (!fRows[size_t(k)]) continue;
        fPairRows[size_t(count)] = fRows[size_t(k)];
        fPairWeights[size_t(count++)] = weights[k];
      }
      if (count % 2 != 0) {
        fPairRows[size_t(count)] = fPairRows[0];
        fPairWeights[size_t(count++)] = 0;
      }
      uint8_t* out = fGrey.empty() ? fDst.Row(j) : fGrey.data();
      VerticalRowAvx2(fPairRows.data(), fPairWeights.data(), count, fVertical.Total[size_t(j)], len, out);
      if (!fGrey.empty()) GreyToRgb(fGrey.data(), fGrey.size(), fDst.Row(j));
      return;
    }
#endif
    if (fGrey.empty()) {
      VerticalRow(fRows.data(), weights, taps, fVertical.Total[size_t(j)], len, fDst.Row(j));
      return;
    }
    VerticalRow(fRows.data(), weights, taps, fVertical.Total[size_t(j)], len, fGrey.data());
    GreyToRgb(fGrey.data(), fGrey.size(), fDst.Row(j));
  }

 private:
  TRowTable& fDst;
  const TKernelJob& fJob;
  const TKernelAxis& fVertical;
  TWorkRows fWork;
  std::vector<const uint8_t*> fRows;
  std::vector<const uint8_t*> fPairRows;  // the rows with a weight, an even count of them
  std::vector<int16_t> fPairWeights;
  std::vector<uint8_t> fGrey;
};

}  // namespace

void KernelResample(TPxBaseBitmap& Source, TPxBaseBitmap& Target, TKernelSource kind,
                    const TResampleFilterEntry& filter, const TResampleProgress& OnProgress,
                    std::span<const uint8_t> table) {
  const int32_t channels = kind == TKernelSource::Rgb24 || kind == TKernelSource::Mapped   ? 3
                           : kind == TKernelSource::Indexed && table.size() == 3 * 256u ? 3
                                                                                         : 1;
  TKernelJob job{kind, Source.Width(), Source.Height(), Target.Width(), Target.Height(), channels, table.data()};
  if (kind == TKernelSource::Indexed && table.size() != size_t(channels) * 256u) return;
  if (kind == TKernelSource::Mapped && table.size() != 256u) return;
  if (job.srcW <= 0 || job.srcH <= 0 || job.dstW <= 0 || job.dstH <= 0 || !filter.Kernel) return;
  const TKernelAxis horizontal = BuildKernelAxis(job.srcW, job.dstW, filter);
  const TKernelAxis vertical = BuildKernelAxis(job.srcH, job.dstH, filter);
  TResampleAccess access(Source, Target);
  TRowTable src(Source);
  TRowTable dst(Target);
  // The horizontal pass counts as the first srcH rows of the progress.
  TChangedProgress progress(OnProgress);
  PxRunRowWorkers(
      job.dstH, PassThreads(src, dst),
      [&] {
        auto rows = std::make_shared<TKernelRows>(src, dst, job, horizontal, vertical);
        return TRowWorker([rows](int32_t j) { rows->Row(j); });
      },
      progress.Assigned() ? TRowDone([&](int32_t k) {
        progress.Report(int32_t((int64_t(job.srcH) + k + 1) * 100 / (job.srcH + job.dstH + 0.5)));
      })
                          : TRowDone());
}

}  // namespace resample_detail

}  // namespace raster
