/*
 * Tests rotation, flipping and cropping of rasters across pixel formats, in memory and in files,
 * with their alpha planes. The usual path is Make, which fills a raster with repeatable noise,
 * Keep, which saves a copy because the operations work in place, then the operation, then Moved or
 * MovedWithAlpha, which compare against a coordinate map. Free angles have no exact map, so they
 * are judged by size, by the position of a bright spot, or against an interpolation written out
 * here. Thread limit, block pool and allocation switches are process-wide, and the tests that
 * change them put them back or empty them.
 */
#include "raster/rotate/PxRotate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "raster/core/PxBlockPool.h"
#include "raster/edit/PxEdit.h"
#include "raster/core/PxRasterThreads.h"
#include "tests/raster/RasterTestSupport.h"

using namespace raster;

namespace {

using rastertest::Pixel;

constexpr TPxPixelFormat kAllFormats[] = {px1g, px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};

// First byte of a pixel: the whole value in an 8-bit plane such as alpha, but a single channel in
// px24RGB.
uint8_t Byte(TPxBitmap& b, int32_t x, int32_t y) { return Pixel(b, x, y)[0]; }

// Every byte of every row from a fixed pseudo-random sequence.
void Scramble(TPxBitmap& b, uint32_t seed) {
  // RowLen includes the row padding, so that gets noise too. The padding checks rely on this: a
  // turn that copied padding along would leave non-zero bytes behind.
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t i = 0; i < b.RowLen(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      row[i] = uint8_t(seed >> 24);
    }
  }
  b.ReleaseScanline();
}

// The seed depends on size and format alone, so a memory raster and a file raster made with the
// same arguments hold the same picture. The file limit must be set before Allocate. A failed
// ASSERT returns from Make, not from the test that called it.
void Make(TPxBitmap& b, int32_t w, int32_t h, TPxPixelFormat f, bool inFile, bool withAlpha) {
  if (inFile) b.SetMinFileSize(1);
  ASSERT_TRUE(b.Allocate(w, h, f));
  Scramble(b, uint32_t(w * 31 + h + int(f)));
  if (withAlpha) Scramble(*b.AlphaChannel(), 99);
}

// Copy of a raster's pixels and alpha plane, to compare with after an operation.
void Keep(TPxBitmap& copy, TPxBitmap& b) { copy.Assign(b); }

using TMap = void (*)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t& sx, int32_t& sy);

// Target pixel (x, y) of a w x h source after the turn comes from (sx, sy).
void CounterClockwise(int32_t x, int32_t y, int32_t w, int32_t, int32_t& sx, int32_t& sy) { sx = w - 1 - y, sy = x; }
// Example with a 4 x 2 source: target (0, 0) comes from sx = 0, sy = 2 - 1 - 0 = 1, the bottom
// left pixel, which a clockwise turn brings to the top left.
void Clockwise(int32_t x, int32_t y, int32_t, int32_t h, int32_t& sx, int32_t& sy) { sx = y, sy = h - 1 - x; }
void HalfTurn(int32_t x, int32_t y, int32_t w, int32_t h, int32_t& sx, int32_t& sy) { sx = w - 1 - x, sy = h - 1 - y; }
void Mirror(int32_t x, int32_t y, int32_t w, int32_t, int32_t& sx, int32_t& sy) { sx = w - 1 - x, sy = y; }
void UpsideDown(int32_t x, int32_t y, int32_t, int32_t h, int32_t& sx, int32_t& sy) { sx = x, sy = h - 1 - y; }
void Unmoved(int32_t x, int32_t y, int32_t, int32_t, int32_t& sx, int32_t& sy) { sx = x, sy = y; }

