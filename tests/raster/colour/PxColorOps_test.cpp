// Colour operations: sepia and HSV values, inversion of every pixel format,
// grey, gamma tables and brightness/contrast/saturation.
#include "raster/colour/PxColorOps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "raster/convert/PxConvert.h"
#include "tests/raster/RasterTestSupport.h"

using namespace raster;

namespace {

using rastertest::PixelBytes;

// b becomes a one-row px24RGB raster of the given colours.
void Row24(TPxBitmap& b, const std::vector<TRGB>& colours) {
  // ASSERT macros return from the function they stand in, so this helper has to return void, and a
  // failed allocation ends Row24 but not the test that called it.
  ASSERT_TRUE(b.Allocate(int32_t(colours.size()), 1, px24RGB));
  for (size_t x = 0; x < colours.size(); ++x) SetPixelRGB24(b, int32_t(x), 0, colours[x]);
}

TRGB Grey(uint8_t v) { return {v, v, v}; }

// Fills whole rows with a repeatable byte pattern that differs between neighbouring bytes and
// rows. A px32f raster then has its samples overwritten, because arbitrary bytes could form NaNs
// or huge values.
void FillPattern(TPxBitmap& b) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t i = 0; i < b.RowLen(); ++i) row[i] = uint8_t(i * 37 + y * 11 + 5);
    // Floats stay inside 0..1 so that 1 - (1 - v) comes back exactly.
    if (b.PixelFormat() == px32f)
      for (int32_t x = 0; x < b.Width(); ++x) {
        // Sixteenths are exact in binary, so the subtractions lose nothing: x = 3, y = 1 gives 22
        // % 16 = 6, hence 0.375, then 0.625 and 0.375 again.
        const float v = float((x * 7 + y) % 16) / 16.0f;
        std::memcpy(row + 4 * x, &v, 4);
      }
  }
  b.ReleaseScanline();
}

// TRGB lists blue first, then green and red, so {178, 229, 255} is a warm tone with red at 255.
// Hue is in degrees, while s and v run from 0 to 99. For h = 400 the turn leaves 40, and green
// becomes 40 / 60 * 255 = 170.
TEST(PxColorOps, HSVToRGBGivesTheSepiaColoursOfTheDesign) {
  struct TCase {
    int32_t h, s, v;
    TRGB expected;
  } cases[] = {
      {40, 30, 108, {178, 229, 255}},  // white: v clamped to 99, (99, 89, 69) scaled
      {40, 30, 55, {100, 129, 142}},   // mid grey
      {40, 30, 0, {0, 0, 0}},
      {0, 0, 50, {129, 129, 129}},     // no saturation: grey, Round(50 / 99 * 255) = 129
      {400, 99, 99, {0, 170, 255}},    // 400 loses one turn: sector 0 with h = 40
      {-60, 99, 99, {255, 0, 255}},    // -60 gains one turn: sector 5 (magenta)
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.h << ", " << c.s << ", " << c.v);
    EXPECT_EQ(HSVToRGB(c.h, c.s, c.v), c.expected);
  }
}

// RGBToHSV takes a packed 0xRRGGBB value, the reverse of TRGB's member order. Colours without
// saturation report hue 0, and 0x80 gives v = 128 / 255 * 99, rounded to 50.
TEST(PxColorOps, RGBToHSVRoundTripsPrimaryColours) {
  struct TCase {
    uint32_t colour;
    int32_t h, s, v;
  } cases[] = {
      {0xFF0000, 0, 99, 99}, {0x00FF00, 120, 99, 99}, {0x0000FF, 240, 99, 99},
      {0x808080, 0, 0, 50},  {0x000000, 0, 0, 0},     {0xFF00FF, 300, 99, 99},
  };
  for (const TCase& c : cases) {
    // Starting at -1, which no case expects, shows up an output that was left unset.
    int32_t h = -1, s = -1, v = -1;
    RGBToHSV(c.colour, h, s, v);
    EXPECT_EQ(h, c.h) << std::hex << c.colour;
    EXPECT_EQ(s, c.s) << std::hex << c.colour;
    EXPECT_EQ(v, c.v) << std::hex << c.colour;
  }
}

