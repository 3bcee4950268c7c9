/*
 * Checks the editing operations on rasters: canvas resize, fills, rectangle copies and moves,
 * alpha merging and flattening, whole-image tests and the blend formulas. Most cases give each
 * pixel a value that tells its place, run one operation and work out the expected value of each
 * pixel from the coordinates. Several run twice, in memory and in a file, because both kinds of
 * storage must give the same result. The Full flag and the alpha plane are state kept beside the
 * pixels, so they are checked on their own.
 */
#include "raster/edit/PxEdit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "raster/colour/PxCIELab.h"
#include "raster/colour/PxCMYK.h"

using namespace raster;

namespace {

constexpr TPxPixelFormat kByteFormats[] = {px8p, px8g, px16g, px24RGB, px32f, pxCMYK, px48RGB, pxCIELab, px32RGB};

// Works for formats of whole bytes only: at 1 bit per pixel the count would be 0, and those
// rasters are read with Bit. The bytes are copied out before the row is released.
std::vector<uint8_t> PixelBytes(TPxBitmap& b, int32_t x, int32_t y) {
  const int n = b.BitCount() / 8;
  const uint8_t* p = b.GetScanline(y) + int64_t(x) * n;
  std::vector<uint8_t> v(p, p + n);
  b.ReleaseScanline();
  return v;
}

uint8_t Byte(TPxBitmap& b, int32_t x, int32_t y) { return PixelBytes(b, x, y)[0]; }

// The stored bytes are blue, green, red, the same order as the members of TRGB.
TRGB Rgb(TPxBitmap& b, int32_t x, int32_t y) {
  const auto v = PixelBytes(b, x, y);
  return {v[0], v[1], v[2]};
}

// Steps 3 bytes per pixel, so it fits px24RGB only.
void SetRgb(TPxBitmap& b, int32_t x, int32_t y, TRGB c) {
  uint8_t* p = b.GetScanline(y) + int64_t(x) * 3;
  p[0] = c.b, p[1] = c.g, p[2] = c.r;
  b.ReleaseScanline();
}

// One byte per pixel: for px8g rasters and alpha planes.
void SetByte(TPxBitmap& b, int32_t x, int32_t y, uint8_t v) {
  b.GetScanline(y)[x] = v;
  b.ReleaseScanline();
}

// The leftmost pixel is the highest bit: x = 9 is bit 6 of byte 1.
bool Bit(TPxBitmap& b, int32_t x, int32_t y) {
  const bool v = (b.GetScanline(y)[x >> 3] >> (7 - (x & 7))) & 1;
  b.ReleaseScanline();
  return v;
}

// A px8g raster whose pixel (x, y) holds 10 y + x + 1 (never 0, the background).
void Numbered(TPxBitmap& b, int32_t w, int32_t h, bool inFile) {
  // A minimum file size of 1 sends even these tiny rasters to a file, provided it is set before
  // Allocate. Widths up to 10 keep the values distinct, and the value has to fit a byte.
  if (inFile) b.SetMinFileSize(1);
  EXPECT_TRUE(b.Allocate(w, h, px8g));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) SetByte(b, x, y, uint8_t(10 * y + x + 1));
}

void Rgb24(TPxBitmap& b, int32_t w, int32_t h, TRGB c) {
  // A failed ASSERT here leaves only this helper; the calling test goes on.
  ASSERT_TRUE(b.Allocate(w, h, px24RGB));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) SetRgb(b, x, y, c);
}

// ---- canvas resize -----------------------------------------------------------

struct ResizeCase {
  // Old size first, then the new one. A negative landing place means that columns or rows are cut
  // off on the left or top.
  int32_t w0, h0, w, h;
  TPxHAlign ha;
  TPxVAlign va;
  int32_t ox, oy;  // where the old pixel (0, 0) lands
};