::testing::AssertionResult Moved(TPxBitmap& before, TPxBitmap& after, TMap map) {
  // The swap is recognised by comparing function pointers. A further map that exchanges the sides
  // has to be named here too, or the size check below rejects correct results.
  const bool swapped = map == CounterClockwise || map == Clockwise;
  const int32_t w = before.Width(), h = before.Height();
  // Checked before the loops, since a wrong size would send the map to coordinates outside the
  // source.
  if (after.Width() != (swapped ? h : w) || after.Height() != (swapped ? w : h) ||
      after.PixelFormat() != before.PixelFormat())
    return ::testing::AssertionFailure() << "size " << after.Width() << "x" << after.Height();
  for (int32_t y = 0; y < after.Height(); ++y)
    for (int32_t x = 0; x < after.Width(); ++x) {
      int32_t sx, sy;
      map(x, y, w, h, sx, sy);
      if (Pixel(after, x, y) != Pixel(before, sx, sy))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y;
    }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult MovedWithAlpha(TPxBitmap& before, TPxBitmap& after, TMap map) {
  auto pixels = Moved(before, after, map);
  if (!pixels) return pixels;
  // Tested before AlphaChannel() is called on the result, so that a lost plane is reported as
  // such.
  if (!after.HasAlphaChannel()) return ::testing::AssertionFailure() << "alpha plane lost";
  auto alpha = Moved(*before.AlphaChannel(), *after.AlphaChannel(), map);
  if (!alpha) return alpha << " (alpha)";
  return ::testing::AssertionSuccess();
}

// ---- quarter turns -------------------------------------------------------------

TEST(PxRotate, QuarterTurnsMoveEveryPixelOfEveryFormatWithItsAlphaPlane) {
  // Positive angles turn counter-clockwise. Angles a full circle apart must agree: -270 and 450
  // both come down to 90.
  const struct {
    double angle;
    TMap map;
  } turns[] = {{90, CounterClockwise}, {-270, CounterClockwise}, {450, CounterClockwise}, {270, Clockwise},
               {-90, Clockwise},       {180, HalfTurn},          {-180, HalfTurn}};
  for (TPxPixelFormat f : kAllFormats)
    for (bool inFile : {false, true})
      for (const auto& t : turns) {
        SCOPED_TRACE(testing::Message() << PxPixelFormatName(f) << " " << t.angle << (inFile ? " file" : ""));
        TPxBitmap b, before;
        Make(b, 11, 4, f, inFile, true);
        Keep(before, b);
        Rotate(b, t.angle, true, pxrBicubic, 0x123456);
        EXPECT_TRUE(MovedWithAlpha(before, b, t.map));
        // The result has to stay in the kind of storage the source had.
        EXPECT_EQ(b.Location(), inFile ? pxFile : pxMemory);
      }
}

// Whether every byte after the pixels of each row is zero.
::testing::AssertionResult PaddingIsZero(TPxBitmap& b) {
  // Bytes that hold pixels, rounded up: 45 one-bit pixels give (45 + 7) / 8 = 6. The 3 spare bits
  // in that sixth byte are not looked at; the check begins with the byte after it.
  const int64_t used = (int64_t(b.Width()) * b.BitCount() + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int64_t i = used; i < b.RowLen(); ++i)
      if (row[i] != 0) return ::testing::AssertionFailure() << "row " << y << " byte " << i;
  }
  b.ReleaseScanline();
  return ::testing::AssertionSuccess();
}

// Sizes around the turn's bands and tiles (a single row or column, odd sizes, a few tiles
// and bands with a remainder, and one large enough to be split among threads): every pixel
// lands where the turn puts it and no byte of the source's row padding comes along.
TEST(PxRotate, QuarterTurnsOfOddSizesPutEveryPixelInPlaceAndLeaveThePaddingZero) {
  const struct {
    int32_t w, h;
  } sizes[] = {{1, 1}, {1, 45}, {45, 1}, {17, 33}, {33, 17}, {65, 31}, {86, 97}, {130, 67}, {301, 7}, {7, 301}};
  const struct {
    double angle;
    TMap map;
  } turns[] = {{90, CounterClockwise}, {-90, Clockwise}};
  // The limit is shared by the process, so it is saved here and restored on the last line. The
  // checks in between are EXPECTs, which let the test run on to that line after a failure.
  const int32_t threads = RasterThreadLimit();
  for (const auto& size : sizes)
    for (TPxPixelFormat f : kAllFormats)
      for (const auto& t : turns) {
        SCOPED_TRACE(testing::Message() << PxPixelFormatName(f) << " " << size.w << "x" << size.h << " " << t.angle);
        TPxBitmap b, before;
        Make(b, size.w, size.h, f, false, false);
        Keep(before, b);
        Rotate(b, t.angle, true, pxrBicubic, 0x123456);
        EXPECT_TRUE(Moved(before, b, t.map));
        EXPECT_TRUE(PaddingIsZero(b));
      }
  SetRasterThreadLimit(4);
  for (TPxPixelFormat f : {px24RGB, px32RGB})
    for (const auto& t : turns) {
      SCOPED_TRACE(testing::Message() << PxPixelFormatName(f) << " " << t.angle << " on threads");
      TPxBitmap b, before;
      Make(b, 703, 411, f, false, false);
      Keep(before, b);
      Rotate(b, t.angle, true, pxrBicubic, 0);
      EXPECT_TRUE(Moved(before, b, t.map));
      EXPECT_TRUE(PaddingIsZero(b));
    }
  SetRasterThreadLimit(threads);
}

