#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "raster/resample/PxResample.h"

using namespace raster;

namespace {

void SetRow(TPxBitmap& b, int32_t y, const std::vector<uint8_t>& bytes) {
  std::memcpy(b.GetScanline(y), bytes.data(), bytes.size());
  b.ReleaseScanline();
}

std::vector<uint8_t> Row(TPxBitmap& b, int32_t y) {
  const size_t bytes = size_t((int64_t(b.Width()) * b.BitCount() + 7) / 8);
  const uint8_t* row = b.GetScanline(y);
  std::vector<uint8_t> v(row, row + bytes);
  b.ReleaseScanline();
  return v;
}

// A grey row as 24-bit pixels.
std::vector<uint8_t> Rgb(const std::vector<uint8_t>& grey) {
  std::vector<uint8_t> v;
  for (uint8_t g : grey) v.insert(v.end(), {g, g, g});
  return v;
}

// ---- fast linear -------------------------------------------------------------

TEST(FastLinear, ReductionWindowsShareTheirBoundaryPixel) {
  TPxBitmap src(8, 1, px24RGB), dst(2, 1, px24RGB);
  SetRow(src, 0, Rgb({10, 20, 30, 40, 56, 60, 70, 80}));
  ResampleFastLinear(src, dst);
  EXPECT_EQ(Row(dst, 0), Rgb({(10 + 20 + 30 + 40 + 56) / 5, 56}));
}

TEST(FastLinear, SameWidthAveragesEachColumnWithItsRightNeighbour) {
  TPxBitmap src(4, 2, px8g), dst(4, 5, px8g);
  SetRow(src, 0, {10, 21, 100, 7});
  SetRow(src, 1, {0, 0, 0, 0});
  ResampleFastLinearGray8(src, dst);
  EXPECT_EQ(Row(dst, 0), (std::vector<uint8_t>{15, 60, 53, 7}));
}

TEST(FastLinear, EnlargementInterpolatesWithFractionsRoundedDown) {
  TPxBitmap src(2, 1, px8g), dst(4, 1, px8g);
  SetRow(src, 0, {200, 51});
  ResampleFastLinearGray8(src, dst);
  // Positions 0, 0.5, 1, 1.5: the half step down from 200 to 51 is -74.5, floored to -75.
  EXPECT_EQ(Row(dst, 0), (std::vector<uint8_t>{200, 125, 51, 51}));
}

TEST(FastLinear, ReportsProgressAfterEveryRowOfBothPasses) {
  TPxBitmap src(10, 8, px24RGB), dst(5, 3, px24RGB);
  std::vector<int32_t> seen;
  ResampleFastLinear(src, dst, [&](int32_t p) { seen.push_back(p); });
  ASSERT_EQ(seen.size(), 11u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), int32_t(100 / 11.5 * 10));
}

TEST(FastLinear, OneBitEnlargementInterpolatesGreyLevels) {
  TPxBitmap src(2, 1, px1g), dst(4, 1, px24RGB);
  SetRow(src, 0, {0x80});
  ResampleFastLinear1Bit(src, dst);
  EXPECT_EQ(Row(dst, 0), Rgb({255, 127, 0, 0}));
}

TEST(FastLinear, OneBitReductionAveragesOverlappingAreas) {
  TPxBitmap src(4, 4, px1g), dst(2, 2, px24RGB);
  for (int32_t y = 0; y < 4; ++y) SetRow(src, y, {uint8_t(y % 2 == 0 ? 0xA0 : 0x50)});  // (x + y) even is set
  ResampleFastLinear1Bit(src, dst);
  // Target (0, 0) reads rows and columns 0..1; (1, 1) reads 1..3 of each: 5 of 9 set.
  EXPECT_EQ(Row(dst, 0)[0], 255 * 2 / 4);
  EXPECT_EQ(Row(dst, 1)[3], 255 * 5 / 9);
}

// ---- projection --------------------------------------------------------------

