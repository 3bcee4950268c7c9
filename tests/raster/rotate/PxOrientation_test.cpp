/*
 * Checks the turns and mirrorings behind orientation codes 1 to 8 against a table of coordinate
 * lambdas. The main test fills a stored raster with repeatable noise, lets ApplyOrientation change
 * a copy in place, and looks up for each upright pixel the stored pixel the table names. A second
 * test pins one quarter turn with hand-written values, so an error in the table itself would show.
 * The last one confirms that other codes and an empty raster are left as they are.
 */
#include "raster/rotate/PxOrientation.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/raster/RasterTestSupport.h"

using namespace raster;

namespace {

using rastertest::Pixel;

// The seed is passed by value and runs on from row to row, so equal seeds give equal pictures
// while rows differ. The top byte is taken because the low bits of such a generator repeat after
// few steps.
void Fill(TPxBitmap& b, uint32_t seed) {
  for (int32_t y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int32_t i = 0; i < b.RowLen(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      row[i] = uint8_t(seed >> 24);
    }
  }
  b.ReleaseScanline();
}

// Where the upright pixel (x, y) of each orientation comes from in the stored
// w x h raster, and whether the sides swap.
struct TOrientationCase {
  int32_t Code;
  bool Swaps;
  // w and h are the sides of the stored raster, also for the codes that swap them.
  void (*Source)(int32_t x, int32_t y, int32_t w, int32_t h, int32_t& sx, int32_t& sy);
};

// Worked example for code 8 with the 13 x 5 raster used below: the upright picture is 5 x 13, and
// its pixel (0, 0) comes from sx = 13 - 1 - 0 = 12, sy = 0, the stored top right.
const TOrientationCase kCases[] = {
    {1, false, [](int32_t x, int32_t y, int32_t, int32_t, int32_t& sx, int32_t& sy) { sx = x, sy = y; }},
    {2, false, [](int32_t x, int32_t y, int32_t w, int32_t, int32_t& sx, int32_t& sy) { sx = w - 1 - x, sy = y; }},
    {3, false,
     [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t& sx, int32_t& sy) { sx = w - 1 - x, sy = h - 1 - y; }},
    {4, false, [](int32_t x, int32_t y, int32_t, int32_t h, int32_t& sx, int32_t& sy) { sx = x, sy = h - 1 - y; }},
    {5, true, [](int32_t x, int32_t y, int32_t, int32_t, int32_t& sx, int32_t& sy) { sx = y, sy = x; }},
    {6, true, [](int32_t x, int32_t y, int32_t, int32_t h, int32_t& sx, int32_t& sy) { sx = y, sy = h - 1 - x; }},
    {7, true,
     [](int32_t x, int32_t y, int32_t w, int32_t h, int32_t& sx, int32_t& sy) { sx = w - 1 - y, sy = h - 1 - x; }},
    {8, true, [](int32_t x, int32_t y, int32_t w, int32_t, int32_t& sx, int32_t& sy) { sx = w - 1 - y, sy = x; }},
};

// Every pixel of the upright raster (and of its alpha plane) against the stored one.
void ExpectOriented(TPxBitmap& upright, TPxBitmap& stored, const TOrientationCase& c, bool alpha) {
  const int32_t w = stored.Width(), h = stored.Height();
  // The sizes come first because the loops below would otherwise look up coordinates outside the
  // stored raster. An ASSERT leaves just this helper, so the calling test goes on with its next
  // case.
  ASSERT_EQ(upright.Width(), c.Swaps ? h : w);
  ASSERT_EQ(upright.Height(), c.Swaps ? w : h);
  ASSERT_EQ(upright.PixelFormat(), stored.PixelFormat());
  ASSERT_EQ(upright.HasAlphaChannel(), alpha);
  for (int32_t y = 0; y < upright.Height(); ++y)
    for (int32_t x = 0; x < upright.Width(); ++x) {
      int32_t sx = 0, sy = 0;
      c.Source(x, y, w, h, sx, sy);
      ASSERT_EQ(Pixel(upright, x, y), Pixel(stored, sx, sy)) << "code " << c.Code << " at " << x << "," << y;
      if (alpha) {
        ASSERT_EQ(Pixel(*upright.AlphaChannel(), x, y), Pixel(*stored.AlphaChannel(), sx, sy))
            << "alpha, code " << c.Code << " at " << x << "," << y;
      }
    }
}

struct TFormatCase {
  TPxPixelFormat Format;
  bool Alpha;
  bool InFile;
};

}  // namespace

TEST(ApplyOrientation, EveryCodeMapsEveryPixelOfEveryFormatAndTheAlphaPlane) {
  const TFormatCase formats[] = {{px24RGB, true, false}, {px24RGB, true, true}, {px1g, false, false},
                                 {px8g, true, false},    {px16g, false, false}, {px32RGB, true, false},
                                 {px48RGB, false, true}, {pxCMYK, false, false}};
  for (const TFormatCase& f : formats)
    for (const TOrientationCase& c : kCases) {
      SCOPED_TRACE(testing::Message() << "format " << int(f.Format) << " code " << c.Code);
      TPxBitmap stored;
      // The limit has to be set before Allocate, which is where the storage is chosen.
      if (f.InFile) stored.SetMinFileSize(1);
      // Unequal odd sides expose swapped axes, and 13 one-bit pixels leave 3 unused bits in the
      // second byte of a row.
      ASSERT_TRUE(stored.Allocate(13, 5, f.Format));
      Fill(stored, uint32_t(c.Code * 7 + int(f.Format)));
      // The plane is touched just for formats marked Alpha, since ExpectOriented also demands that
      // the others end up without one.
      if (f.Alpha) Fill(*stored.AlphaChannel(), 99);
      TPxBitmap upright(stored);
      ApplyOrientation(upright, c.Code);
      ExpectOriented(upright, stored, c, f.Alpha);
    }
}

TEST(ApplyOrientation, QuarterTurnClockwiseOfFourByTwo) {
  TPxBitmap b;
  ASSERT_TRUE(b.Allocate(4, 2, px8g));
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) b.GetScanline(y)[x] = uint8_t(10 * y + x);  // top row 0..3, bottom 10..13
  ApplyOrientation(b, 6);
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 4);
  EXPECT_EQ(b.GetScanline(0)[0], 10);  // stored bottom-left
  EXPECT_EQ(b.GetScanline(0)[1], 0);   // stored top-left
  EXPECT_EQ(b.GetScanline(3)[0], 13);  // stored bottom-right
  EXPECT_EQ(b.GetScanline(3)[1], 3);   // stored top-right
}

TEST(ApplyOrientation, CodesOutsideTwoToEightAndEmptyRastersAreLeftAlone) {
  // 65536 + 6 equals 6 in its low 16 bits and -6 does so in absolute value, so a code that is
  // narrowed or loses its sign would turn the picture here.
  for (const int32_t code : {0, 1, 9, -6, 65536 + 6}) {
    TPxBitmap b;
    ASSERT_TRUE(b.Allocate(3, 2, px24RGB));
    Fill(b, 5);
    TPxBitmap before(b);
    ApplyOrientation(b, code);
    ASSERT_EQ(b.Width(), 3);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(Pixel(b, x, y), Pixel(before, x, y)) << "code " << code;
  }
  TPxBitmap empty;
  ApplyOrientation(empty, 6);
  EXPECT_TRUE(empty.IsEmpty());
}
