// Automatic enhancement: the size of the analysed copy, uniform channels,
// stretched tones, and pictures too narrow or too tall for the plain reduction.
#include "raster/colour/PxAutoEnhance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "raster/convert/PxConvert.h"

using namespace raster;

namespace {

constexpr int32_t kSize = 60, kSlope = 20, kCut = 25, kNeighbours = 2;

bool Enhance(TPxBitmap& b, std::vector<int32_t>* progress = nullptr) {
  TImageProc proc(&b);
  if (progress) proc.OnProgress = [progress](void*, int32_t p) { progress->push_back(p); };
  return AutoImageEnhance1(proc, kSize, kSlope, kCut, kNeighbours);
}

// Red runs over a narrow band, green and blue are constant.
void LowContrastRed(TPxBitmap& b, int32_t width, int32_t height) {
  ASSERT_TRUE(b.Allocate(width, height, px24RGB));
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      SetPixelRGB24(b, x, y, TRGB{200, 50, uint8_t(100 + 40 * (int64_t(x) + y) / (width + height))});
}

TEST(PxAutoEnhance, ReductionKeepsTheAnalysedCopySmall) {
  struct TCase {
    int32_t width, height, expected;
  } cases[] = {
      {4000, 3000, 66},  // 60 x 45 pixels
      {40, 30, 1},       // narrower than the sample size: the picture itself
      {60, 240, 1},      // 14,400 pixels exactly
      {60, 241, 2},
      {50, 20000, 9},    // 5 x 2222 instead of 1,000,000 pixels
      {1, 1000000, 70},  // one column: 1 x 14285
  };
  for (const TCase& c : cases) {
    const int32_t f = PxEnhanceReduction(c.width, c.height, kSize);
    EXPECT_EQ(f, c.expected) << c.width << " x " << c.height;
    EXPECT_LE(int64_t(std::max(1, c.width / f)) * std::max(1, c.height / f), kPxEnhanceMaxPixels);
  }
  EXPECT_EQ(PxEnhanceReduction(100, 100, 0), 1);  // no sample size: no division by zero
}

TEST(PxAutoEnhance, UniformChannelsStayAsTheyAre) {
  for (TRGB colour : {TRGB{255, 255, 255}, TRGB{128, 128, 128}, TRGB{0, 0, 0}}) {
    TPxBitmap b(30, 20, px24RGB);
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 30; ++x) SetPixelRGB24(b, x, y, colour);
    ASSERT_TRUE(Enhance(b));
    EXPECT_EQ(GetPixelRGB24(b, 7, 11), colour);
  }
}

TEST(PxAutoEnhance, NarrowToneRangeIsSpreadAndFlatChannelsKept) {
  TPxBitmap b;
  LowContrastRed(b, 40, 30);
  std::vector<int32_t> progress;
  ASSERT_TRUE(Enhance(b, &progress));
  uint8_t lo = 255, hi = 0;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const TRGB p = GetPixelRGB24(b, x, y);
      lo = std::min(lo, p.r), hi = std::max(hi, p.r);
      ASSERT_EQ(p.b, 200);
      ASSERT_EQ(p.g, 50);
    }
  EXPECT_LT(lo, 60);
  EXPECT_GT(hi, 200);
  // Darker source pixels stay darker.
  EXPECT_LT(GetPixelRGB24(b, 0, 0).r, GetPixelRGB24(b, 39, 29).r);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 100);
}

TEST(PxAutoEnhance, TallNarrowPictureIsAnalysedReducedAndFinishes) {
  TPxBitmap b;
  LowContrastRed(b, 20, 4000);
  ASSERT_TRUE(Enhance(b));
  EXPECT_LT(GetPixelRGB24(b, 0, 0).r, GetPixelRGB24(b, 19, 3999).r);
  EXPECT_EQ(GetPixelRGB24(b, 10, 3000).g, 50);
}

TEST(PxAutoEnhance, GreyPictureIsConvertedToColourFirst) {
  TPxBitmap b(16, 16, px8g);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) SetPixelByte(b, x, y, uint8_t(120 + x));
  ASSERT_TRUE(Enhance(b));
  EXPECT_EQ(b.PixelFormat(), px24RGB);
  EXPECT_LT(GetPixelRGB24(b, 0, 5).r, 120);
  EXPECT_GT(GetPixelRGB24(b, 15, 5).r, 135);
}

}  // namespace