// 16 x 16 of `ground` with a line of `line` in column 5 and in row 9.
void DrawLines(TPxBitmap& b, uint8_t ground, uint8_t line) {
  ASSERT_TRUE(b.Allocate(16, 16, px24RGB));
  for (int32_t y = 0; y < 16; ++y) {
    std::vector<uint8_t> row(16, y == 9 ? line : ground);
    row[5] = line;
    SetRow(b, y, Rgb(row));
  }
}

TEST(Projection, ThinLinesOfTheKeptColourSurviveAFourfoldReduction) {
  struct Case {
    uint8_t ground, line;
    int32_t mode;
    uint8_t lineRow, otherRow;  // the four pixels of a target row, high nibble
  };
  const Case cases[] = {
      {255, 0, 0, 0x00, 0xD0},    // black lines on white, kept by mode 0
      {0, 255, 1, 0xF0, 0x20},    // white lines on black, kept by mode 1
      {255, 128, 0, 0xF0, 0xF0},  // mid grey is not black
      {0, 128, 1, 0x00, 0x00},    // nor white
  };
  for (const auto& c : cases) {
    TPxBitmap src;
    DrawLines(src, c.ground, c.line);
    TPxBitmap dst(4, 4, px24RGB);
    ResampleProjection(src, dst, c.mode);
    ASSERT_EQ(dst.PixelFormat(), px1g);
    for (int32_t y = 0; y < 4; ++y)
      EXPECT_EQ(Row(dst, y)[0] & 0xF0, y == 3 ? c.lineRow : c.otherRow) << int(c.line) << " row " << y;
  }
}

TEST(Projection, OneBitSourcesKeepTheirBlackOrWhitePixels) {
  TPxBitmap src(8, 2, px1g), dst(2, 1, px1g);
  SetRow(src, 0, {0xFF});
  SetRow(src, 1, {0xEF});  // one black pixel at x = 3
  ResampleProjection1Bit(src, dst, 0);
  // Column 1 reads source columns 0..4 and row 0 reads source row 0 only: all white.
  EXPECT_EQ(Row(dst, 0)[0] & 0xC0, 0xC0);
  TPxBitmap tall(8, 1, px1g);
  ResampleProjection1Bit(src, tall, 0);
  EXPECT_EQ(Row(tall, 0)[0], 0xFF);  // same size rows: row 0 is source row 0
}

// ---- area walk ---------------------------------------------------------------

TEST(AreaWalk, HalvingBothAxesIsTheMeanRoundedHalfToEven) {
  const std::pair<std::vector<uint8_t>, uint8_t> cases[] = {
      {{1, 2, 3, 4}, 2}, {{2, 3, 4, 5}, 4}, {{1, 2, 3, 6}, 3}, {{255, 255, 255, 254}, 255}};
  for (const auto& [p, mean] : cases) {
    for (int32_t mode : {0, 1}) {
      TPxBitmap src(2, 2, px8g), dst(1, 1, px8g);
      SetRow(src, 0, {p[0], p[1]});
      SetRow(src, 1, {p[2], p[3]});
      ResampleBilinearBicubic24(src, dst, mode);
      EXPECT_EQ(Row(dst, 0)[0], mean) << int(p[3]);
    }
  }
}

TEST(AreaWalk, SixteenBitChannelsHaveTheSameRules) {
  TPxBitmap src(2, 2, px16g), dst(1, 1, px16g);
  const uint16_t p[4] = {1000, 2001, 3000, 4000};  // mean 2500.25
  for (int32_t y = 0; y < 2; ++y) std::memcpy(src.GetScanline(y), p + 2 * y, 4);
  ResampleBilinearBicubic48(src, dst, 0);
  uint16_t v = 0;
  std::memcpy(&v, dst.GetScanline(0), 2);
  EXPECT_EQ(v, 2500);
}