TEST(PxEdit, ResizePlacesTheOldPictureByItsAlignmentAndPadsWithTheBackground) {
  // Centring halves the difference and drops the fraction: from 4 to 7 columns gives 3 / 2 = 1,
  // from 3 to 8 rows gives 5 / 2 = 2, and from 6 to 4 gives -1.
  const ResizeCase cases[] = {
      {4, 2, 7, 2, pxhCenter, pxvTop, 1, 0},  // old columns at 1..4, odd pixel to the right
      {4, 2, 7, 2, pxhRight, pxvTop, 3, 0},       {4, 2, 7, 2, pxhLeft, pxvTop, 0, 0},
      {6, 6, 4, 4, pxhCenter, pxvCenter, -1, -1},  // keeps the centre 4 x 4
      {6, 6, 4, 4, pxhRight, pxvBottom, -2, -2},   // keeps the bottom-right 4 x 4
      {6, 6, 4, 4, pxhLeft, pxvTop, 0, 0},        {3, 3, 6, 8, pxhCenter, pxvCenter, 1, 2},
      {3, 3, 6, 8, pxhRight, pxvBottom, 3, 5},    {5, 2, 3, 5, pxhCenter, pxvBottom, -1, 3},
  };
  for (bool inFile : {false, true})
    for (const ResizeCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.w0 << "x" << c.h0 << " to " << c.w << "x" << c.h << " ha " << int(c.ha)
                                      << " va " << int(c.va) << (inFile ? " file" : ""));
      TPxBitmap b;
      Numbered(b, c.w0, c.h0, inFile);
      ASSERT_TRUE(Resize(b, c.w, c.h, 0, 255, c.ha, c.va));
      ASSERT_EQ(b.Width(), c.w);
      ASSERT_EQ(b.Height(), c.h);
      for (int32_t y = 0; y < c.h; ++y)
        for (int32_t x = 0; x < c.w; ++x) {
          // Goes back from the new pixel to the old one. For 4 to 7 columns centred, x = 4 is old
          // column 3, while x = 5 would be column 4, which does not exist, so 0 is expected.
          const int32_t x0 = x - c.ox, y0 = y - c.oy;
          const bool old = x0 >= 0 && x0 < c.w0 && y0 >= 0 && y0 < c.h0;
          ASSERT_EQ(Byte(b, x, y), old ? 10 * y0 + x0 + 1 : 0) << "at " << x << "," << y;
        }
    }
}

TEST(PxEdit, ResizeGivesThePaddingTheBackgroundColourAndTheAlphaValue) {
  for (int32_t alphaValue : {255, 0}) {
    TPxBitmap b;
    Rgb24(b, 2, 2, {1, 2, 3});
    // One alpha byte is about to become 77, so the plane may no longer count as wholly 255.
    b.AlphaChannel()->SetFull(false);
    SetByte(*b.AlphaChannel(), 0, 0, 77);
    // Two columns centred in four start at 1, and two rows in three start at 0. The old pixel (0,
    // 0) is now at (1, 0) and the old (1, 1) at (2, 1); columns 0 and 3 and row 2 are padding.
    ASSERT_TRUE(Resize(b, 4, 3, 0x0000FF, alphaValue, pxhCenter, pxvCenter));
    EXPECT_EQ(Rgb(b, 0, 0), (TRGB{0, 0, 255}));
    EXPECT_EQ(Rgb(b, 3, 2), (TRGB{0, 0, 255}));
    EXPECT_EQ(Rgb(b, 1, 0), (TRGB{1, 2, 3}));
    EXPECT_EQ(Byte(*b.AlphaChannel(), 1, 0), 77);
    EXPECT_EQ(Byte(*b.AlphaChannel(), 2, 1), 255);
    EXPECT_EQ(Byte(*b.AlphaChannel(), 0, 0), alphaValue);
    EXPECT_EQ(Byte(*b.AlphaChannel(), 3, 2), alphaValue);
  }
}

TEST(PxEdit, ResizeOfAnEmptyRasterRecordsTheSizeAndRefusesSizesBelowOne) {
  TPxBitmap b;
  // With no pixels to move the call still succeeds and only the size is set.
  EXPECT_TRUE(Resize(b, 5, 3, 0, 255, pxhCenter, pxvCenter));
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.Height(), 3);
  TPxBitmap c;
  Numbered(c, 3, 3, false);
  // A refused size leaves the raster as it was, in size and in pixels.
  EXPECT_FALSE(Resize(c, 0, 3, 0, 255, pxhLeft, pxvTop));
  EXPECT_EQ(c.Width(), 3);
  EXPECT_EQ(Byte(c, 2, 2), 23);
}

// ---- fills -----------------------------------------------------------------------