// The results equal the first three rows of the HSVToRGB table. On the 0 to 99 scale white is 99
// and level 128 about 50; times 1.1 that makes about 108 and 55, the v values used there.
TEST(PxColorOps, ColorizeGivesSepiaForWhiteGreyAndBlack) {
  TPxBitmap b;
  Row24(b, {Grey(255), Grey(128), Grey(0)});
  TImageProc proc(&b);
  ASSERT_TRUE(Colorize(proc, 40, 30, 1.1));
  EXPECT_EQ(GetPixelRGB24(b, 0, 0), (TRGB{178, 229, 255}));
  EXPECT_EQ(GetPixelRGB24(b, 1, 0), (TRGB{100, 129, 142}));
  EXPECT_EQ(GetPixelRGB24(b, 2, 0), (TRGB{0, 0, 0}));
}

TEST(PxColorOps, ColorizeOfAPaletteRasterChangesOnlyThePalette) {
  TPxBitmap b(2, 1, px8p);
  ASSERT_TRUE(b.AllocatePalette(2));
  b.SetPaletteEntry(0, Grey(255));
  b.SetPaletteEntry(1, Grey(0));
  SetPixelByte(b, 0, 0, 1);
  TImageProc proc(&b);
  ASSERT_TRUE(Colorize(proc, 40, 30, 1.1));
  EXPECT_EQ(b.PixelFormat(), px8p);
  EXPECT_EQ(b.GetPaletteEntry(0), (TRGB{178, 229, 255}));
  EXPECT_EQ(b.GetPaletteEntry(1), (TRGB{0, 0, 0}));
  EXPECT_EQ(GetPixelByte(b, 0, 0), 1);
}

// Only formats whose inversion is exact belong in this list; CMYK and Lab lose precision on the
// way through RGB and have a test with tolerances. A width of 13 leaves px1g with a partly used
// last byte.
TEST(PxColorOps, NegativeTwiceRestoresEveryFormat) {
  for (TPxPixelFormat f : {px1g, px8g, px16g, px24RGB, px32f, px48RGB, px32RGB}) {
    SCOPED_TRACE(PxPixelFormatName(f));
    TPxBitmap b(13, 3, f);
    FillPattern(b);
    const std::vector<uint8_t> before = PixelBytes(b);
    TImageProc proc(&b);
    ASSERT_TRUE(Negative(proc));
    // Without this check a Negative that did nothing would pass the comparison below.
    EXPECT_NE(PixelBytes(b), before);
    ASSERT_TRUE(Negative(proc));
    EXPECT_EQ(b.PixelFormat(), f);
    EXPECT_EQ(PixelBytes(b), before);
  }
}

// Each sample becomes its format's maximum minus itself: 255 - 1 = 254, 65535 - 1000 = 64535 and 1
// - 0.25 = 0.75.
TEST(PxColorOps, NegativeComplementsEachFormatsSamples) {
  TPxBitmap rgb;
  Row24(rgb, {TRGB{1, 2, 3}});
  TImageProc p1(&rgb);
  Negative(p1);
  EXPECT_EQ(GetPixelRGB24(rgb, 0, 0), (TRGB{254, 253, 252}));

  TPxBitmap words(1, 1, px16g);
  SetPixelWord(words, 0, 0, 1000);
  TImageProc p2(&words);
  Negative(p2);
  EXPECT_EQ(GetPixelWord(words, 0, 0), 64535);

  TPxBitmap floats(1, 1, px32f);
  SetPixelFloat(floats, 0, 0, 0.25f);
  TImageProc p3(&floats);
  Negative(p3);
  EXPECT_FLOAT_EQ(GetPixelFloat(floats, 0, 0), 0.75f);

  TPxBitmap quads(1, 1, px32RGB);
  SetPixelDWord(quads, 0, 0, 0x7F102030);
  TImageProc p4(&quads);
  Negative(p4);
  EXPECT_EQ(GetPixelDWord(quads, 0, 0), 0x7FEFDFCFu);  // the fourth byte is kept

  // Ten pixels reach into a second byte, and one bit is set in each byte, so both must be
  // inverted.
  TPxBitmap bits(10, 1, px1g);
  SetPixelBit(bits, 0, 0, true);
  SetPixelBit(bits, 9, 0, true);
  TImageProc p5(&bits);
  Negative(p5);
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(GetPixelBit(bits, x, 0), x != 0 && x != 9) << x;
}