// The target of a turn takes a block kept from an earlier picture without clearing it first:
// every pixel is the source's and the row padding is zero, never the earlier picture's.
TEST(PxRotate, AQuarterTurnIntoAKeptBlockLeavesNothingOfTheEarlierPicture) {
  // Emptying the pool first means the idle bytes measured below come from the earlier picture.
  PxBlockPoolTrim();
  TPxBitmap b, before;
  Make(b, 801, 1001, px24RGB, false, false);  // turned: rows of 3003 bytes and one of padding
  Keep(before, b);
  {
    // Its size is that of the turned target, 1001 x 801. The inner scope ends its life before the
    // turn, which is what puts its block into the pool, and the non-zero fill makes any leftover
    // visible.
    TPxBitmap earlier;
    ASSERT_TRUE(earlier.Allocate(1001, 801, px24RGB));
    earlier.FillBytes(0xA5);
  }
  const int64_t idle = PxBlockPoolIdleBytes();
  ASSERT_GT(idle, 0);
  Rotate(b, -90, true, pxrBicubic, 0);
  // The turn takes the kept block out and gives the source's block back. The two are nearly alike,
  // 3004 x 801 = 2406204 bytes against 2404 x 1001 = 2406404, and the total is expected to come
  // out even. A freshly allocated target would leave the kept block idle and add the source's to
  // it.
  EXPECT_EQ(PxBlockPoolIdleBytes(), idle) << "the turn did not take the kept block";
  EXPECT_TRUE(Moved(before, b, Clockwise));
  EXPECT_TRUE(PaddingIsZero(b));
  PxBlockPoolTrim();
}

TEST(PxRotate, TheExifStepsShearEntryTurnsAnyFormatExactly) {
  for (TPxPixelFormat f : kAllFormats) {
    SCOPED_TRACE(PxPixelFormatName(f));
    TPxBitmap b, before;
    Make(b, 6, 9, f, false, true);
    Keep(before, b);
    // Every target pixel of a quarter turn has a source pixel, so the background TRGB{1, 2, 3}
    // must not appear anywhere, whatever the format.
    RotateShear24(b, true, nullptr, {}, TRGB{1, 2, 3}, -90);
    EXPECT_TRUE(MovedWithAlpha(before, b, Clockwise));
  }
}

TEST(PxRotate, Bicubic90IsTheExactQuarterTurnAndEqualsMinus270) {
  TPxBitmap a, b, exact;
  Make(a, 13, 7, px24RGB, false, false);
  // The copy is taken before a is turned in place. RotateCounterClockwise90 writes into a separate
  // raster, so a is still the source when Rotate gets it.
  b.Assign(a);
  ASSERT_TRUE(RotateCounterClockwise90(a, exact));
  Rotate(a, 90, true, pxrBicubic, 0);
  Rotate(b, -270, true, pxrBicubic, 0);
  ASSERT_EQ(a.Width(), 7);
  ASSERT_EQ(a.Height(), 13);
  for (int32_t y = 0; y < 13; ++y)
    for (int32_t x = 0; x < 7; ++x) {
      ASSERT_EQ(Pixel(a, x, y), Pixel(exact, x, y));
      ASSERT_EQ(Pixel(b, x, y), Pixel(exact, x, y));
    }
}

TEST(PxRotate, IsMultipleOf90WantsAWholeMultiple) {
  EXPECT_TRUE(IsMultipleOf90(0));
  EXPECT_TRUE(IsMultipleOf90(-270));
  EXPECT_TRUE(IsMultipleOf90(720));
  EXPECT_FALSE(IsMultipleOf90(90.5));
  EXPECT_FALSE(IsMultipleOf90(45));
  // Not a number is no multiple of anything and must not be sent down the exact quarter-turn path.
  EXPECT_FALSE(IsMultipleOf90(std::nan("")));
}

