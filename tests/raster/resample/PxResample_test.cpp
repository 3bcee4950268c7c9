/*
 * Exercises the resampling entry points by writing known or seeded bytes into rasters, running
 * them and comparing the bytes that come back. The kernel method is checked against a slow
 * reference: RefLists works out which source pixels feed a target pixel, and RefKernel applies
 * those lists across and then down. Other tests compare two routes that must agree byte for byte,
 * such as one thread and seven, memory and file storage, or a palette source and its true-colour
 * copy. The thread limit is shared by the whole program, so tests change it only through
 * ThreadLimit.
 */
#include "raster/resample/PxResample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "raster/core/ImageProc.h"
#include "raster/convert/PxConvert.h"
#include "raster/core/PxRasterThreads.h"
#include "raster/resample/PxResampleKernel.h"

using namespace raster;

namespace {

// The order matters: KernelsHaveTheirShapesAndSupports pairs this list by position with its table
// of supports, so a filter added or moved here needs the same change there.
constexpr TResampleFilter kKernelFilters[] = {rfTriangle, rfHermite, rfBell,     rfBSpline,
                                              rfLanczos3, rfMitchell, rfNearest, rfLinear};

// A given seed yields the same bytes on each platform, because the output of std::mt19937 is fixed
// by the standard. That keeps a failing case repeatable.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// Row y is seeded with seed + y, so rasters whose seeds lie close together hold the same bytes in
// shifted rows: row 1 under seed 9 equals row 0 under seed 10 at equal widths. Give rasters
// distant seeds where they must be unrelated.
void FillRandom(TPxBitmap& b, uint32_t seed) {
  const size_t bytes = size_t((int64_t(b.Width()) * b.BitCount() + 7) / 8);
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto row = RandomBytes(bytes, seed + uint32_t(y));
    std::memcpy(b.GetScanline(y), row.data(), bytes);
  }
  b.ReleaseScanline();
}

// The pixel bytes of every row, top row first (row padding left out).
std::vector<uint8_t> Pixels(TPxBitmap& b) {
  // Rounds a partly used last byte up, so 45 one-bit pixels give (45 + 7) / 8 = 6 bytes. The
  // unused low bits of that byte are returned too, and tests that compare one-bit rows with
  // constants mask them off.
  const size_t bytes = size_t((int64_t(b.Width()) * b.BitCount() + 7) / 8);
  std::vector<uint8_t> all;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    all.insert(all.end(), row, row + bytes);
  }
  b.ReleaseScanline();
  return all;
}

void SetRow(TPxBitmap& b, int32_t y, const std::vector<uint8_t>& bytes) {
  std::memcpy(b.GetScanline(y), bytes.data(), bytes.size());
  b.ReleaseScanline();
}

// Holds a thread limit for one scope, and also restores it when a failed ASSERT leaves the test
// early. The destructor sets 0 and not the earlier value, so an inner scope would cancel the limit
// of an outer one.
class ThreadLimit {
 public:
  explicit ThreadLimit(int32_t n) { SetRasterThreadLimit(n); }
  ~ThreadLimit() { SetRasterThreadLimit(0); }
};

// ---- a plain reference of the kernel method, written from its rules --------

struct RefContributor {
  int32_t index, weight;
};

// Gives, for each of the m target pixels, the source indices and integer weights that form it from
// n source pixels. One index may appear several times in a list after mirroring; its weights then
// simply add up in the sum.
std::vector<std::vector<RefContributor>> RefLists(int32_t n, int32_t m, TResampleFilter filter) {
  const auto& f = ResampleFilters(filter);
  // Corner-aligned: the first and last target pixels sit on the first and last source pixels, so 2
  // to 3 has scale 2 and centres 0, 0.5 and 1. With a single pixel on either side that formula
  // would divide by zero or give a scale of zero, hence the plain ratio m / n.
  const double scale = (n == 1 || m == 1) ? double(m) / n : double(m - 1) / (n - 1);
  std::vector<std::vector<RefContributor>> lists(static_cast<size_t>(m));
  for (int32_t i = 0; i < m; ++i) {
    const double c = i / scale;
    // A reduction widens the reach so that skipped source pixels still contribute: 4 to 2 has
    // scale 1/3, and a triangle of support 1 then reaches 3 pixels each way.
    const double r = scale >= 1 ? f.Support : f.Support / scale;
    for (int32_t j = int32_t(std::floor(c - r)); j <= int32_t(std::ceil(c + r)); ++j) {
      // Weights are in 1/256 units. For a reduction the kernel is stretched by 1 / scale and its
      // height divided by the same amount, keeping the sum near 256: for 4 to 2 the triangle gives
      // 85.33 at the centre, rounded to 85, and 56.9 one pixel away, rounded to 57.
      const double w = scale >= 1 ? std::nearbyint(f.Kernel(c - j) * 256)
                                  : std::nearbyint(f.Kernel((c - j) / (1 / scale)) * 256 / (1 / scale));
      if (w == 0) continue;
      // The two edges mirror differently. On the left the edge pixel is not repeated (-1 reads 1),
      // on the right it is (for n = 4, index 4 reads 3 and 5 reads 2). The results depend on this
      // asymmetry, so it must not be evened out.
      int32_t k = j < 0 ? -j : j >= n ? 2 * n - 1 - j : j;
      // One reflection is not enough when the kernel reaches further than the source is wide: with
      // n = 2, index -3 mirrors to 3 and is clamped to 1.
      k = std::clamp(k, 0, n - 1);
      lists[size_t(i)].push_back({k, int32_t(w)});
    }
    // When each weight has rounded to 0, the nearest source pixel takes the full 256. Otherwise
    // the sum would be empty and the pixel black.
    if (lists[size_t(i)].empty()) lists[size_t(i)].push_back({std::clamp(int32_t(std::floor(c + 0.5)), 0, n - 1), 256});
  }
  return lists;
}