TEST(PxEdit, FillWritesTheValueOfEveryFormatIntoEveryPixel) {
  // Colour values carry red in the low byte, while RGBToCMYK below takes it in the high byte; both
  // 0x0000FF and 0xFF0000 therefore mean pure red here.
  const double red = 0x0000FF;
  uint8_t lab[3];
  RGBToCIELab(lab, {0, 0, 255});
  const uint32_t cmyk = RGBToCMYK(0xFF0000);
  const float half = 0.5f;
  uint8_t halfBytes[4];
  std::memcpy(halfBytes, &half, 4);
  // Whole-number formats keep the low bits: 300 - 256 = 44 in a byte, and 70000 = 0x11170 leaves
  // 0x1170 in 16 bits, stored low byte first. Red is the last byte of a px24RGB pixel but the
  // first two bytes of a px48RGB pixel.
  struct Case {
    TPxPixelFormat format;
    double value;
    std::vector<uint8_t> pixel;
  } cases[] = {
      {px8g, 300, {44}},
      {px8p, 7, {7}},
      {px16g, 70000, {0x70, 0x11}},
      {px32f, 0.5, {halfBytes[0], halfBytes[1], halfBytes[2], halfBytes[3]}},
      {px24RGB, red, {0, 0, 255}},
      {px48RGB, red, {0xFF, 0xFF, 0, 0, 0, 0}},
      {pxCMYK, red, {uint8_t(cmyk), uint8_t(cmyk >> 8), uint8_t(cmyk >> 16), uint8_t(cmyk >> 24)}},
      {pxCIELab, red, {lab[0], lab[1], lab[2]}},
  };
  for (bool inFile : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << PxPixelFormatName(c.format) << (inFile ? " file" : ""));
      TPxBitmap b;
      if (inFile) b.SetMinFileSize(1);
      ASSERT_TRUE(b.Allocate(5, 3, c.format));
      Fill(b, c.value);
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x) ASSERT_EQ(PixelBytes(b, x, y), c.pixel) << x << "," << y;
    }
}

TEST(PxEdit, FillSetsFullOnlyForTheWhiteOrMaximumValue) {
  // The flag follows the value passed in, not the byte stored: 511 writes 255 everywhere and still
  // leaves Full unset. For px1g, 3 counts as white and 0.5 does not.
  struct Case {
    TPxPixelFormat format;
    double value;
    bool full;
  } cases[] = {{px8g, 255, true},         {px8g, 511, false},         {px1g, 3, true},          {px1g, 0.5, false},
               {px16g, 65535, true},      {px16g, 65534, false},      {px32f, 1.0, true},       {px32f, 0.99, false},
               {px24RGB, 0xFFFFFF, true}, {px24RGB, 0xFFFFFE, false}, {px48RGB, 0xFFFFFF, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << PxPixelFormatName(c.format) << " " << c.value);
    TPxBitmap b(4, 2, c.format);
    Fill(b, c.value);
    EXPECT_EQ(b.Full(), c.full);
  }
  TPxBitmap g(4, 2, px8g);
  Fill(g, 511);
  EXPECT_EQ(Byte(g, 3, 1), 255);
}

TEST(PxEdit, FillOfPx32RGBCoversRowZeroAndKeepsTheFourthBytes) {
  for (bool inFile : {false, true}) {
    TPxBitmap b;
    if (inFile) b.SetMinFileSize(1);
    ASSERT_TRUE(b.Allocate(3, 2, px32RGB));
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x) b.GetScanline(y)[x * 4 + 3] = uint8_t(40 + x + y);
    // The fourth bytes now differ from pixel to pixel, so a fill that touches them is noticed.
    b.ReleaseScanline();
    Fill(b, 0x00FF8040);
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x)
        EXPECT_EQ(PixelBytes(b, x, y), (std::vector<uint8_t>{0xFF, 0x80, 0x40, uint8_t(40 + x + y)}));
  }
}