// ---- any angle -------------------------------------------------------------------

TEST(PxRotate, Rotating100x50By30GivesTheSizeOfEachMethod) {
  // The exact bounding box is 100 cos 30 + 50 sin 30 = 111.6 by 50 cos 30 + 100 sin 30 = 93.3. The
  // methods round this differently, so the sizes are fixed per method and format and may be one
  // pixel apart.
  const struct {
    TPxPixelFormat format;
    bool antialias;
    TPxAntialiasMode mode;
    int32_t w, h;
  } cases[] = {
      {px24RGB, true, pxrFast, 112, 94},    {px24RGB, false, pxrFast, 112, 93}, {px24RGB, true, pxrBilinear, 112, 94},
      {px24RGB, true, pxrBicubic, 112, 94}, {px8g, true, pxrBicubic, 112, 93},  {px1g, true, pxrFast, 111, 93},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << PxPixelFormatName(c.format) << " antialias " << c.antialias << " mode "
                                    << int(c.mode));
    TPxBitmap b(100, 50, c.format);
    Rotate(b, 30, c.antialias, c.mode, 0);
    EXPECT_EQ(b.Width(), c.w);
    EXPECT_EQ(b.Height(), c.h);
  }
}

// Centre of the bright pixels of a px1g, px8g or px24RGB raster (blue channel).
void BrightCentre(TPxBitmap& b, double& cx, double& cy) {
  // Mean position weighted by brightness. Black pixels add nothing, so the picture needs a black
  // background. If it were black throughout, the division of zero by zero would give NaN and the
  // caller's EXPECT_NEAR would fail.
  double sum = 0, sx = 0, sy = 0;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int32_t x = 0; x < b.Width(); ++x) {
      // One-bit pixels run from the highest bit down: x = 10 is byte 1, bit 7 - 2 = 5. A set bit
      // counts as 255 to match the other formats.
      const double v =
          b.PixelFormat() == px1g ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255.0 : row[int64_t(x) * (b.BitCount() / 8)];
      sum += v, sx += v * x, sy += v * y;
    }
  }
  b.ReleaseScanline();
  cx = sx / sum, cy = sy / sum;
}

TEST(PxRotate, EveryMethodTurnsThePictureCounterClockwise) {
  const struct {
    TPxPixelFormat format;
    bool antialias;
    TPxAntialiasMode mode;
  } methods[] = {{px24RGB, false, pxrFast},   {px24RGB, true, pxrFast}, {px24RGB, true, pxrBilinear},
                 {px24RGB, true, pxrBicubic}, {px8g, true, pxrBicubic}, {px1g, true, pxrFast}};
  for (double angle : {30.0, -50.0, 123.0})
    for (const auto& m : methods) {
      SCOPED_TRACE(testing::Message() << PxPixelFormatName(m.format) << " antialias " << m.antialias << " mode "
                                      << int(m.mode) << " angle " << angle);
      // A bright 3 x 3 block 20 pixels right of the centre of a 101 x 61 picture.
      TPxBitmap b(101, 61, m.format);
      FillRect(b, 69, 29, 71, 31, 0xFFFFFF);
      // Background 0 keeps the uncovered corners out of the brightness mean.
      Rotate(b, angle, m.antialias, m.mode, 0);
      double cx, cy;
      BrightCentre(b, cx, cy);
      const double theta = angle * std::numbers::pi / 180;
      // Rows run downwards, so a counter-clockwise turn moves a point right of the centre upwards.
      // The 1-bit method truncates each of its terms, which may shift a point by up to two pixels.
      const double near = m.format == px1g ? 2 : 1.5;
      // Distances are taken from the centre of the new, larger raster. At 30 degrees the block
      // should be 20 cos 30 = 17.3 to the right and 20 sin 30 = 10 above it, so the second
      // expectation is -10.
      EXPECT_NEAR(cx - (b.Width() - 1) / 2.0, 20 * std::cos(theta), near);
      EXPECT_NEAR(cy - (b.Height() - 1) / 2.0, -20 * std::sin(theta), near);
    }
}