// The indices have to stay as they are: inverting index 1 as a byte would give 254, far beyond the
// two palette entries.
TEST(PxColorOps, NegativeOfAPaletteRasterInvertsThePaletteOnly) {
  TPxBitmap b(3, 1, px8p);
  ASSERT_TRUE(b.AllocatePalette(2));
  b.SetPaletteEntry(0, TRGB{10, 20, 30});
  b.SetPaletteEntry(1, TRGB{255, 0, 128});
  SetPixelByte(b, 2, 0, 1);
  TImageProc proc(&b);
  ASSERT_TRUE(Negative(proc));
  EXPECT_EQ(b.GetPaletteEntry(0), (TRGB{245, 235, 225}));
  EXPECT_EQ(b.GetPaletteEntry(1), (TRGB{0, 255, 127}));
  EXPECT_EQ(GetPixelByte(b, 2, 0), 1);
  // Pixel 0 was never set, so this also relies on a new raster starting out with zeros.
  EXPECT_EQ(GetPixelByte(b, 0, 0), 0);
}

TEST(PxColorOps, NegativeOfCMYKAndLabGoesThroughRGB) {
  for (TPxPixelFormat f : {pxCMYK, pxCIELab}) {
    SCOPED_TRACE(PxPixelFormatName(f));
    TPxBitmap b;
  Row24(b, {TRGB{0, 0, 0}, TRGB{255, 255, 255}});
    b.SetPixelFormat(f);
    // If the format change were refused, the rest would merely test px24RGB again.
    ASSERT_EQ(b.PixelFormat(), f);
    TImageProc proc(&b);
    ASSERT_TRUE(Negative(proc));
    b.SetPixelFormat(px24RGB);
    const TRGB first = GetPixelRGB24(b, 0, 0), second = GetPixelRGB24(b, 1, 0);
    EXPECT_GE(first.g, 240);  // black became (nearly) white
    EXPECT_LE(second.g, 15);   // and white black
  }
}

// The weights are 21 for red, 71 for green and 8 for blue. They add up to 100, so greys keep their
// level, and the division drops the fraction: 6390 div 100 is 63. A px8g raster still comes out as
// px24RGB.
TEST(PxColorOps, ConvertToGrayGivesWeightedGreyInEveryChannel) {
  TPxBitmap b;
  Row24(b, {TRGB{0, 0, 255}, TRGB{0, 255, 0}, TRGB{255, 0, 0}, TRGB{30, 60, 90}});
  TImageProc proc(&b);
  ASSERT_TRUE(ConvertToGray(proc));
  EXPECT_EQ(GetPixelRGB24(b, 0, 0), Grey(53));   // 255 * 21 div 100
  EXPECT_EQ(GetPixelRGB24(b, 1, 0), Grey(181));  // 255 * 71 div 100
  EXPECT_EQ(GetPixelRGB24(b, 2, 0), Grey(20));   // 255 * 8 div 100
  EXPECT_EQ(GetPixelRGB24(b, 3, 0), Grey(63));   // (90*21 + 60*71 + 30*8) div 100

  TPxBitmap g(2, 1, px8g);
  SetPixelByte(g, 1, 0, 77);
  TImageProc grey(&g);
  ASSERT_TRUE(ConvertToGray(grey));
  EXPECT_EQ(g.PixelFormat(), px24RGB);
  EXPECT_EQ(GetPixelRGB24(g, 1, 0), Grey(77));
}