TEST(PxEdit, FillRectClipsToTheRasterAndIgnoresReversedCorners) {
  TPxBitmap b(5, 4, px8g);
  // Left 3 is greater than right 1; the corners are not swapped and nothing is drawn.
  FillRect(b, 3, 0, 1, 3, 9);
  EXPECT_TRUE(IsAllBlack(b));
  // Corners are inclusive, so after clipping this covers columns and rows 0 and 1.
  FillRect(b, -2, -5, 1, 1, 9);
  // 300.7 is cut to 300, whose low byte is 44.
  FillRect(b, 3, 2, 40, 40, 300.7);  // low byte of Trunc
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const int expected = (x <= 1 && y <= 1) ? 9 : (x >= 3 && y >= 2) ? 44 : 0;
      EXPECT_EQ(Byte(b, x, y), expected) << x << "," << y;
    }
  TPxBitmap f(3, 1, px32f);
  // 0.75 is cut to 0 before it is stored, even though the format could hold it.
  FillRect(f, 0, 0, 2, 0, 0.75);  // whole numbers only
  EXPECT_EQ(PixelBytes(f, 1, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_FALSE(f.Full());
}

TEST(PxEdit, FillRectSetsAndClearsBitsOfA1BitRaster) {
  TPxBitmap b(20, 2, px1g);
  FillRect(b, 3, 0, 12, 1, 1);
  // Clears two bits inside the run just set, in row 1 only; row 0 must keep its whole run across
  // the byte boundary.
  FillRect(b, 5, 1, 6, 1, 0);
  for (int32_t x = 0; x < 20; ++x) {
    EXPECT_EQ(Bit(b, x, 0), x >= 3 && x <= 12) << x;
    EXPECT_EQ(Bit(b, x, 1), x >= 3 && x <= 12 && (x < 5 || x > 6)) << x;
  }
}

// ---- rectangle copies ------------------------------------------------------------

struct CopyCase {
  int32_t srcX, srcY, dstX, dstY, w, h;
  // Kept apart from the requested size so that each case states its clipped result directly.
  int32_t dx0, dy0, dx1, dy1;  // inclusive target rectangle written (dx1 < dx0: nothing)
};

TEST(PxEdit, CopyRectToCopiesWhatLiesInsideBothRasters) {
  // In the third case the source columns -2 to 1 overlap the raster in 0 and 1, which keep their
  // distance from the corner and land in columns 2 and 3; the rows behave alike. Clipping must
  // shift the target, not slide the picture into its corner.
  const CopyCase cases[] = {
      {1, 1, 2, 1, 3, 2, 2, 1, 4, 2},   {0, 0, -3, 0, 6, 2, 0, 0, 2, 1},  // three columns narrower, from column 3
      {-2, -1, 0, 0, 4, 3, 2, 1, 3, 2},  // a source rectangle sticking out moves with it
      {0, 0, 5, 0, 3, 3, 5, 0, 5, 2},    // cut at the target's right edge
      {0, 0, 6, 0, 3, 3, 1, 0, 0, 0},    // right of the target: nothing
      {0, 0, 0, 5, 3, 3, 1, 0, 0, 0},    // below the target: nothing
      {7, 0, 0, 0, 3, 3, 1, 0, 0, 0},    // right of the source: nothing
      {-4, 0, 0, 0, 4, 3, 1, 0, 0, 0},   // left of the source: nothing
      {0, 0, 0, 0, -1, 3, 1, 0, 0, 0},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcX << "," << c.srcY << " to " << c.dstX << "," << c.dstY << " " << c.w << "x"
                                    << c.h);
    TPxBitmap src;
    Numbered(src, 7, 4, false);
    TPxBitmap dst(6, 5, px8g);
    CopyRectTo(src, dst, c.srcX, c.srcY, c.dstX, c.dstY, c.w, c.h);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        const bool in = x >= c.dx0 && x <= c.dx1 && y >= c.dy0 && y <= c.dy1;
        // The source pixel that belongs to this target pixel; its coordinates give the number
        // Numbered put there.
        const int32_t sx = x - c.dstX + c.srcX, sy = y - c.dstY + c.srcY;
        ASSERT_EQ(Byte(dst, x, y), in ? 10 * sy + sx + 1 : 0) << x << "," << y;
      }
  }
}

TEST(PxEdit, CopyRectToAnEmptyRasterOrBetweenUnrelatedFormatsCopiesNothing) {
  TPxBitmap src;
  Numbered(src, 4, 4, false);
  TPxBitmap empty;
  CopyRectTo(src, empty, 0, 0, 0, 0, 4, 4);
  CopyRectTo(empty, src, 0, 0, 0, 0, 4, 4);
  EXPECT_TRUE(empty.IsEmpty());
  TPxBitmap rgb(4, 4, px24RGB);
  // Three-byte pixels cannot be copied as grey ones, so the call leaves the target alone and pixel
  // (3, 3) keeps 10 * 3 + 3 + 1 = 34.
  CopyRectTo(rgb, src, 0, 0, 0, 0, 4, 4);
  EXPECT_EQ(Byte(src, 3, 3), 34);
}