TEST(PxRotate, RotatingARasterInAFileGivesTheSameResultAsInMemory) {
  const struct {
    TPxPixelFormat format;
    bool antialias;
    TPxAntialiasMode mode;
  } methods[] = {{px24RGB, false, pxrFast},   {px24RGB, true, pxrFast}, {px24RGB, true, pxrBilinear},
                 {px24RGB, true, pxrBicubic}, {px8g, true, pxrFast},    {px1g, true, pxrFast},
                 {px48RGB, true, pxrBicubic}};
  for (const auto& m : methods) {
    SCOPED_TRACE(testing::Message() << PxPixelFormatName(m.format) << " antialias " << m.antialias << " mode "
                                    << int(m.mode));
    // Both rasters start with identical pixels and alpha, as Make derives its seeds without regard
    // to storage. Differences after the turn therefore come from the file path.
    TPxBitmap mem, file;
    Make(mem, 37, 23, m.format, false, true);
    Make(file, 37, 23, m.format, true, true);
    Rotate(mem, 33.3, m.antialias, m.mode, 0x00FF00);
    Rotate(file, 33.3, m.antialias, m.mode, 0x00FF00);
    EXPECT_EQ(file.Location(), pxFile);
    ASSERT_EQ(file.Width(), mem.Width());
    ASSERT_EQ(file.Height(), mem.Height());
    for (int32_t y = 0; y < mem.Height(); ++y)
      for (int32_t x = 0; x < mem.Width(); ++x) {
        ASSERT_EQ(Pixel(file, x, y), Pixel(mem, x, y)) << x << "," << y;
        ASSERT_EQ(Byte(*file.AlphaChannel(), x, y), Byte(*mem.AlphaChannel(), x, y)) << x << "," << y;
      }
  }
}