// Dividing by the real sum of the weights keeps flat areas at their value although rounded weights
// rarely add up to exactly 256. Negative lobes can cancel the sum to 0, so 256 stands in for it.
// The quotient truncates towards zero before the clamp.
uint8_t RefValue(int64_t sum, int64_t w) {
  if (w == 0) w = 256;
  return uint8_t(std::clamp<int64_t>(sum / w, 0, 255));
}

// channels interleaved, rows of w * channels bytes.
std::vector<uint8_t> RefKernel(const std::vector<uint8_t>& src, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                               int32_t channels, TResampleFilter filter) {
  // The horizontal pass runs first and its result is cut to bytes before the vertical pass reads
  // it. Swapping the passes or keeping wider intermediates would change low bits and break the
  // exact comparisons.
  const auto hl = RefLists(sw, dw, filter), vl = RefLists(sh, dh, filter);
  std::vector<uint8_t> work(size_t(dw) * channels * sh), out(size_t(dw) * channels * dh);
  for (int32_t y = 0; y < sh; ++y)
    for (int32_t i = 0; i < dw; ++i)
      for (int32_t c = 0; c < channels; ++c) {
        int64_t sum = 0, w = 0;
        for (const auto& k : hl[size_t(i)]) {
          sum += int64_t(k.weight) * src[(size_t(y) * sw + k.index) * channels + c];
          w += k.weight;
        }
        work[(size_t(y) * dw + i) * channels + c] = RefValue(sum, w);
      }
  for (int32_t j = 0; j < dh; ++j)
    for (int32_t x = 0; x < dw * channels; ++x) {
      int64_t sum = 0, w = 0;
      for (const auto& k : vl[size_t(j)]) {
        sum += int64_t(k.weight) * work[size_t(k.index) * dw * channels + x];
        w += k.weight;
      }
      out[size_t(j) * dw * channels + x] = RefValue(sum, w);
    }
  return out;
}

// ---- size rules ----------------------------------------------------------------

TEST(ResampleTargetSize, FollowsTheSizeRules) {
  struct Case {
    int32_t tw, th;
    bool ok;
    int32_t w, h;
  };
  // A side of -1 follows from the other by the 4000 x 3000 proportions (300 high gives 4000 * 300
  // / 3000 = 400 wide), 0 keeps the source side and other negative values lose their sign. The two
  // sides are not symmetric: -1 beside height 0 gives a width of 1, while width 0 beside -1 gives
  // the full height of 3000. Where the call must fail, the sizes are not looked at.
  const Case cases[] = {
      {-1, 300, true, 400, 300}, {400, -1, true, 400, 300},  {-1, -1, false, 0, 0},
      {0, 0, true, 4000, 3000},  {-400, 300, true, 400, 300}, {-1, 0, true, 1, 3000},
      {7, -300, true, 7, 300},   {0, -1, true, 4000, 3000},   {-1, 1, true, 1, 1},
  };
  for (const auto& c : cases) {
    int32_t w = 0, h = 0;
    EXPECT_EQ(ResampleTargetSize(4000, 3000, c.tw, c.th, w, h), c.ok) << c.tw << "," << c.th;
    if (c.ok) {
      EXPECT_EQ(std::make_pair(w, h), std::make_pair(c.w, c.h)) << c.tw << "," << c.th;
    }
  }
}

TEST(ResampleTargetSize, ComputesProductsInSixtyFourBits) {
  int32_t w = 0, h = 0;
  ASSERT_TRUE(ResampleTargetSize(60000, 1, -1, 60000, w, h));
  EXPECT_EQ(w, INT32_MAX);  // 60000 x 60000 does not wrap; it saturates and cannot be allocated
  EXPECT_EQ(h, 60000);
  ASSERT_TRUE(ResampleTargetSize(50000, 40000, 45000, -1, w, h));
  EXPECT_EQ(h, 36000);  // 40000 x 45000 overflows 32 bits
}

TEST(ResampleTo, GivesTheComputedSizeAndLeavesTheSourceAlone) {
  TPxBitmap src(40, 30, px24RGB), dst;
  FillRandom(src, 1);
  const auto before = Pixels(src);
  // The width follows from the height: 40 * 3 / 30 = 4.
  ASSERT_TRUE(ResampleTo(src, dst, -1, 3, rfLanczos3));
  EXPECT_EQ(dst.Width(), 4);
  EXPECT_EQ(dst.Height(), 3);
  EXPECT_EQ(dst.PixelFormat(), px24RGB);
  EXPECT_EQ(Pixels(src), before);
  EXPECT_FALSE(ResampleTo(src, dst, -1, -1, rfLanczos3));
  TPxBitmap empty;
  EXPECT_FALSE(ResampleTo(empty, dst, 10, 10, rfLanczos3));
}