TEST(PxEdit, CopyRectToCopiesWholePixelsBitsAndBitsAsBlackAndWhite) {
  TPxBitmap a(3, 2, px32RGB), b(3, 2, px32RGB);
  for (int i = 0; i < 12; ++i) a.GetScanline(1)[i] = uint8_t(i + 1);
  a.ReleaseScanline();
  // Pixel 1 of row 1 starts at byte 4, which holds 5; all four bytes of each pixel are taken.
  CopyRectTo(a, b, 1, 1, 0, 0, 2, 1);
  EXPECT_EQ(PixelBytes(b, 0, 0), (std::vector<uint8_t>{5, 6, 7, 8}));
  EXPECT_EQ(PixelBytes(b, 1, 0), (std::vector<uint8_t>{9, 10, 11, 12}));

  TPxBitmap bits(19, 1, px1g), copy(19, 1, px1g), rgb(19, 1, px24RGB);
  for (int32_t x : {0, 2, 3, 9, 10, 17}) FillRect(bits, x, 0, x, 0, 1);
  // Starting from all ones makes a bit wrongly cleared outside the copied run visible.
  FillRect(copy, 0, 0, 18, 0, 1);
  // Source bit 1 goes to target bit 5, so target bit x comes from source bit x - 4, for x from 5
  // to 16.
  CopyRectTo(bits, copy, 1, 0, 5, 0, 12, 1);  // unaligned on both sides
  CopyRectTo(bits, rgb, 0, 0, 0, 0, 19, 1);
  for (int32_t x = 0; x < 19; ++x) {
    const bool inside = x >= 5 && x < 17;
    EXPECT_EQ(Bit(copy, x, 0), inside ? Bit(bits, x - 4, 0) : true) << x;
    EXPECT_EQ(Rgb(rgb, x, 0).g, Bit(bits, x, 0) ? 255 : 0) << x;
  }
}

TEST(PxEdit, MoveRegionMovesARectangleAndFillsItsOldPlace) {
  for (bool inFile : {false, true}) {
    TPxBitmap b;
    Numbered(b, 6, 4, inFile);
    // The 3 x 2 rectangle lands with its corner at (2, 1), so pixel (2, 1) belongs to both places.
    // It must end as 1, the value moved from (0, 0): filling the old place after the move would
    // wipe it, and copying without regard to the overlap could read pixels already overwritten.
    MoveRegion(b, 0, 0, 2, 1, 2, 1, 0, true);  // overlapping source and target
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 6; ++x) {
        int expected = 10 * y + x + 1;
        if (x >= 2 && x <= 4 && y >= 1 && y <= 2)
          expected = 10 * (y - 1) + (x - 2) + 1;
        else if (x <= 2 && y <= 1)
          expected = 0;
        ASSERT_EQ(Byte(b, x, y), expected) << x << "," << y;
      }
  }
}

// ---- alpha -----------------------------------------------------------------------

TEST(PxEdit, MergeWithAlphaReplacesTheCoveredPixelsOfAnOpaqueSource) {
  TPxBitmap dst, src;
  Rgb24(dst, 3, 3, {10, 20, 30});
  Rgb24(src, 2, 2, {200, 100, 50});
  // A size of -1 keeps the source's own size, and 255 is full opacity.
  MergeWithAlpha(dst, src, 1, 1, -1, -1, 255, rfNone, pxlNormal);
  EXPECT_EQ(Rgb(dst, 2, 2), (TRGB{200, 100, 50}));
  EXPECT_EQ(Rgb(dst, 0, 0), (TRGB{10, 20, 30}));
  EXPECT_EQ(Byte(*dst.AlphaChannel(), 1, 1), 255);
  // The source is changed by the call: it comes back with an alpha plane it was not given here.
  EXPECT_TRUE(src.HasAlphaChannel());
}

TEST(PxEdit, MergeWithAlphaBlendsByTransparencyAndBothAlphaPlanes) {
  // Opacity of the source, about 0.502. For 200 over 10 this gives 100.39 + 4.98 = 105.37, rounded
  // to 105.
  const double o = 128 / 255.0;
  auto mix = [&](int s, int d) { return uint8_t(std::nearbyint(s * o + d * (1 - o))); };
  const struct {
    uint8_t dstAlpha, srcAlpha;
    int32_t transparency;
    TRGB expected;
    uint8_t alpha;
  } cases[] = {
      {255, 255, 128, {mix(200, 10), mix(101, 20), mix(50, 31)}, 255},
      {0, 0, 0, {200, 101, 50}, 0},        // nothing visible: the colour is the source's
      {0, 100, 255, {200, 101, 50}, 100},  // over a transparent destination: the source with its alpha
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.dstAlpha) << " " << int(c.srcAlpha) << " " << c.transparency);
    TPxBitmap dst, src;
    Rgb24(dst, 1, 1, {10, 20, 31});
    Rgb24(src, 1, 1, {200, 101, 50});
    SetByte(*dst.AlphaChannel(), 0, 0, c.dstAlpha);
    SetByte(*src.AlphaChannel(), 0, 0, c.srcAlpha);
    MergeWithAlpha(dst, src, 0, 0, -1, -1, c.transparency, rfNone, pxlNormal);
    EXPECT_EQ(Rgb(dst, 0, 0), c.expected);
    EXPECT_EQ(Byte(*dst.AlphaChannel(), 0, 0), c.alpha);
  }
}