// The tables raise to the power 1 / gamma, so 0.454545 darkens with an exponent of about 2.2 and
// 2.2 undoes it. Level 14 maps to 0.43 and rounds to 0, while 15 to 24 all round to 1, which comes
// back as 21. Levels 25 to 99 are left unchecked.
TEST(PxColorOps, GammaTablesKeepOneAndMergeDarkLevelsOnTheWayBack) {
  const std::array<uint8_t, 256> identity = BuildGammaLUT8(1.0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(identity[size_t(i)], i);
  const std::array<uint8_t, 256> toLinear = BuildGammaLUT8(0.454545), back = BuildGammaLUT8(2.2);
  for (int i = 0; i < 256; ++i) {
    const int v = back[toLinear[size_t(i)]];
    if (i <= 14) {
      EXPECT_EQ(v, 0) << i;
    } else if (i <= 24) {
      EXPECT_EQ(v, 21) << i;
    } else if (i >= 100) {
      EXPECT_NEAR(v, i, 1) << i;
    }
  }
  const std::vector<uint16_t> wide = BuildGammaLUT16(2.0);
  EXPECT_EQ(wide[0], 0);
  EXPECT_EQ(wide[65535], 65535);
  EXPECT_EQ(wide[16384], 32768);  // Round(65535 * sqrt(16384 / 65535)) = 32767.9...
}

// The second call works on the first one's result. With gamma 2, 64 becomes Round(255 * sqrt(64 /
// 255)) = 128, and red, already at 128, moves on to 181.
TEST(PxColorOps, GammaCorrectChangesOnlyTheChannelsNamed) {
  TPxBitmap b;
  Row24(b, {TRGB{64, 64, 64}});
  TImageProc proc(&b);
  ASSERT_TRUE(GammaCorrect(proc, 2.0, {pxcRed}));
  EXPECT_EQ(GetPixelRGB24(b, 0, 0), (TRGB{64, 64, 128}));
  ASSERT_TRUE(GammaCorrect(proc, 2.0, PxAllChannels));
  EXPECT_EQ(GetPixelRGB24(b, 0, 0), (TRGB{128, 128, 181}));
}

// Grey words are widened to three equal 16-bit channels, each then looked up as 16384 -> 32768.
TEST(PxColorOps, GammaCorrectOfSixteenBitGreyUsesTheWideTable) {
  TPxBitmap b(1, 1, px16g);
  SetPixelWord(b, 0, 0, 16384);
  TImageProc proc(&b);
  ASSERT_TRUE(GammaCorrect(proc, 2.0, PxAllChannels));
  ASSERT_EQ(b.PixelFormat(), px48RGB);
  EXPECT_EQ(GetPixelRGB48(b, 0, 0), (TRGB48{32768, 32768, 32768}));
}

// NaN fails every ordered comparison, so a plain "gamma <= 0" test would let it through. The
// refusal must also come before any change of format, hence the check for px8g.
TEST(PxColorOps, GammaOfZeroOrBelowLeavesTheImageAlone) {
  for (double gamma : {0.0, -2.2, std::numeric_limits<double>::quiet_NaN()}) {
    TPxBitmap b(2, 1, px8g);
    SetPixelByte(b, 0, 0, 100);
    TImageProc proc(&b);
    EXPECT_FALSE(GammaCorrect(proc, gamma, PxAllChannels));
    EXPECT_EQ(b.PixelFormat(), px8g);
    EXPECT_EQ(GetPixelByte(b, 0, 0), 100);
  }
}

// With all settings at 0 the brightness formula reduces to ((j - 1) * 256 + 256) div 256 = j. At
// contrast 50, level 100 becomes 170 - 70 * 1.414 = 71, and 240 would reach 269 and is clamped to
// 255.
TEST(PxColorOps, BrightnessContrastSaturationTable) {
  const std::vector<TRGB> input = {Grey(0), Grey(100), Grey(170), Grey(255), TRGB{30, 60, 240}};
  struct TCase {
    int32_t brightness, contrast, saturation;
    std::vector<TRGB> expected;
  } cases[] = {
      {0, 0, 0, input},
      {0, -100, 0, {Grey(170), Grey(170), Grey(170), Grey(170), Grey(170)}},
      // 1 / cos(pi / 4) = 1.414: 170 stays, the others move away from it.
      {0, 50, 0, {Grey(0), Grey(71), Grey(170), Grey(255), TRGB{0, 14, 255}}},
      // No saturation: every channel is the mean (30 + 60 + 240) div 3 = 110.
      {0, 0, -100, {Grey(0), Grey(100), Grey(170), Grey(255), Grey(110)}},
      // Brightness 100 doubles: n = ((j - 1) * 512 + 256) div 256.
      {100, 0, 0, {Grey(0), Grey(199), Grey(255), Grey(255), TRGB{59, 119, 255}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.brightness << ", " << c.contrast << ", " << c.saturation);
    TPxBitmap b;
  Row24(b, input);
    TImageProc proc(&b);
    ASSERT_TRUE(AdjustBrightnessContrastSaturation(proc, c.brightness, c.contrast, c.saturation));
    // The loop runs over the input, so each row of the table needs as many expected colours as
    // there are inputs.
    for (size_t x = 0; x < input.size(); ++x) EXPECT_EQ(GetPixelRGB24(b, int32_t(x), 0), c.expected[x]) << x;
  }
}

// The slope is 1 / cos(pi * contrast / 200). At 100 the cosine reaches zero, and at 150 it is
// negative, with a slope of -1.41 that would swap dark and light.
TEST(PxColorOps, ContrastAbove99ActsAs99InsteadOfInvertingTones) {
  std::vector<TRGB> ramp;
  for (int v = 0; v < 256; v += 15) ramp.push_back(Grey(uint8_t(v)));
  TPxBitmap at99;
  Row24(at99, ramp);
  TImageProc p99(&at99);
  AdjustBrightnessContrastSaturation(p99, 0, 99, 0);
  for (int32_t contrast : {100, 150, 1000}) {
    TPxBitmap b;
  Row24(b, ramp);
    TImageProc proc(&b);
    AdjustBrightnessContrastSaturation(proc, 0, contrast, 0);
    EXPECT_EQ(PixelBytes(b), PixelBytes(at99)) << contrast;
  }
  // Slope 63.7 around 170: everything below 168 is black, from 172 up white.
  EXPECT_EQ(GetPixelRGB24(at99, 0, 0), Grey(0));
  EXPECT_EQ(GetPixelRGB24(at99, int32_t(ramp.size()) - 1, 0), Grey(255));
}

TEST(PxColorOps, OperationsWriteBackRowsOfFileBackedRasters) {
  TPxBitmap b;
  // The threshold has to be set before Allocate, which is where the storage is chosen; the
  // Location check confirms that the rows went to a file.
  b.SetMinFileSize(1);
  ASSERT_TRUE(b.Allocate(5, 4, px24RGB));
  ASSERT_EQ(b.Location(), pxFile);
  for (int32_t y = 0; y < 4; ++y) SetPixelRGB24(b, 2, y, Grey(uint8_t(10 * y)));
  TImageProc proc(&b);
  ASSERT_TRUE(Negative(proc));
  // Zero adjustments and gamma 1.0 keep the values, so the final rows show Negative's result
  // alone, for example 255 - 10 = 245 in row 1.
  ASSERT_TRUE(AdjustBrightnessContrastSaturation(proc, 0, 0, 0));
  ASSERT_TRUE(GammaCorrect(proc, 1.0, PxAllChannels));
  for (int32_t y = 0; y < 4; ++y) EXPECT_EQ(GetPixelRGB24(b, 2, y), Grey(uint8_t(255 - 10 * y))) << y;
}

// The handlers are attached before the operation runs. Completion must be announced exactly once,
// and the last progress value must be 100 even for a single pixel.
TEST(PxColorOps, OperationsFinishWithProgressAndNotification) {
  TPxBitmap b;
  Row24(b, {Grey(1)});
  TImageProc proc(&b);
  std::vector<int32_t> progress;
  int finished = 0;
  proc.OnProgress = [&](void*, int32_t p) { progress.push_back(p); };
  proc.OnFinishWork = [&](void*) { ++finished; };
  ConvertToGray(proc);
  EXPECT_EQ(finished, 1);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

}  // namespace