TEST(PxRotate, CornersUncoveredByTheTurnGetTheBackgroundAndBecomeTransparent) {
  const struct {
    bool antialias;
    TPxAntialiasMode mode;
  } methods[] = {{false, pxrFast}, {true, pxrFast}, {true, pxrBilinear}, {true, pxrBicubic}};
  for (const auto& m : methods) {
    SCOPED_TRACE(testing::Message() << "antialias " << m.antialias << " mode " << int(m.mode));
    TPxBitmap b(60, 40, px24RGB);
    Fill(b, 0x808080);
    // Called for its effect of giving the bitmap an alpha plane. The checks below show it starts
    // out opaque: the centre is still 255 after the turn, while an uncovered corner is 0.
    b.AlphaChannel();
    Rotate(b, 30, m.antialias, m.mode, 0x0000FF);
    // The colour 0x0000FF has red in its low byte, whereas pixels are stored blue first, so red
    // ends up as the third byte.
    EXPECT_EQ(Pixel(b, 0, 0), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(Pixel(b, b.Width() - 1, b.Height() - 1), (std::vector<uint8_t>{0, 0, 255}));
    EXPECT_EQ(Byte(*b.AlphaChannel(), 0, 0), 0);
    EXPECT_EQ(Byte(*b.AlphaChannel(), b.Width() / 2, b.Height() / 2), 255);
    // Interpolating between equal neighbours gives the same value back. 128 is even, so the
    // rounding that lifts odd values in the three-shear method, tested next, does not show here.
    EXPECT_EQ(Pixel(b, b.Width() / 2, b.Height() / 2), (std::vector<uint8_t>{128, 128, 128}));
  }
}

TEST(PxRotate, TheThreeShearsQuantiseTheAngleAndRaiseAnOddFlatValueByOne) {
  TPxBitmap b, before;
  Make(b, 20, 10, px24RGB, false, false);
  Keep(before, b);
  Rotate(b, 0.0004, true, pxrFast, 0);  // 0.0004 degrees is 0 at 1/1000 degree
  ASSERT_EQ(b.Width(), 20);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(Pixel(b, x, y), Pixel(before, x, y));
  for (int value : {11, 12}) {
    TPxBitmap flat(50, 50, px24RGB);
    // The multiplication repeats the value in all three channels: 11 becomes 0x0B0B0B. Both 11 and
    // 12 must come out as 12.
    Fill(flat, value * 0x010101);
    Rotate(flat, 10, true, pxrFast, 0);
    const uint8_t expected = 12;
    EXPECT_EQ(Pixel(flat, flat.Width() / 2, flat.Height() / 2), (std::vector<uint8_t>{expected, expected, expected}));
  }
}

// The interpolating rotation written out from its definition, on one byte per pixel.
// undershoots counts the samples whose sum is -1 or below.
std::vector<uint8_t> ReferenceInterpolation(TPxBitmap& src, double angle, bool bicubic, int32_t& tw, int32_t& th,
                                            int& undershoots) {
  // The source is treated as if it had a black border of 3 pixels on each side, which gives the
  // four-pixel-wide bicubic kernel something to read beyond the edge.
  const int32_t w = src.Width() + 6, h = src.Height() + 6;
  const double t = angle * std::numbers::pi / 180, c = std::cos(t), s = std::sin(t);
  // For the 24 x 16 picture at 17 degrees, w = 30 and h = 22. The width is 0.292 * 21 + 0.956 * 29
  // = 33.87, rounded to 34, and the height 28.56, rounded to 29. Without the border that leaves 28
  // x 23.
  const int32_t bw = int32_t(std::nearbyint(std::fabs(s * (h - 1)) + std::fabs(c * (w - 1))));
  const int32_t bh = int32_t(std::nearbyint(std::fabs(c * (h - 1)) + std::fabs(s * (w - 1))));
  tw = bw - 6, th = bh - 6;
  // Takes coordinates of the bordered picture, shifts them back by 3 and returns 0 for positions
  // outside the real pixels.
  auto at = [&](int64_t x, int64_t y) -> double {
    x -= 3, y -= 3;
    return x >= 0 && y >= 0 && x < src.Width() && y < src.Height() ? Byte(src, int32_t(x), int32_t(y)) : 0;
  };
  // Weights of the four neighbours at distance f past the second one. They add up to 1, so flat
  // areas keep their value. At f = 0.5 they are -0.125, 0.625, 0.625, -0.125; the negative outer
  // ones are what drives samples below zero beside a bright edge.
  auto weights = [](double f, double wt[4]) {
    wt[0] = -f * (1 - f) * (1 - f), wt[1] = 1 - 2 * f * f + f * f * f, wt[2] = f * (1 + f - f * f),
    wt[3] = f * f * (f - 1);
  };
  std::vector<uint8_t> out;
  // The border is left out of the output, which makes it th rows of tw values; the caller relies
  // on that when it indexes with y * tw + x.
  for (int32_t i = 3; i < bh - 3; ++i)
    for (int32_t j = 3; j < bw - 3; ++j) {
      // Works backwards from target to source, so each target pixel gets exactly one sample.
      // Offsets are measured from the target's centre, turned, and added to the source's centre.
      const double x = (j - (bw - 1) / 2.0) * c + (w - 1) / 2.0 - (i - (bh - 1) / 2.0) * s;
      const double y = (j - (bw - 1) / 2.0) * s + (h - 1) / 2.0 + (i - (bh - 1) / 2.0) * c;
      // Truncation and floor differ below zero: x = -0.25 gives x0 = 0 here but a fraction of 0.75
      // further down. The result is unaffected, because the pixels read at such positions are all
      // in the black border.
      const auto x0 = int64_t(std::trunc(x)), y0 = int64_t(std::trunc(y));
      double v;
      if (!bicubic) {
        const double fx = x - std::floor(x), fy = y - std::floor(y);
        const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
        const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
        v = std::trunc(top + (bottom - top) * fy);
      } else {
        double wx[4], wy[4];
        weights(x - double(x0), wx);
        weights(y - double(y0), wy);
        v = 0;
        for (int k = 0; k < 4; ++k) {
          double across = 0;
          for (int m = 0; m < 4; ++m) across += wx[m] * at(x0 - 1 + m, y0 - 1 + k);
          v += wy[k] * across;
        }
        // Truncated towards zero before the test: -0.5 becomes 0 and is not counted, while -3.7
        // becomes -3, counts as an undershoot and is clamped to 0 below.
        v = std::trunc(v);
        if (v <= -1) ++undershoots;
      }
      out.push_back(uint8_t(std::clamp(v, 0.0, 255.0)));
    }
  return out;
}

TEST(PxRotate, InterpolatedSamplesFollowTheirDefinitionAndUndershootBecomesZero) {
  for (bool bicubic : {false, true}) {
    SCOPED_TRACE(bicubic ? "bicubic" : "bilinear");
    // A bright bar on black: bicubic samples beside it go below zero.
    TPxBitmap b(24, 16, px8g);
    FillRect(b, 9, 0, 13, 15, 250);
    FillRect(b, 3, 5, 20, 6, 90);
    int32_t tw, th;
    int undershoots = 0;
    const std::vector<uint8_t> expected = ReferenceInterpolation(b, 17, bicubic, tw, th, undershoots);
    // Each undershoot must come out 0, not its absolute value.
    if (bicubic) {
      // Makes sure the picture really provokes undershoots; without them the comparison would say
      // nothing about how negative sums are handled.
      EXPECT_GT(undershoots, 10);
    }
    RotateAntialiasedGray8(b, 0, bicubic ? pxrBicubic : pxrBilinear, 17);
    ASSERT_EQ(b.Width(), tw);
    ASSERT_EQ(b.Height(), th);
    for (int32_t y = 0; y < th; ++y)
      for (int32_t x = 0; x < tw; ++x) ASSERT_EQ(Byte(b, x, y), expected[size_t(y * tw + x)]) << x << "," << y;
  }
}

TEST(PxRotate, ProgressRisesWithTheSenderGiven) {
  int sender = 0;
  std::vector<int32_t> seen;
  TPxProgressEvent onProgress = [&](void* s, int32_t percent) {
    EXPECT_EQ(s, &sender);
    seen.push_back(percent);
  };
  for (TPxAntialiasMode mode : {pxrFast, pxrBicubic}) {
    seen.clear();
    TPxBitmap b(80, 60, px24RGB);
    Rotate(b, 20, true, mode, 0, &sender, onProgress);
    ASSERT_FALSE(seen.empty());
    // Repeated percentages pass, falling ones do not. The last report has to be above 90 but need
    // not be 100.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen.front(), 0);
    EXPECT_LE(seen.back(), 100);
    EXPECT_GT(seen.back(), 90);
  }
}

// No memory block above a few bytes, no fragments and no file: new rasters cannot be had.
class NoNewRasters {
 public:
  // The current switches are stored before the body turns them off, so the destructor can put back
  // whatever was set.
  NoNewRasters() : fFragments(PxUseFragments), fFile(PxFileFallback) {
    test_hooks::SetLargestMemoryBlock(1000);
    PxUseFragments = PxFileFallback = false;
  }
  // Restoring here covers each way out of the scope, so later tests can allocate again.
  ~NoNewRasters() {
    test_hooks::SetLargestMemoryBlock(-1);
    PxUseFragments = fFragments, PxFileFallback = fFile;
  }

 private:
  bool fFragments, fFile;
};

TEST(PxRotate, WithoutMemoryForTheResultThePictureAndItsAlphaStayAsTheyWere) {
  const struct {
    double angle;
    bool antialias;
    TPxAntialiasMode mode;
  } cases[] = {
      {30, false, pxrFast}, {30, true, pxrFast}, {120, true, pxrFast}, {30, true, pxrBicubic}, {90, true, pxrFast}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " antialias " << c.antialias << " mode " << int(c.mode));
    TPxBitmap b, before;
    Make(b, 60, 20, px24RGB, false, true);
    Keep(before, b);
    {
      // Both rasters are made before the limit applies, since 60 x 20 pixels of 3 bytes need 3600
      // bytes. The inner block ends it again before the comparison.
      NoNewRasters none;
      Rotate(b, c.angle, c.antialias, c.mode, 0);
      // Columns 1..58 and rows 1..18 would need 58 * 18 * 3 = 3132 bytes, above the limit of 1000,
      // so this must fail too. As both calls should leave the picture alone, one comparison
      // afterwards serves for the two.
      Crop(b, 1, 1, 58, 18);
    }
    EXPECT_TRUE(MovedWithAlpha(before, b, Unmoved));
  }
}