TEST(PxEdit, MergeWithAlphaAtANegativePositionSkipsSourceColumnsAndRows) {
  TPxBitmap dst;
  Rgb24(dst, 4, 4, {0, 0, 0});
  TPxBitmap src(12, 3, px24RGB);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 12; ++x) SetRgb(src, x, y, {uint8_t(x), uint8_t(y), 9});
  // Source column 10 and row 1 meet the target's corner. Two of the 12 columns and two of the 3
  // rows remain, so column 2 and row 2 of the target stay black.
  MergeWithAlpha(dst, src, -10, -1, -1, -1, 255, rfNone, pxlNormal);
  EXPECT_EQ(Rgb(dst, 0, 0), (TRGB{10, 1, 9}));
  EXPECT_EQ(Rgb(dst, 1, 1), (TRGB{11, 2, 9}));
  EXPECT_EQ(Rgb(dst, 2, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(Rgb(dst, 0, 2), (TRGB{0, 0, 0}));
}

TEST(PxEdit, MergeWithAlphaResamplesTheSourceToTheWantedSize) {
  TPxBitmap dst;
  Rgb24(dst, 6, 6, {0, 0, 0});
  TPxBitmap src;
  Rgb24(src, 2, 2, {60, 70, 80});
  // The 4 x 4 result covers columns and rows 1 to 4. A source of one colour must keep that colour
  // exactly through the filter, at the edges too.
  MergeWithAlpha(dst, src, 1, 1, 4, 4, 255, rfTriangle, pxlNormal);
  EXPECT_EQ(Rgb(dst, 1, 1), (TRGB{60, 70, 80}));
  EXPECT_EQ(Rgb(dst, 4, 4), (TRGB{60, 70, 80}));
  EXPECT_EQ(Rgb(dst, 5, 5), (TRGB{0, 0, 0}));
  // The scaling works on a copy; the caller's source keeps its size.
  EXPECT_EQ(src.Width(), 2);
}

TEST(PxEdit, MergeAlphaRectToRaisesTheTargetAlphaToTheLargerOfBoth) {
  TPxBitmap src(3, 3, px24RGB), dst(4, 4, px24RGB);
  FillRect(*dst.AlphaChannel(), 0, 0, 3, 3, 50);
  TPxBitmap zero(3, 3, px24RGB);
  Fill(*zero.AlphaChannel(), 0);
  // The larger of 0 and 50 is 50, so a transparent source lowers nothing.
  MergeAlphaRectTo(zero, dst, 0, 0, 0, 0, 3, 3);
  EXPECT_EQ(Byte(*dst.AlphaChannel(), 1, 1), 50);
  // The source alpha was never set and counts as 255, which is larger than 50.
  MergeAlphaRectTo(src, dst, 0, 0, 2, 2, 3, 3);  // clipped to 2 x 2
  EXPECT_TRUE(src.HasAlphaChannel());
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Byte(*dst.AlphaChannel(), x, y), x >= 2 && y >= 2 ? 255 : 50);
}

TEST(PxEdit, RemoveAlphaChannelFlattensOntoTheBackgroundDividingBy256) {
  // Dividing by 256 darkens even an opaque pixel: 255 * 255 / 256 = 254.004, which gives 254. At
  // alpha 128 the result is the middle of 200 and 100, since 0x64 is 100.
  struct Case {
    uint8_t value, alpha;
    int32_t background;
    uint8_t expected;
  } cases[] = {{255, 255, 0, 254}, {255, 0, 0, 0}, {200, 128, 0x646464, 150}, {0, 1, 0x646464, 99}};
  for (const Case& c : cases) {
    TPxBitmap b;
    Rgb24(b, 1, 1, {c.value, c.value, c.value});
    SetByte(*b.AlphaChannel(), 0, 0, c.alpha);
    RemoveAlphaChannel(b, true, c.background);
    EXPECT_FALSE(b.HasAlphaChannel());
    EXPECT_EQ(Rgb(b, 0, 0), (TRGB{c.expected, c.expected, c.expected})) << int(c.value) << " " << int(c.alpha);
  }
  TPxBitmap keep;
  Rgb24(keep, 1, 1, {9, 9, 9});
  SetByte(*keep.AlphaChannel(), 0, 0, 0);
  // Without flattening the plane is simply dropped, so even a fully transparent pixel keeps its
  // colour.
  RemoveAlphaChannel(keep, false, 0);
  EXPECT_FALSE(keep.HasAlphaChannel());
  EXPECT_EQ(Rgb(keep, 0, 0), (TRGB{9, 9, 9}));
}