// Some kernels blur even at scale 1: the B-spline weighs the centre 2/3 and each neighbour 1/6.
// Equal bytes therefore show that no filter runs when the size stays the same.
TEST(ResampleTo, SameSizeIsAnExactCopyWhateverTheFilter) {
  TPxBitmap src(23, 17, px24RGB);
  FillRandom(src, 2);
  for (int f = 0; f < kResampleFilterCount; ++f) {
    TPxBitmap dst;
    ASSERT_TRUE(ResampleTo(src, dst, 0, 0, TResampleFilter(f)));
    EXPECT_EQ(Pixels(dst), Pixels(src)) << ResampleFilterName(TResampleFilter(f));
  }
}

TEST(Resample, WorksInPlaceAndSkipsTheSameSize) {
  TPxBitmap b(30, 20, px24RGB);
  FillRandom(b, 3);
  // False here means there was nothing to do, so a caller can't take it as an error without
  // comparing the sizes first.
  EXPECT_FALSE(Resample(b, 30, 20, rfLanczos3));
  TPxBitmap expected;
  // The expected picture has to be made first, since the in-place call replaces the pixels and
  // size of b.
  ASSERT_TRUE(ResampleTo(b, expected, 12, 9, rfMitchell));
  ASSERT_TRUE(Resample(b, 12, 9, rfMitchell));
  EXPECT_EQ(b.Width(), 12);
  EXPECT_EQ(Pixels(b), Pixels(expected));
}

TEST(ResampleFilterName, RoundTripsEveryValueName) {
  for (int f = 0; f < kResampleFilterCount; ++f) {
    TResampleFilter back = rfNone;
    ASSERT_TRUE(ResampleFilterFromName(ResampleFilterName(TResampleFilter(f)), back));
    EXPECT_EQ(int(back), f);
  }
  TResampleFilter unused{};
  EXPECT_FALSE(ResampleFilterFromName("rfSomething", unused));
}

// ---- the kernel method -------------------------------------------------------