TEST(AreaWalk, BilinearAlongXOnlyOfTwoToFour) {
  TPxBitmap src(2, 1, px24RGB), dst(4, 1, px24RGB);
  SetRow(src, 0, Rgb({10, 41}));
  ResampleBilinearBicubic24(src, dst, 0);
  EXPECT_EQ(Row(dst, 0), Rgb({26, 41, 41, 41}));  // (10 + 41) / 2 = 25.5, half to even
}

TEST(AreaWalk, ResultsStayInsideTheChannelRange) {
  const std::vector<uint8_t> grey = {0, 0, 255, 255, 0, 255};
  TPxBitmap src(6, 5, px24RGB), dst(23, 19, px24RGB);
  for (int32_t y = 0; y < 5; ++y) SetRow(src, y, Rgb(grey));
  ResampleBilinearBicubic24(src, dst, 1);
  // Bicubic overshoot clamps to the range: every pixel stays grey, white columns reach 255,
  // and a pixel between two equal source columns stays near their value (an overshoot
  // that wrapped around would put a bright pixel among black ones, or a dark one among white).
  const auto row = Row(dst, 10);
  bool sawWhite = false;
  for (size_t x = 0; x < row.size() / 3; ++x) {
    const uint8_t v = row[3 * x];
    EXPECT_EQ(v, row[3 * x + 1]);
    sawWhite |= v == 255;
    // Where the pixel lies in the source, by the centres and by the left edges of the pixels.
    const double centre = (double(x) + 0.5) * 6 / 23 - 0.5, edge = double(x) * 6 / 23;
    const auto left = size_t(std::max(0.0, centre));
    if (left + 1 >= grey.size() || size_t(edge) != left || grey[left] != grey[left + 1]) continue;
    EXPECT_LE(std::abs(int(v) - int(grey[left])), 48) << "column " << x;
  }
  EXPECT_TRUE(sawWhite);
}

TEST(CubicInterpolate, PassesThroughItsSamplesAndClamps) {
  EXPECT_DOUBLE_EQ(CubicInterpolate(3, 10, 20, 7, 255, 0, 0), 10);
  EXPECT_DOUBLE_EQ(CubicInterpolate(3, 10, 20, 7, 255, 0, 1), 20);
  EXPECT_DOUBLE_EQ(CubicInterpolate(0, 250, 255, 0, 255, 0, 0.5), 255);
  EXPECT_DOUBLE_EQ(CubicInterpolate(255, 5, 0, 255, 255, 0, 0.5), 0);
}

// ---- nearest stretch ---------------------------------------------------------

TEST(NearestStretch, CopiesPixelsInTheirOwnFormat) {
  TPxBitmap pal(3, 1, px8p), palOut(6, 2, px8p);
  ASSERT_TRUE(pal.AllocatePalette(4));
  pal.SetPaletteEntry(2, {1, 2, 3});
  SetRow(pal, 0, {0, 2, 3});
  PxBmpStretchEx(pal, palOut);
  EXPECT_EQ(Row(palOut, 1), (std::vector<uint8_t>{0, 0, 2, 2, 3, 3}));
  EXPECT_EQ(palOut.GetPaletteEntry(2), (TRGB{1, 2, 3}));

  TPxBitmap bits(4, 1, px1g), bitsOut(8, 1, px1g);
  SetRow(bits, 0, {0x50});
  PxBmpStretchEx(bits, bitsOut);
  EXPECT_EQ(Row(bitsOut, 0), (std::vector<uint8_t>{0x33}));

  TPxBitmap deep(3, 2, px48RGB), deepOut(2, 1, px48RGB);
  std::vector<uint8_t> row(18);
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i);
  SetRow(deep, 0, row);
  PxBmpStretchEx(deep, deepOut);  // columns 0 and Trunc(1.5) = 1
  EXPECT_EQ(Row(deepOut, 0), std::vector<uint8_t>(row.begin(), row.begin() + 12));
}

}  // namespace