// ---- whole-image tests -------------------------------------------------------------

TEST(PxEdit, SyncFullAndIsAllBlackLookOnlyAtPixelBytes) {
  TPxBitmap b(5, 3, px1g);  // 5 bits of each row's first byte; padding ignored
  EXPECT_TRUE(IsAllBlack(b));
  FillRect(b, 0, 0, 4, 2, 1);
  // Each row byte is now 0xF8, not 0xFF, and the flag is taken from whole bytes.
  SyncFull(b);
  EXPECT_FALSE(b.Full());  // the 3 bits beyond the width are 0 in the pixel byte
  TPxBitmap g(5, 3, px8g);
  g.FillBytes(255);
  // FillBytes also filled the bytes beyond the width; clearing one in each row shows that they are
  // not looked at.
  for (int32_t y = 0; y < 3; ++y) g.GetScanline(y)[5] = 0;  // padding
  g.ReleaseScanline();
  SyncFull(g);
  EXPECT_TRUE(g.Full());
  SetByte(g, 4, 2, 254);
  // Writing through a row pointer does not update the flag, so SyncFull has to be called after it.
  SyncFull(g);
  EXPECT_FALSE(g.Full());
  EXPECT_FALSE(IsAllBlack(g));
}

TEST(PxEdit, IsGrayScaleLooksAtChannelsOrThePalette) {
  for (TPxPixelFormat f : {px8g, px16g, px1g, px32f}) {
    TPxBitmap b(3, 3, f);
    Fill(b, 123);
    EXPECT_TRUE(IsGrayScale(b)) << PxPixelFormatName(f);
  }
  for (TPxPixelFormat f : {px24RGB, px32RGB, px48RGB}) {
    TPxBitmap b(3, 3, f);
    Fill(b, 0x808080);
    EXPECT_TRUE(IsGrayScale(b)) << PxPixelFormatName(f);
    // Only the last pixel changes, and one of its channels by a single step, so the check has to
    // reach the end of the raster and allow no tolerance.
    FillRect(b, 2, 2, 2, 2, 0x808081);
    EXPECT_FALSE(IsGrayScale(b)) << PxPixelFormatName(f);
  }
  TPxBitmap p(2, 2, px8p);
  for (int i = 0; i < p.PaletteLength(); ++i) p.SetPaletteEntry(i, {uint8_t(i), uint8_t(i), uint8_t(i)});
  EXPECT_TRUE(IsGrayScale(p));
  // One coloured entry is enough, although no pixel was set to use it.
  p.SetPaletteEntry(200, {1, 2, 1});
  EXPECT_FALSE(IsGrayScale(p));
}

// ---- blend operations -----------------------------------------------------------------