// ---- flip and crop -----------------------------------------------------------------

TEST(PxRotate, FlipMirrorsEveryFormatWithItsAlphaPlane) {
  // With 5 rows the middle one must stay in place when the picture is turned upside down, while
  // the 10 columns have no middle.
  for (TPxPixelFormat f : kAllFormats)
    for (bool inFile : {false, true})
      for (TFlipDir dir : {fdHorizontal, fdVertical}) {
        SCOPED_TRACE(testing::Message() << PxPixelFormatName(f) << " " << int(dir) << (inFile ? " file" : ""));
        TPxBitmap b, before;
        Make(b, 10, 5, f, inFile, true);  // 10 pixels: a 1-bit row has 6 bits beyond the width
        Keep(before, b);
        Flip(b, dir);
        EXPECT_TRUE(MovedWithAlpha(before, b, dir == fdHorizontal ? Mirror : UpsideDown));
      }
}

TEST(PxRotate, CropKeepsTheInclusiveRectangleWithItsAlpha) {
  for (bool inFile : {false, true}) {
    SCOPED_TRACE(inFile ? "file" : "memory");
    TPxBitmap b, before;
    Make(b, 150, 250, px24RGB, inFile, true);
    Keep(before, b);
    // Both corners belong to the rectangle: 109 - 10 + 1 = 100 columns and 219 - 20 + 1 = 200
    // rows.
    Crop(b, 10, 20, 109, 219, 0);
    ASSERT_EQ(b.Width(), 100);
    ASSERT_EQ(b.Height(), 200);
    EXPECT_EQ(b.Location(), inFile ? pxFile : pxMemory);
    for (int32_t y = 0; y < 200; y += 7)
      for (int32_t x = 0; x < 100; ++x) {
        ASSERT_EQ(Pixel(b, x, y), Pixel(before, x + 10, y + 20));
        ASSERT_EQ(Byte(*b.AlphaChannel(), x, y), Byte(*before.AlphaChannel(), x + 10, y + 20));
      }
  }
}

