// Black-and-white thresholds (fixed, average, maximum entropy) over every
// source format, the average colour, the conversion to px1g that uses them,
// and the 1-bit to 24-bit expansion.
#include "raster/convert/PxThreshold.h"

#include <gtest/gtest.h>

#include <vector>

#include "raster/convert/PxConvert.h"
#include "raster/convert/PxExpandBits.h"

using namespace raster;

namespace {

TRGB Grey(uint8_t v) { return {v, v, v}; }

// b becomes a one-row px24RGB raster of grey pixels.
void GreyRow(TPxBitmap& b, const std::vector<uint8_t>& levels) {
  // ASSERT_TRUE returns from this helper only, so the helper has to return void and the calling
  // test carries on after a failure here.
  ASSERT_TRUE(b.Allocate(int32_t(levels.size()), 1, px24RGB));
  for (size_t x = 0; x < levels.size(); ++x) SetPixelRGB24(b, int32_t(x), 0, Grey(levels[x]));
}

// Reads one row from left to right; true stands for a set bit, which is white.
std::vector<bool> Bits(TPxBitmap& b, int32_t y = 0) {
  std::vector<bool> bits;
  for (int32_t x = 0; x < b.Width(); ++x) bits.push_back(GetPixelBit(b, x, y));
  return bits;
}

// Thresholds into a separate px1g raster of the same size, so the source keeps its pixels and one
// test can try several levels on it. Size and format have to match, because ThresholdToBW leaves
// any other target untouched.
std::vector<bool> Thresholded(TPxBitmap& source, int32_t threshold) {
  TPxBitmap bw(source.Width(), source.Height(), px1g);
  ThresholdToBW(source, bw, threshold);
  return Bits(bw);
}

TEST(PxThreshold, FixedLevelSplitsBelowFromAtOrAbove) {
  TPxBitmap b;
  GreyRow(b, {0, 127, 128, 255});
  TImageProc proc(&b);
  // The conversion works in place: b itself is px1g afterwards.
  ASSERT_TRUE(ConvertToBWThreshold(proc, 128));
  EXPECT_EQ(b.PixelFormat(), px1g);
  EXPECT_EQ(Bits(b), (std::vector<bool>{false, false, true, true}));
}

TEST(PxThreshold, AverageOfHalfBlackHalfWhiteIs127) {
  TPxBitmap b;
  GreyRow(b, {0, 0, 255, 255});
  // The sum is 510 over four pixels, 127.5, and the fraction is dropped.
  EXPECT_EQ(CalcAverageColor(b), Grey(127));
  EXPECT_EQ(PxAverageThreshold(b), 127);
  EXPECT_EQ(Thresholded(b, kPxThresholdAverage), (std::vector<bool>{false, false, true, true}));
}

TEST(PxThreshold, EntropyAndAverageLevelsOfAFullRamp) {
  std::vector<uint8_t> ramp;
  for (int v = 0; v < 256; ++v) ramp.push_back(uint8_t(v));
  TPxBitmap b;
  // Pixel x holds grey level x, so an index into the results below is also the level being tested.
  GreyRow(b, ramp);
  const std::vector<bool> entropy = Thresholded(b, kPxThresholdEntropy);
  const std::vector<bool> average = Thresholded(b, kPxThresholdAverage);
  // A flat histogram: maximum entropy at 128, the average at 127.
  EXPECT_FALSE(entropy[127]);
  EXPECT_TRUE(entropy[128]);
  // The levels add up to 32640, and 32640 / 256 = 127.5 is cut to 127. A pixel equal to the
  // threshold counts as white, so 127 is the first white one.
  EXPECT_TRUE(average[127]);
  EXPECT_FALSE(average[126]);
}

TEST(PxThreshold, EntropyWithoutAPositiveScoreFallsBackToTheAverage) {
  // Two grey levels: every score is ln(P(1 - P)) < 0. The average is 162.
  TPxBitmap b;
  GreyRow(b, {50, 200, 200, 200});
  std::array<int64_t, 256> histogram{};
  histogram[50] = 1;
  histogram[200] = 3;
  // With P = 1/4 the score is ln(3/16), about -1.67. The result -1 says that no level scored above
  // zero, and the kPxThresholdEntropy path then takes the average instead.
  EXPECT_EQ(PxEntropyThreshold(histogram), -1);
  EXPECT_EQ(Thresholded(b, kPxThresholdEntropy), (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(PxEntropyThreshold({}), -1);  // an empty histogram
}

TEST(PxThreshold, EverySourceFormatIsReadAsItsColour) {
  // Pixels just below and at the level 128 in each format's own terms.
  struct TCase {
    TPxPixelFormat format;
    // A plain function pointer is enough because none of the lambdas captures anything.
    void (*set)(TPxBitmap&);
  } cases[] = {
      {px8g, [](TPxBitmap& b) { SetPixelByte(b, 0, 0, 127), SetPixelByte(b, 1, 0, 128); }},
      {px16g, [](TPxBitmap& b) { SetPixelWord(b, 0, 0, 0x7FFF), SetPixelWord(b, 1, 0, 0x8000); }},
      {px48RGB, [](TPxBitmap& b) {
         // The high bytes of the two pixels are 0x7F and 0x80, so the pair lies on either side of
         // 128.
         SetPixelRGB48Full(b, 0, 0, TRGB48{0x7FFF, 0x7FFF, 0x7FFF});
         SetPixelRGB48Full(b, 1, 0, TRGB48{0x80FF, 0x8000, 0x8000});
       }},
      {px32f, [](TPxBitmap& b) { SetPixelFloat(b, 0, 0, 0.5f), SetPixelFloat(b, 1, 0, 128.5f / 255); }},
      {px32RGB, [](TPxBitmap& b) { SetPixelDWord(b, 0, 0, 0x007F7F7F), SetPixelDWord(b, 1, 0, 0x00808080); }},
      {px8p, [](TPxBitmap& b) {
         // The palette has to exist before its entries are set. Pixel 0 keeps index 0 from the new
         // raster. The indices 0 and 1 are both far below 128, so only a lookup of the palette
         // colours can make the second pixel white.
         b.AllocatePalette(2);
         b.SetPaletteEntry(0, Grey(127));
         b.SetPaletteEntry(1, Grey(128));
         SetPixelByte(b, 1, 0, 1);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(PxPixelFormatName(c.format));
    TPxBitmap b(2, 1, c.format);
    c.set(b);
    EXPECT_EQ(Thresholded(b, 128), (std::vector<bool>{false, true}));
  }
}

TEST(PxThreshold, OneBitSourceIsCopiedAndWrongTargetsAreLeftAlone) {
  // Nine pixels need a second byte, and the only set bit is in it.
  TPxBitmap bits(9, 1, px1g);
  SetPixelBit(bits, 8, 0, true);
  EXPECT_EQ(Thresholded(bits, 255), (std::vector<bool>{false, false, false, false, false, false, false, false, true}));
  TPxBitmap source;
  GreyRow(source, {255, 255});
  TPxBitmap wrongSize(3, 1, px1g), wrongFormat(2, 1, px8g);
  // At level 0 every pixel would turn white, so a target still holding zeros shows that nothing
  // was written.
  ThresholdToBW(source, wrongSize, 0);
  ThresholdToBW(source, wrongFormat, 0);
  EXPECT_EQ(Bits(wrongSize), std::vector<bool>(3, false));
  EXPECT_EQ(GetPixelByte(wrongFormat, 0, 0), 0);
}

TEST(PxThreshold, AverageColourDividesEachRowThenTheRows) {
  // TRGB lists blue first and red last, so the third value of each pixel is the red one.
  TPxBitmap b(3, 2, px24RGB);
  // Row 0: red sums 10 + 20 + 31 = 61, 61 div 3 = 20; row 1: red 90 each.
  SetPixelRGB24(b, 0, 0, TRGB{0, 0, 10});
  SetPixelRGB24(b, 1, 0, TRGB{0, 0, 20});
  SetPixelRGB24(b, 2, 0, TRGB{0, 0, 31});
  for (int32_t x = 0; x < 3; ++x) SetPixelRGB24(b, x, 1, TRGB{3, 0, 90});
  EXPECT_EQ(CalcAverageColor(b), (TRGB{1, 0, 55}));  // (20 + 90) div 2, (0 + 3) div 2

  TPxBitmap wide(1, 1, px48RGB);
  SetPixelRGB48Full(wide, 0, 0, TRGB48{32768, 65535, 0});
  // TRGB48 lists red first, the reverse of TRGB, so 32768 comes back as the last value. The scaled
  // 127.502 is cut to 127.
  EXPECT_EQ(CalcAverageColor(wide), (TRGB{0, 255, 127}));  // Trunc(32768 / 65535 * 255)

  TPxBitmap bits(2, 1, px1g);
  SetPixelBit(bits, 0, 0, true);
  EXPECT_EQ(CalcAverageColor(bits), Grey(127));
}

TEST(PxThreshold, ConversionToOneBitUsesTheAverageLevel) {
  // Average 210: 200 turns black, 220 white (a fixed 128 would make both white).
  TPxBitmap b;
  GreyRow(b, {200, 220, 200, 220});
  b.SetPixelFormat(px1g);
  ASSERT_EQ(b.PixelFormat(), px1g);
  EXPECT_EQ(Bits(b), (std::vector<bool>{false, true, false, true}));
}

TEST(PxThreshold, GreySourceIsConvertedTo24BitsFirstAndKeepsItsAlpha) {
  TPxBitmap b(2, 2, px8g);
  SetPixelByte(b, 1, 1, 200);
  // The value 9 marks the plane, so the check at the end can tell it from a newly made one.
  b.AlphaChannel()->FillBytes(9);
  TImageProc proc(&b);
  ASSERT_TRUE(ConvertToBWThreshold(proc, 100));
  EXPECT_EQ(b.PixelFormat(), px1g);
  EXPECT_EQ(Bits(b, 1), (std::vector<bool>{false, true}));
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(GetPixelByte(*b.AlphaChannel(), 0, 0), 9);
}

TEST(PxThreshold, FileBackedRastersThresholdRowByRow) {
  TPxBitmap b;
  // The limit has to be set before Allocate, which places the pixels: 4 * 3 * 3 = 36 bytes are
  // above a limit of 1.
  b.SetMinFileSize(1);
  ASSERT_TRUE(b.Allocate(4, 3, px24RGB));
  // The white pixel moves one column per row, so rows that were swapped or repeated would show.
  for (int32_t y = 0; y < 3; ++y) SetPixelRGB24(b, y, y, Grey(255));
  std::vector<int32_t> progress;
  ConvertToBW24(b, 128, [&](void*, int32_t p) { progress.push_back(p); });
  ASSERT_EQ(b.PixelFormat(), px1g);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(GetPixelBit(b, x, y), x == y) << x << "," << y;
  // The quotients 28.57, 57.14 and 85.71 are cut to whole numbers. The divisor is the height plus
  // a half, so even the last row reports less than 100.
  EXPECT_EQ(progress, (std::vector<int32_t>{28, 57, 85}));  // (row + 1) * 100 / 3.5
}

TEST(PxExpandBits, WholeBytesAndTheLeadingPixelsOfTheLastByte) {
  const uint8_t bits[2] = {0xA5, 0xC0};  // 1010 0101, 11
  // The pixels take 33 bytes and three more stand guard behind them. The fill value 7 is neither 0
  // nor 255, so a byte that was skipped or overrun can be recognised.
  std::vector<uint8_t> out(11 * 3 + 3, 7);
  ExpandBitsTo24(bits, out.data(), 11);
  // The highest bit is the leftmost pixel. Of the second byte only the top three bits, 1, 1 and 0,
  // are used.
  const int expected[11] = {1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0};
  for (int i = 0; i < 11; ++i)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(out[size_t(3 * i + c)], expected[i] ? 255 : 0) << i;
  for (size_t i = 33; i < out.size(); ++i) EXPECT_EQ(out[i], 7);  // nothing written past the pixels
}

TEST(PxExpandBits, OneBitRastersAndBitmapsBecomeBlackAndWhite24Bit) {
  TPxBitmap bits(10, 2, px1g);
  SetPixelBit(bits, 9, 1, true);
  SetPixelBit(bits, 0, 0, true);
  std::vector<int32_t> progress;
  std::unique_ptr<TPxBitmap> rgb = Bitmap1To24(bits, [&](void*, int32_t p) { progress.push_back(p); });
  ASSERT_TRUE(rgb);
  EXPECT_EQ(rgb->PixelFormat(), px24RGB);
  EXPECT_EQ(GetPixelRGB24(*rgb, 0, 0), Grey(255));
  EXPECT_EQ(GetPixelRGB24(*rgb, 9, 1), Grey(255));
  EXPECT_EQ(GetPixelRGB24(*rgb, 8, 1), Grey(0));
  EXPECT_EQ(progress.back(), 80);  // 2 * 100 / 2.5
  TPxBitmap grey(2, 2, px8g);
  // A source that is not px1g gives a null result, not a converted copy.
  EXPECT_EQ(Bitmap1To24(grey), nullptr);

  TBitmap mono;
  mono.SetPixelFormat(TPixelFormat::pf1bit);
  mono.SetSize(9, 1);
  // The top bit of the second byte is pixel 8, the last of the nine.
  mono.ScanLine(0)[1] = 0x80;
  std::unique_ptr<TBitmap> wide = TBitmap1To24(mono);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->PixelFormat(), TPixelFormat::pf24bit);
  // Pixel 8 takes bytes 24 to 26, so this is its last byte; the next check reads byte 21, the
  // first of the black pixel 7.
  EXPECT_EQ(wide->ScanLine(0)[3 * 8 + 2], 255);
  EXPECT_EQ(wide->ScanLine(0)[3 * 7], 0);
}

}  // namespace