TEST(PxEdit, BlendPixelCombinesChannelsByEachOperation) {
  // Results are clamped and fractions cut: 200 + 100 becomes 255, and the average of 3 and 8 is 5.
  // Scaling divides by a power of two, not by 255: 128 * 255 / 256 = 127.5 gives 127, and
  // exclusion, s + d - s * d / 128, leaves 2 for two values of 255 instead of 0. Dividing by a
  // source of 0 keeps the destination.
  struct Case {
    TPxRenderOperation op;
    // Several operations are one formula with source and destination exchanged. Overlay chooses
    // its branch by d and hard light by s: overlay of 100 and 200 and hard light of 200 and 100
    // both give 255 - 155 * 55 / 128 = 189. Reflect and glow, freeze and eat, and the inverse
    // dodge and burn pair up in the same way, so the order of s and d matters.
    uint8_t s, d, expected;
  } cases[] = {
      {pxlNormal, 10, 200, 10},
      {pxlAdd, 200, 100, 255},
      {pxlSub, 50, 20, 30},
      {pxlDiv, 0, 200, 200},
      {pxlDiv, 10, 200, 20},
      {pxlMul, 128, 255, 127},
      {pxlOR, 0x0F, 0xF0, 0xFF},
      {pxlAND, 0x3C, 0x0F, 0x0C},
      {pxlXOR, 0xFF, 0x0F, 0xF0},
      {pxlMAX, 3, 9, 9},
      {pxlMIN, 3, 9, 3},
      {pxlAverage, 3, 8, 5},
      {pxlScreen, 128, 128, 191},
      {pxlNegation, 200, 200, 110},
      {pxlExclusion, 200, 100, 144},
      {pxlExclusion, 255, 255, 2},
      {pxlOverlay, 100, 100, 78},
      {pxlOverlay, 100, 200, 189},
      {pxlHardLight, 200, 100, 189},
      {pxlSoftLight, 255, 64, 127},
      {pxlXFader, 128, 128, 128},
      {pxlColorEdge, 255, 1, 255},
      {pxlColorEdge, 127, 100, 200},
      {pxlColorBurn, 0, 50, 0},
      {pxlColorBurn, 128, 200, 145},
      {pxlInverseColorDodge, 100, 127, 200},
      {pxlInverseColorBurn, 200, 128, 145},
      {pxlSoftDodge, 200, 100, 185},
      {pxlSoftDodge, 100, 100, 82},
      {pxlSoftBurn, 100, 200, 185},
      {pxlReflect, 127, 100, 78},
      {pxlGlow, 100, 127, 78},
      {pxlFreeze, 100, 200, 225},
      {pxlEat, 200, 100, 225},
      {pxlSubtractive, 200, 100, 44},
      {pxlInterpolation, 128, 128, 128},
      {pxlInterpolation, 255, 255, 255},
      {pxlInterpolation, 0, 0, 0},
      {pxlStamp, 100, 100, 44},
      {pxlStamp, 50, 100, 0},
      {pxlStamp, 255, 10, 255},
  };
  for (const Case& c : cases) {
    // The destination is also the result, so it is built anew for each case. With three equal
    // channels a channel that is treated differently shows up.
    TRGB d{c.d, c.d, c.d};
    BlendPixel({c.s, c.s, c.s}, d, c.op, 0);
    EXPECT_EQ(d, (TRGB{c.expected, c.expected, c.expected}))
        << "operation " << int(c.op) << " s " << int(c.s) << " d " << int(c.d);
  }
}

TEST(PxEdit, BlendPixelMixesWholeColours) {
  const TRGB red{0, 0, 255}, green{0, 255, 0}, grey{100, 100, 100};
  struct Case {
    TPxRenderOperation op;
    TRGB s, d;
    // Only the row-interleaved operations depend on it: the even one takes the source in row 2 and
    // keeps the destination in row 3, and the odd one does the opposite.
    int32_t row;
    // Channels are blue, green, red. The colour stereo mode takes blue and green from the source
    // and red from the destination. Grey 100 given the hue and saturation of red keeps its
    // lightness, which yields a red of 200; red given the saturation of grey turns into the grey
    // 128.
    TRGB expected;
  } cases[] = {
      {pxlRed, {1, 2, 3}, {7, 8, 9}, 0, {7, 8, 3}},
      {pxlGreen, {1, 2, 3}, {7, 8, 9}, 0, {7, 2, 9}},
      {pxlBlue, {1, 2, 3}, {7, 8, 9}, 0, {1, 8, 9}},
      {pxlLuminosity, {128, 128, 128}, red, 0, {1, 1, 255}},
      {pxlHue, green, red, 0, green},
      {pxlSaturation, grey, red, 0, {128, 128, 128}},
      {pxlColor, red, grey, 0, {0, 0, 200}},
      {pxlStereoBW, green, red, 0, {181, 181, 53}},
      {pxlStereoColor, {1, 2, 3}, {7, 8, 9}, 0, {1, 2, 9}},
      {pxlStereoColorDubois, {0, 0, 0}, grey, 0, {0, 0, 113}},
      {pxlStereoEven, {1, 2, 3}, {7, 8, 9}, 2, {1, 2, 3}},
      {pxlStereoEven, {1, 2, 3}, {7, 8, 9}, 3, {7, 8, 9}},
      {pxlStereoOdd, {1, 2, 3}, {7, 8, 9}, 3, {1, 2, 3}},
      {pxlStereoOdd, {1, 2, 3}, {7, 8, 9}, 4, {7, 8, 9}},
  };
  for (const Case& c : cases) {
    TRGB d = c.d;
    BlendPixel(c.s, d, c.op, c.row);
    EXPECT_EQ(d, c.expected) << "operation " << int(c.op);
  }
}

}  // namespace