TEST(PxRotate, CropOfTheWholePictureOrAnEmptyRectangleChangesNothing) {
  // The first rectangle is the whole 8 x 5 picture, the second has its right side left of its left
  // side, and the third its bottom above its top.
  for (auto r : {std::vector<int32_t>{0, 0, 7, 4}, {5, 0, 4, 4}, {0, 3, 7, 2}}) {
    TPxBitmap b, before;
    Make(b, 8, 5, px8g, false, false);
    Keep(before, b);
    Crop(b, r[0], r[1], r[2], r[3], 0x777777);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(Pixel(b, x, y), Pixel(before, x, y));
  }
}

TEST(PxRotate, CropBeyondThePictureFillsTheOutsideWithTheBackground) {
  for (TPxPixelFormat f : {px24RGB, px8g, px1g}) {
    for (bool inFile : {false, true}) {
      SCOPED_TRACE(testing::Message() << PxPixelFormatName(f) << (inFile ? " file" : ""));
      TPxBitmap b, before;
      Make(b, 6, 4, f, inFile, true);
      Keep(before, b);
      // Columns -2..7 and rows -1..5 make 10 x 7. That adds two columns on the left and right, one
      // row above and two below the 6 x 4 picture.
      Crop(b, -2, -1, 7, 5, 0xFFFFFF);
      ASSERT_EQ(b.Width(), 10);
      ASSERT_EQ(b.Height(), 7);
      // A single filled pixel shows how the format at hand stores the background colour, which
      // spares a table of expected bytes.
      TPxBitmap bg(1, 1, f);
      Fill(bg, 0xFFFFFF);
      for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 10; ++x) {
          const int32_t sx = x - 2, sy = y - 1;
          const bool inside = sx >= 0 && sx < 6 && sy >= 0 && sy < 4;
          ASSERT_EQ(Pixel(b, x, y), inside ? Pixel(before, sx, sy) : Pixel(bg, 0, 0)) << x << "," << y;
          // Alpha outside the old picture is 0, so the added margin is transparent even though its
          // pixels carry the background colour.
          ASSERT_EQ(Byte(*b.AlphaChannel(), x, y), inside ? Byte(*before.AlphaChannel(), sx, sy) : 0);
        }
    }
  }
  TPxBitmap far;
  Make(far, 6, 4, px8g, false, false);
  // Equal channels give the same grey however they are weighted, hence 0x33 in the 8-bit raster.
  Crop(far, 100, 100, 101, 101, 0x333333);  // nothing of the picture: all background
  ASSERT_EQ(far.Width(), 2);
  EXPECT_EQ(Byte(far, 1, 1), 0x33);
}

}  // namespace