TEST(KernelMethod, KernelsHaveTheirShapesAndSupports) {
  struct Case {
    TResampleFilter filter;
    double x, value;
  };
  // The two rfNearest rows fix how ties fall. The argument is centre minus index, so for a centre
  // halfway between two pixels the lower one sees 0.5 and counts, while the upper one sees -0.5
  // and does not. With both counted the tie would become an average.
  const Case cases[] = {
      {rfTriangle, 0.25, 0.75},      {rfTriangle, -1, 0},          {rfHermite, 0.5, 0.5},
      {rfHermite, 1, 0},             {rfBell, 0, 0.75},            {rfBell, 1, 0.125},
      {rfBell, 1.5, 0},              {rfBSpline, 0, 2.0 / 3},      {rfBSpline, -1, 1.0 / 6},
      {rfLanczos3, 0, 1},            {rfLanczos3, 0.5, 0.6079271}, {rfLanczos3, 3, 0},
      {rfMitchell, 0, 8.0 / 9},      {rfMitchell, 1, 1.0 / 18},    {rfMitchell, 2, 0},
      {rfNearest, 0.5, 1},           {rfNearest, -0.5, 0},         {rfLinear, -1, 0},
      {rfLinear, -0.25, 0.75},       {rfLinear, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(ResampleFilters(c.filter).Kernel(c.x), c.value, 1e-7) << ResampleFilterName(c.filter) << " " << c.x;
  const double supports[] = {1, 1, 1.5, 2, 3, 2, 1, 1};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(ResampleFilters(kKernelFilters[i]).Support, supports[i]);
  // Methods that are not kernel based have a null Kernel, so the pointer must not be called before
  // the filter is known to be one of the kernel ones.
  EXPECT_EQ(ResampleFilters(rfFastLinear).Kernel, nullptr);
}

TEST(KernelMethod, DivisionTruncatesAndClampsLikeIntegerDivision) {
  // Takes in small divisors, values on both sides of 256 and 4096, and negative sums of weights,
  // for which a negative sum gives a positive quotient: -10 / -5 is 2.
  for (int32_t w : {1, 2, 3, 7, 64, 255, 256, 257, 300, 1000, 4095, 4096, 4097, 9000, -5, -256}) {
    const resample_detail::TDivisor d(w);
    // Far enough for the quotient to pass both ends of the byte range: for w = 3 the sums run from
    // -1068 to 1068, quotients from -356 to 356.
    const int32_t reach = 256 * std::abs(w) + 300;
    std::vector<int32_t> sums;
    for (int32_t s = -reach; s <= reach; ++s) sums.push_back(s);
    for (int32_t s : {INT32_MAX / 2, INT32_MIN / 2}) sums.push_back(s);
    std::vector<uint8_t> row(sums.size());
    // The row version must agree with the single one for each sum, so both are held to the same
    // plain division below.
    d.DivideRow(sums.data(), int32_t(sums.size()), row.data());
    for (size_t i = 0; i < sums.size(); ++i) {
      const auto expected = uint8_t(std::clamp(sums[i] / w, 0, 255));
      ASSERT_EQ(d.Divide(sums[i]), expected) << sums[i] << " / " << w;
      ASSERT_EQ(row[i], expected) << sums[i] << " / " << w;
    }
  }
}

TEST(KernelMethod, TriangleReductionOfFourToTwoMirrorsBothEdges) {
  const auto axis = resample_detail::BuildKernelAxis(4, 2, ResampleFilters(rfTriangle));
  // The reach is 3 pixels each way, but the weights at distance 3 are 0 and are dropped, which
  // leaves 5 taps. The sum is 255, not 256, and is the divisor used further down.
  const std::vector<int16_t> expected = {28, 57, 85, 57, 28};
  ASSERT_EQ(axis.Taps, 5);
  EXPECT_EQ(std::vector<int16_t>(axis.Weights.begin(), axis.Weights.begin() + 5), expected);

  const std::vector<uint8_t> p = {200, 13, 97, 251};
  TPxBitmap src(4, 1, px8g), dst;
  SetRow(src, 0, p);
  ASSERT_TRUE(ResampleTo(src, dst, 2, 1, rfTriangle));
  const auto out = Pixels(dst);
  // Target 0 is centred on pixel 0 and reads indices -2 to 2. Mirroring folds the left half onto
  // pixels 2 and 1, giving 2 * 57 = 114 and 2 * 28 = 56, so the result is 23914 / 255 = 93.
  EXPECT_EQ(out[0], (85 * p[0] + 114 * p[1] + 56 * p[2]) / 255);
  // Target 1 is centred on pixel 3 and reads indices 1 to 5. Index 4 folds onto 3 (85 + 57 = 142)
  // and index 5 onto 2 (57 + 28 = 85).
  EXPECT_EQ(out[1], (28 * p[1] + 85 * p[2] + 142 * p[3]) / 255);
}

TEST(KernelMethod, TriangleEnlargementOfTwoToThreeIsCornerAligned) {
  TPxBitmap src(2, 1, px24RGB), dst;
  SetRow(src, 0, {10, 20, 30, 110, 121, 250});
  ASSERT_TRUE(ResampleTo(src, dst, 3, 1, rfTriangle));
  // The outer pixels are exact copies and the middle one weighs both sources 128 each: (20 + 121)
  // / 2 is 70.5, cut to 70.
  EXPECT_EQ(Pixels(dst), (std::vector<uint8_t>{10, 20, 30, 60, 70, 140, 110, 121, 250}));
}

TEST(KernelMethod, Lanczos3OverAHardEdgeIsClampedNotWrapped) {
  // One enlargement and one reduction, since the weights are formed differently for each.
  for (const auto& [sw, dw] : {std::pair{12, 41}, std::pair{40, 13}}) {
    TPxBitmap src(sw, 3, px24RGB), dst;
    for (int32_t y = 0; y < 3; ++y) {
      std::vector<uint8_t> row(size_t(sw) * 3, 0);
      std::fill(row.begin() + sw / 2 * 3, row.end(), 255);
      SetRow(src, y, row);
    }
    ASSERT_TRUE(ResampleTo(src, dst, dw, 3, rfLanczos3));
    const auto out = Pixels(dst);
    bool clampedHigh = false;
    for (int32_t x = 0; x < dw; ++x) {
      // Reads the first channel of the middle row, which starts dw pixels into the output.
      const uint8_t v = out[size_t(dw + x) * 3];
      // Columns within two of the edge are left out because the transition itself lies there.
      // Elsewhere a wrapped value would stand out: an undershoot of -5 would read 251 among the
      // black pixels, an overshoot of 260 would read 4 among the white ones.
      if (x < dw / 2 - 2) {
        EXPECT_LT(v, 64) << "left of the edge, column " << x;
      }
      if (x > dw / 2 + 2) {
        EXPECT_GT(v, 191) << "right of the edge, column " << x;
      }
      clampedHigh |= v == 255 && x > dw / 2;
    }
    EXPECT_TRUE(clampedHigh);
  }
}

TEST(KernelMethod, MatchesTheReferenceForEveryKernel) {
  // The last two are wide enough for the vector code's full spans on both axes, with odd and
  // even numbers of weights.
  const std::pair<int32_t, int32_t> sizes[] = {{37, 11}, {11, 37}, {64, 63}, {5, 2},   {2, 9},
                                               {300, 7}, {1, 5},   {203, 67}, {40, 131}};
  uint32_t seed = 10;
  for (TResampleFilter filter : kKernelFilters)
    for (const auto& [sw, dw] : sizes) {
      // Deriving the heights from the widths mixes directions: 37 to 11 across goes with 14 to 19
      // down. The pair 1 to 5 also brings in the single-pixel scale rule on both axes, as its
      // height goes from 8 to 1.
      const int32_t sh = dw + 3, dh = sw / 2 + 1;
      for (TPxPixelFormat format : {px24RGB, px8g}) {
        const int32_t channels = format == px24RGB ? 3 : 1;
        TPxBitmap src(sw, sh, format), dst;
        FillRandom(src, ++seed);
        ASSERT_TRUE(ResampleTo(src, dst, dw, dh, filter));
        ASSERT_EQ(Pixels(dst), RefKernel(Pixels(src), sw, sh, dw, dh, channels, filter))
            << ResampleFilterName(filter) << " " << sw << "x" << sh << " -> " << dw << "x" << dh;
      }
    }
}

TEST(KernelMethod, OneBitSourceGivesGreyLevelsOfTheSameMethod) {
  TPxBitmap src(45, 21, px1g), dst;
  FillRandom(src, 77);
  std::vector<uint8_t> grey;
  for (int32_t y = 0; y < 21; ++y) {
    const uint8_t* row = src.GetScanline(y);
    // The leftmost pixel is the highest bit of a byte, and a set bit is white. The unpacked levels
    // then go through the reference as one channel.
    for (int32_t x = 0; x < 45; ++x) grey.push_back((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0);
  }
  ASSERT_TRUE(ResampleTo(src, dst, 17, 30, rfMitchell));
  ASSERT_EQ(dst.PixelFormat(), px24RGB);
  const auto expected = RefKernel(grey, 45, 21, 17, 30, 1, rfMitchell);
  const auto out = Pixels(dst);
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(out[3 * i], expected[i]) << i;
    ASSERT_EQ(out[3 * i + 1], expected[i]);
    ASSERT_EQ(out[3 * i + 2], expected[i]);
  }
}

TEST(KernelMethod, TinyScalesTakeTheNearestPixelInsteadOfBlack) {
  // 1025 -> 2 pixels is a scale of 1/1024: every triangle weight rounds to 0.
  TPxBitmap src(1025, 1, px24RGB), dst;
  std::vector<uint8_t> row(1025 * 3, 0);
  // Only the two end pixels carry colour. Any target pixel that lost its source would show as
  // black, and the distinct channel values reveal a mixed-up order.
  for (int c = 0; c < 3; ++c) {
    row[size_t(c)] = uint8_t(40 + c);
    row[1024 * 3 + size_t(c)] = uint8_t(200 + c);
  }
  SetRow(src, 0, row);
  for (TResampleFilter filter : {rfTriangle, rfBSpline, rfLanczos3}) {
    ASSERT_TRUE(ResampleTo(src, dst, 2, 1, filter));
    EXPECT_EQ(Pixels(dst), (std::vector<uint8_t>{40, 41, 42, 200, 201, 202})) << ResampleFilterName(filter);
  }
  // The same along the vertical axis, on a grey raster.
  TPxBitmap column(1, 1025, px8g), out;
  for (int32_t y = 0; y < 1025; ++y) SetRow(column, y, {uint8_t(y == 1024 ? 222 : 9)});
  ASSERT_TRUE(ResampleTo(column, out, 1, 2, rfTriangle));
  EXPECT_EQ(Pixels(out), (std::vector<uint8_t>{9, 222}));
}

TEST(KernelMethod, ProgressRisesOnceAndEndsJustBelowAHundred) {
  TPxBitmap src(50, 40, px24RGB), dst(20, 30, px24RGB);
  FillRandom(src, 5);
  std::vector<int32_t> seen;
  ResampleBitmap(src, dst, rfLanczos3, [&](int32_t p) { seen.push_back(p); });
  ASSERT_FALSE(seen.empty());
  // Work is counted as 40 source rows plus 30 target rows plus a half. The first report comes at
  // step 41, once the horizontal pass and one target row are done: 4100 / 70.5 is 58.
  EXPECT_EQ(seen.front(), int32_t(41 * 100 / 70.5));
  // Step 70 gives 7000 / 70.5 = 99.3. The extra half keeps the method itself from reporting 100.
  EXPECT_EQ(seen.back(), 99);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // Sorted and without equal neighbours together mean strictly rising values.
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// ---- threads, storage and the mends ----------------------------------------

TEST(RowBands, ManyThreadsGiveTheBytesOfOneThread) {
  const TResampleFilter filters[] = {rfLanczos3, rfMitchell, rfFastLinear, rfTriangle, rfBicubic, rfBilinear};
  // Reductions, an enlargement, and one axis growing while the other shrinks.
  const std::pair<int32_t, int32_t> targets[] = {{97, 150}, {500, 410}, {33, 7}, {420, 90}, {150, 300}};
  TPxBitmap src(301, 203, px24RGB), bits(301, 203, px1g), deep(301, 203, px48RGB);
  FillRandom(src, 9);
  FillRandom(bits, 19);
  FillRandom(deep, 29);
  for (TResampleFilter filter : filters)
    for (const auto& [w, h] : targets)
      for (TPxBitmap* source : {&src, &bits, &deep}) {
        // A 48-bit source is used only with the two filters that handle 16-bit channels directly.
        if (source == &deep && filter != rfBicubic && filter != rfBilinear) continue;  // 16 bits: the area walk
        TPxBitmap one, many;
        std::vector<int32_t> progressOne, progressMany;
        {
          // Each limit lives in its own block so that it has ended before the next begins.
          ThreadLimit limit(1);
          ASSERT_TRUE(ResampleTo(*source, one, w, h, filter, [&](int32_t p) { progressOne.push_back(p); }));
        }
        {
          ThreadLimit limit(7);
          ASSERT_TRUE(ResampleTo(*source, many, w, h, filter, [&](int32_t p) { progressMany.push_back(p); }));
        }
        ASSERT_EQ(Pixels(one), Pixels(many)) << ResampleFilterName(filter) << " " << w << "x" << h;
        // Even the sequence of progress values must not depend on the thread count. The callbacks
        // append to plain vectors without a lock, so they must not be called from two threads at
        // once.
        EXPECT_EQ(progressOne, progressMany);
      }
}

TEST(RowBands, FileBackedRastersGiveTheBytesOfMemoryOnes) {
  TPxBitmap src(120, 90, px24RGB);
  FillRandom(src, 21);
  TPxBitmap fileSrc;
  // Set before Assign, because the threshold takes effect when the pixels get their storage. The
  // check below makes sure the test really runs on a file.
  fileSrc.SetMinFileSize(1);
  fileSrc.Assign(src);
  ASSERT_EQ(fileSrc.Location(), pxFile);
  for (TResampleFilter filter : {rfLanczos3, rfFastLinear, rfBicubic, rfNone, rfProjectBW}) {
    TPxBitmap inMemory, inFile;
    inFile.SetMinFileSize(1);
    ASSERT_TRUE(ResampleTo(src, inMemory, 47, 61, filter));
    ASSERT_TRUE(ResampleTo(fileSrc, inFile, 47, 61, filter));
    // The target's own threshold has to survive the call that sizes it, or the comparison would be
    // between two rasters in memory.
    EXPECT_EQ(inFile.Location(), pxFile);
    EXPECT_EQ(Pixels(inFile), Pixels(inMemory)) << ResampleFilterName(filter);
  }
}

TEST(ResampleBitmap, OnePixelSourceFillsTheTargetWithItsPixel) {
  for (int f = 1; f < kResampleFilterCount; ++f) {
    const auto filter = TResampleFilter(f);
    const bool projection = filter == rfProjectBW || filter == rfProjectWB;
    TPxBitmap rgb(1, 1, px24RGB), grey(1, 1, px8g), dst;
    // Projection results hold one bit per pixel, so those filters get a nearly white pixel whose
    // outcome is clear. The others get three different channel values, which would expose swapped
    // channels.
    SetRow(rgb, 0, projection ? std::vector<uint8_t>{250, 251, 252} : std::vector<uint8_t>{12, 150, 240});
    ASSERT_TRUE(ResampleTo(rgb, dst, 5, 4, filter));
    const auto out = Pixels(dst);
    if (projection) {
      ASSERT_EQ(dst.PixelFormat(), px1g);
      // The five pixels of a row are the top five bits of its single byte; the mask leaves out the
      // padding.
      for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(out[size_t(y)] & 0xF8, 0xF8) << ResampleFilterName(filter);
    } else {
      for (size_t i = 0; i < out.size(); i += 3)
        ASSERT_EQ((std::vector<uint8_t>(out.begin() + long(i), out.begin() + long(i) + 3)),
                  (std::vector<uint8_t>{12, 150, 240}))
            << ResampleFilterName(filter);
    }
    SetRow(grey, 0, {77});
    ASSERT_TRUE(ResampleTo(grey, dst, 3, 6, filter));
    EXPECT_EQ(Pixels(dst), std::vector<uint8_t>(18, 77)) << ResampleFilterName(filter);
  }
}

TEST(ResampleBitmap, OnePixelOneBitSourceFillsTheTarget) {
  TPxBitmap bit(1, 1, px1g), dst;
  SetRow(bit, 0, {0x80});
  for (TResampleFilter filter : {rfLanczos3, rfFastLinear, rfBicubic}) {
    ASSERT_TRUE(ResampleTo(bit, dst, 4, 3, filter));
    // One-bit sources come out as 24-bit pixels with these filters: 4 * 3 pixels of 3 bytes are
    // 36.
    EXPECT_EQ(Pixels(dst), std::vector<uint8_t>(36, 255)) << ResampleFilterName(filter);
  }
}

// ---- formats and the alpha plane -----------------------------------------------

TEST(ResampleBitmap, KeepsGreyGreyAndMakesOneBitGreyLevels) {
  TPxBitmap grey(20, 20, px8g), bits(20, 20, px1g);
  FillRandom(grey, 31);
  FillRandom(bits, 32);
  for (int f = 0; f < kResampleFilterCount; ++f) {
    const auto filter = TResampleFilter(f);
    const bool projection = filter == rfProjectBW || filter == rfProjectWB;
    TPxBitmap a, b;
    ASSERT_TRUE(ResampleTo(grey, a, 7, 9, filter));
    EXPECT_EQ(a.PixelFormat(), px8g) << ResampleFilterName(filter);
    ASSERT_TRUE(ResampleTo(bits, b, 7, 9, filter));
    // Copying pixels or projecting them creates no intermediate levels, so one bit is enough
    // there. The averaging filters need room for greys.
    EXPECT_EQ(b.PixelFormat(), filter == rfNone || projection ? px1g : px24RGB) << ResampleFilterName(filter);
  }
  // The projection filters fall to the fast linear method on grey rasters.
  TPxBitmap viaProjection, viaFastLinear;
  ASSERT_TRUE(ResampleTo(grey, viaProjection, 7, 9, rfProjectBW));
  ASSERT_TRUE(ResampleTo(grey, viaFastLinear, 7, 9, rfFastLinear));
  EXPECT_EQ(Pixels(viaProjection), Pixels(viaFastLinear));
}

TEST(ResampleBitmap, ResizesTheAlphaPlaneWithTheSameFilter) {
  TPxBitmap src(30, 24, px24RGB);
  FillRandom(src, 41);
  TPxBitmap* alpha = src.AlphaChannel();
  FillRandom(*alpha, 42);
  // The flag is cleared by hand because the plane is filled through its scanlines. The target
  // plane must then report the same state.
  alpha->SetFull(false);
  for (TResampleFilter filter : {rfLanczos3, rfFastLinear, rfBicubic, rfNone}) {
    TPxBitmap dst, expected(11, 40, px8g);
    ASSERT_TRUE(ResampleTo(src, dst, 11, 40, filter));
    ASSERT_TRUE(dst.HasAlphaChannel());
    TPxBitmap* plane = dst.AlphaChannel();
    EXPECT_EQ(plane->Width(), 11);
    EXPECT_EQ(plane->Height(), 40);
    EXPECT_FALSE(plane->Full());
    // Alpha planes take the grey kernel method, or the nearest stretch for rfNone.
    if (filter == rfNone) PxBmpStretchEx(*alpha, expected);
    else ResampleGray8(*alpha, expected, filter);
    EXPECT_EQ(Pixels(*plane), Pixels(expected)) << ResampleFilterName(filter);
  }
  TPxBitmap plain(8, 8, px24RGB), dst;
  ASSERT_TRUE(ResampleTo(plain, dst, 4, 4, rfLanczos3));
  EXPECT_FALSE(dst.HasAlphaChannel());
}

TEST(ResampleBitmap, OtherColourFormatsGoThroughTwentyFourBits) {
  for (TPxPixelFormat format : {px8p, px32RGB, pxCMYK, px48RGB, px16g}) {
    TPxBitmap src(26, 19, format);
    if (format == px8p) {
      // Random indices take any byte value, so the palette needs the full 256 entries for each to
      // have a colour.
      ASSERT_TRUE(src.AllocatePalette(256));
      const auto colours = RandomBytes(768, 50);
      for (int32_t i = 0; i < 256; ++i)
        src.SetPaletteEntry(i, {colours[size_t(3 * i)], colours[size_t(3 * i + 1)], colours[size_t(3 * i + 2)]});
    }
    FillRandom(src, 51);
    TPxBitmap as24(26, 19, px24RGB);
    CopyAndConvertFormat(as24, src);
    for (TResampleFilter filter : {rfLanczos3, rfFastLinear, rfProjectWB, rfNone, rfBicubic}) {
      TPxBitmap dst, expected;
      ASSERT_TRUE(ResampleTo(src, dst, 9, 31, filter));
      const bool deep = format == px48RGB || format == px16g;
      // These combinations work in the source's own format, so the 24-bit route is no yardstick
      // for them and only the format is checked.
      if (filter == rfNone || (deep && filter == rfBicubic)) {
        EXPECT_EQ(dst.PixelFormat(), format) << PxPixelFormatName(format) << " " << ResampleFilterName(filter);
        continue;
      }
      // Bicubic has no area walk for these formats and falls back to the triangle kernel.
      ASSERT_TRUE(ResampleTo(as24, expected, 9, 31, filter == rfBicubic ? rfTriangle : filter));
      EXPECT_EQ(dst.PixelFormat(), expected.PixelFormat());
      EXPECT_EQ(Pixels(dst), Pixels(expected)) << PxPixelFormatName(format) << " " << ResampleFilterName(filter);
    }
  }
}

// ---- the processing object ---------------------------------------------------

TEST(ImageProcResample, RunsInsideTheOperationFrame) {
  TPxBitmap bitmap(40, 30, px24RGB), target;
  FillRandom(bitmap, 61);
  TImageProc proc(&bitmap);
  std::vector<int32_t> progress;
  int finished = 0;
  proc.OnProgress = [&](void* sender, int32_t p) {
    EXPECT_EQ(sender, &proc);
    progress.push_back(p);
  };
  proc.OnFinishWork = [&](void*) { ++finished; };
  ASSERT_TRUE(ResampleTo(proc, target, -1, 15, rfLanczos3));
  EXPECT_EQ(target.Width(), 20);
  EXPECT_EQ(bitmap.Width(), 40);
  ASSERT_FALSE(progress.empty());
  // Inside the operation frame progress does reach 100, although the kernel method alone stops at
  // 99, and the finish event fires once.
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(finished, 1);

  TPxBitmap expected;
  // Computed while the bitmap still has its old pixels; the next call overwrites them through the
  // processing object.
  ASSERT_TRUE(ResampleTo(bitmap, expected, 13, 17, rfBicubic));
  ASSERT_TRUE(Resample(proc, 13, 17, rfBicubic));
  EXPECT_EQ(Pixels(bitmap), Pixels(expected));
  EXPECT_FALSE(Resample(proc, 13, 17, rfBicubic));
}

}  // namespace

// ---- palette sources ---------------------------------------------------------------

namespace {

// A palette raster of random indices over a palette of `colours` entries (indices past it
// stand for black), index `transparent` spread over it too.
void RandomPalettePicture(TPxBitmap& b, int32_t w, int32_t h, int32_t colours, uint32_t seed) {
  // A failed ASSERT leaves only this helper and not the calling test, which would carry on with
  // the raster as it is.
  ASSERT_TRUE(b.Allocate(w, h, px8p));
  FillRandom(b, seed);
  EXPECT_TRUE(b.AllocatePalette(colours));
  std::mt19937 rng(seed);
  // Braces make the three random draws run from left to right, so the palette is the same with
  // each compiler. Arguments in parentheses would have no fixed order.
  for (int32_t i = 0; i < colours; ++i) b.SetPaletteEntry(i, TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
}

// The same picture in true colour with the alpha plane its transparent index stands for.
void TrueColourCopy(TPxBitmap& source, int32_t transparent, TPxBitmap& copy) {
  // The index has to become alpha before the conversion, since true-colour pixels no longer tell
  // which index they came from. With transparent = -1 the alpha plane that came along with Assign
  // is used as it is.
  copy.Assign(source);
  TransparentIndexToAlpha(copy, transparent);
  ConvertPixelFormat(copy, px24RGB);
}

}  // namespace

// A palette source resampled through its palette (the indices looked up as the kernel reads
// them) gives the bytes of its true-colour copy resampled, colour and alpha, whether its
// transparency is an alpha plane or one of its indices; other filters go by the copy.
TEST(PaletteSource, ResamplesAsItsTrueColourCopy) {
  // A reduction, an enlargement and a case where only the height changes.
  const struct {
    int32_t w, h, dw, dh;
  } sizes[] = {{61, 47, 23, 17}, {19, 13, 50, 31}, {40, 30, 40, 11}};
  const TResampleFilter filters[] = {rfLanczos3, rfLinear, rfTriangle, rfMitchell, rfFastLinear};
  for (const auto& s : sizes)
    for (const TResampleFilter filter : filters)
      for (const bool keyed : {false, true}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " to " + std::to_string(s.dw) + "x" +
                     std::to_string(s.dh) + " " + ResampleFilterName(filter) + (keyed ? " keyed" : " alpha plane"));
        TPxBitmap source, copy, expected, got;
        RandomPalettePicture(source, s.w, s.h, 200, uint32_t(s.w * 31 + int(filter)));
        const int32_t transparent = 7;
        if (!keyed) TransparentIndexToAlpha(source, transparent);
        TrueColourCopy(source, keyed ? transparent : -1, copy);
        ASSERT_TRUE(ResampleTo(copy, expected, s.dw, s.dh, filter));
        // Transparency is handed over once only: as an index for a keyed source, or as the plane
        // already made above together with -1.
        ASSERT_TRUE(ResampleToWithTransparentIndex(source, got, s.dw, s.dh, filter, keyed ? transparent : -1));
        ASSERT_EQ(got.PixelFormat(), px24RGB);
        EXPECT_EQ(Pixels(got), Pixels(expected));
        ASSERT_TRUE(got.HasAlphaChannel());
        EXPECT_EQ(Pixels(*got.AlphaChannel()), Pixels(*expected.AlphaChannel()));
        EXPECT_FALSE(got.AlphaChannel()->Full());
      }
}

// Without a transparent index (or with one out of range) the source is resampled as it is,
// opaque; the transparent index gives an alpha plane of 0 and 255 only.
TEST(PaletteSource, TransparentIndexToAlphaMarksOnlyThatIndex) {
  TPxBitmap source(4, 1, px8p);
  source.AllocatePalette(3);
  // Index 9 lies past the three palette entries. It still counts as opaque, as only an exact match
  // with the transparent index gives 0.
  SetRow(source, 0, {0, 2, 9, 2});
  TPxBitmap keyed(source);
  TransparentIndexToAlpha(keyed, 2);
  ASSERT_TRUE(keyed.HasAlphaChannel());
  EXPECT_EQ(Pixels(*keyed.AlphaChannel()), (std::vector<uint8_t>{255, 0, 255, 0}));
  // The nearest values outside the byte range on either side, neither of which a pixel can hold.
  for (const int32_t none : {-1, 256}) {
    TPxBitmap plain(source), got;
    TransparentIndexToAlpha(plain, none);
    EXPECT_FALSE(plain.HasAlphaChannel());
    ASSERT_TRUE(ResampleToWithTransparentIndex(plain, got, 2, 1, rfLanczos3, none));
    EXPECT_FALSE(got.HasAlphaChannel());
  }
}

// A true-colour source read through a table of its bytes as the kernel reads it gives the
// bytes of a copy mapped through that table and resampled, colour and alpha, also at its own
// size; the source stays as it was. Other sources and filters are left to the caller.
TEST(TableSource, ResamplesAsItsMappedCopy) {
  std::vector<uint8_t> table(256);
  // The curve is strongly bent (64 maps to 137), so looking values up after the resampling instead
  // of before it would give different bytes.
  for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(std::lround(255 * std::pow(i / 255.0, 0.45)));
  const struct {
    // The last case keeps the size, where a plain copy would be wrong because the table must still
    // be applied.
    int32_t w, h, dw, dh;
  } sizes[] = {{61, 47, 23, 17}, {19, 13, 50, 31}, {40, 30, 40, 30}};
  for (const auto& s : sizes)
    for (const TResampleFilter filter : {rfLanczos3, rfLinear, rfMitchell}) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " to " + std::to_string(s.dw) + "x" +
                   std::to_string(s.dh) + " " + ResampleFilterName(filter));
      TPxBitmap source(s.w, s.h, px24RGB);
      FillRandom(source, uint32_t(s.w + int(filter)));
      FillRandom(*source.AlphaChannel(), uint32_t(s.h));
      const std::vector<uint8_t> before = Pixels(source);
      TPxBitmap mapped(source), expected, got;
      // Only the colour bytes are mapped. The alpha plane copied from the source stays as it is,
      // so the alpha comparison below fails if the table touches it.
      for (int32_t y = 0; y < s.h; ++y)
        for (size_t i = 0; i < size_t(s.w) * 3; ++i) mapped.GetScanline(y)[i] = table[mapped.GetScanline(y)[i]];
      ASSERT_TRUE(ResampleTo(mapped, expected, s.dw, s.dh, filter));
      ASSERT_TRUE(ResampleToThroughTable(source, got, s.dw, s.dh, filter, table));
      EXPECT_EQ(Pixels(source), before);
      ASSERT_EQ(got.PixelFormat(), px24RGB);
      EXPECT_EQ(Pixels(got), Pixels(expected));
      ASSERT_TRUE(got.HasAlphaChannel());
      EXPECT_EQ(Pixels(*got.AlphaChannel()), Pixels(*expected.AlphaChannel()));
    }
  TPxBitmap grey(8, 8, px8g), wide(8, 8, px24RGB), got;
  // Refused in turn: a grey source, a filter without a kernel, and a table with fewer than 256
  // entries, which some byte values would overrun.
  EXPECT_FALSE(ResampleToThroughTable(grey, got, 4, 4, rfLanczos3, table));
  EXPECT_FALSE(ResampleToThroughTable(wide, got, 4, 4, rfFastLinear, table));
  EXPECT_FALSE(ResampleToThroughTable(wide, got, 4, 4, rfLanczos3, std::span(table).first(255)));
}
