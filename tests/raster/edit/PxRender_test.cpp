/*
 * Draws small rasters through RenderToTPxBitmap and its shorter form RenderToTPxBitmapEx and
 * compares the resulting pixels with values worked out by hand or with a second rendering. Sources
 * are often numbered so that a pixel's colour tells its own coordinates, which makes a wrong
 * scale, offset or clipping visible. The tests move from geometry through pixel formats,
 * transparency, display settings and blend operations to lookup tables, filters and file-backed
 * storage. A source's palette, alpha plane and display settings must be in place before the draw
 * call, since that is when they take effect.
 */
#include "raster/edit/PxRender.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace raster;

// Bytes lie in the order blue, green, red, which is also the order of TRGB's fields. The colour is
// copied out before the row is released.
TRGB PixelAt(TPxBitmap& b, int x, int y) {
  const uint8_t* p = b.GetScanline(y) + 3 * x;
  TRGB c{p[0], p[1], p[2]};
  b.ReleaseScanline();
  return c;
}

void SetPixel(TPxBitmap& b, int x, int y, TRGB c) {
  uint8_t* p = b.GetScanline(y) + 3 * x;
  p[0] = c.b, p[1] = c.g, p[2] = c.r;
  b.ReleaseScanline();
}

// A px24RGB raster whose pixel (x, y) is blue x, green y, red x + y.
void Numbered(TPxBitmap& b, int w, int h) {
  // A fatal assertion in a helper returns from the helper alone, so the calling test would carry
  // on after a failed allocation.
  ASSERT_TRUE(b.Allocate(w, h, px24RGB));
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < w; ++x) {
      row[3 * x] = uint8_t(x);
      row[3 * x + 1] = uint8_t(y);
      row[3 * x + 2] = uint8_t(x + y);
    }
  }
  b.ReleaseScanline();
}

// The colour that the other overload stores at (x, y). Tests pass it the source position they
// expect a destination pixel to have been read from.
TRGB Numbered(int x, int y) { return TRGB{uint8_t(x), uint8_t(y), uint8_t(x + y)}; }

// Takes 3 bytes per pixel from each row and leaves out row padding, so that rasters can be
// compared whole. It suits px24RGB only.
std::vector<uint8_t> AllPixels(TPxBitmap& b) {
  std::vector<uint8_t> out;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    out.insert(out.end(), row, row + 3 * b.Width());
  }
  b.ReleaseScanline();
  return out;
}

// Fixes the operation to pxlNormal and defaults to an opaque, unfiltered draw, so tests state just
// what they vary.
void Draw(TPxBitmap& s, TPxBitmap& d, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs,
          TResampleFilter filter = rfNone, int transparency = 255) {
  RenderToTPxBitmapEx(s, d, xd, yd, wd, hd, xs, ys, ws, hs, transparency, filter, pxlNormal);
}

TEST(PxRender, WorkedGeometryPicksTheSourcePixelsByTheScale) {
  TPxBitmap src;
  Numbered(src, 200, 50);
  struct Case {
    const char* what;
    int xd, yd, wd, hd, xs, ys, ws, hs;
    std::function<TRGB(int, int)> expected;  // by destination pixel, or black when nothing is drawn
    int drawnRight;                          // last destination column drawn
  };
  // In the second case destination column 0 is the rectangle's tenth, hence source column 10 x 2 =
  // 20, and the last one drawn is -10 + 100 - 1 = 89. In the third, 53 + 67 = 120 passes the width
  // of 113, so drawing ends at column 112.
  const std::vector<Case> cases = {
      {"halving takes every second column and row", 0, 0, 50, 25, 0, 0, 100, 50,
       [](int x, int y) { return Numbered(2 * x, 2 * y); }, 49},
      {"a start 10 left of the edge at scale 2 skips 20 source columns", -10, 0, 100, 50, 0, 0, 200, 50,
       [](int x, int y) { return Numbered(20 + 2 * x, y); }, 89},
      {"a rectangle 7 past the right edge is cut there", 53, 0, 67, 50, 0, 0, 134, 50,
       [](int x, int y) { return Numbered(2 * (x - 53), y); }, 112},
      {"unscaled copy of an inner rectangle", 5, 3, 20, 10, 30, 7, 20, 10,
       [](int x, int y) { return Numbered(x - 5 + 30, y - 3 + 7); }, 24},
  };
  for (const Case& c : cases) {
    // A new destination starts black, so a pixel written outside the expected area shows up.
    TPxBitmap dst(113, 60, px24RGB);
    Draw(src, dst, c.xd, c.yd, c.wd, c.hd, c.xs, c.ys, c.ws, c.hs);
    const int x0 = std::max(c.xd, 0), y0 = std::max(c.yd, 0);
    // The lower edge is cut at the 60 rows of the destination. For the first case it is 0 + 25 - 1
    // = 24.
    const int bottom = std::min(c.yd + c.hd, 60) - 1;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 113; ++x) {
        const bool inside = x >= x0 && x <= c.drawnRight && y >= y0 && y <= bottom;
        ASSERT_EQ(PixelAt(dst, x, y), inside ? c.expected(x, y) : TRGB{}) << c.what << " at " << x << "," << y;
      }
  }
}

TEST(PxRender, DegenerateRequestsDrawNothing) {
  TPxBitmap src;
  Numbered(src, 20, 20);
  // Columns are xd, yd, wd, hd, xs, ys, ws, hs. The rows cover zero sizes, rectangles wholly to
  // the right, below or to the left of the destination, and negative widths.
  const std::vector<std::array<int, 8>> cases = {
      {0, 0, 0, 10, 0, 0, 10, 10},    {0, 0, 10, 10, 0, 0, 0, 10},     {20, 0, 10, 10, 0, 0, 10, 10},
      {0, 20, 10, 10, 0, 0, 10, 10},  {-30, 0, 10, 10, 0, 0, 10, 10},  {0, 0, -5, 10, 0, 0, 10, 10},
      {0, 0, 10, 10, 0, 0, -10, 10},  {0, 0, 10, 10, 25, 0, -30, 10},
  };
  for (const auto& c : cases) {
    TPxBitmap dst(20, 20, px24RGB);
    Draw(src, dst, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    for (uint8_t v : AllPixels(dst)) ASSERT_EQ(v, 0) << c[0] << " " << c[2] << " " << c[6];
  }
  // Only px24RGB destinations are drawn on; a raster is not drawn onto itself.
  TPxBitmap grey(20, 20, px8g);
  Draw(src, grey, 0, 0, 20, 20, 0, 0, 20, 20);
  EXPECT_EQ(grey.GetScanline(0)[5], 0);
  // Had this been drawn, pixel (1, 1) would hold the colour of (0, 0).
  Draw(src, src, 1, 1, 10, 10, 0, 0, 10, 10);
  EXPECT_EQ(PixelAt(src, 1, 1), Numbered(1, 1));
}

TEST(PxRender, SourceRectangleBeyondTheSourceRepeatsItsEdge) {
  TPxBitmap src;
  Numbered(src, 20, 20);
  // Unscaled and scaled: both read only existing pixels, the last one repeated.
  TPxBitmap same(30, 30, px24RGB), larger(30, 30, px24RGB);
  // Columns 0 to 9 read source columns 10 to 19, and columns 10 to 19 would run past the end, so
  // they repeat column 19.
  Draw(src, same, 0, 0, 20, 20, 10, 10, 20, 20);
  EXPECT_EQ(PixelAt(same, 9, 9), Numbered(19, 19));
  EXPECT_EQ(PixelAt(same, 19, 19), Numbered(19, 19));
  EXPECT_EQ(PixelAt(same, 20, 20), TRGB{});
  Draw(src, larger, 0, 0, 30, 30, 10, 10, 20, 20);
  // The scale is 20 / 30, so column 3 reads 10 + 3 x 20 / 30 = 12.
  EXPECT_EQ(PixelAt(larger, 3, 3), Numbered(12, 12));
  EXPECT_EQ(PixelAt(larger, 29, 29), Numbered(19, 19));
}

TEST(PxRender, EveryPixelFormatShowsItsColour) {
  struct Case {
    TPxPixelFormat format;
    std::vector<uint8_t> pixel;
    TRGB expected;
  };
  const uint16_t w1 = 0x1234, w2 = 0xABCD, w3 = 0x00FF;
  std::vector<uint8_t> words(6);
  // The words are copied in the machine's own byte order, so the expected colours hold on either
  // endianness.
  std::memcpy(&words[0], &w1, 2), std::memcpy(&words[2], &w2, 2), std::memcpy(&words[4], &w3, 2);
  const float half = 0.5f, over = 3.0f;
  std::vector<uint8_t> f1(4), f2(4);
  std::memcpy(f1.data(), &half, 4), std::memcpy(f2.data(), &over, 4);
  // Sixteen-bit samples show their high byte: 0x1234 becomes 0x12. px48RGB stores red first, so
  // its words come out reversed in the blue-first TRGB. A float of 0.5 gives 127.5, cut to 127,
  // and 3.0 is clamped to 255.
  const std::vector<Case> cases = {
      {px24RGB, {1, 2, 3}, {1, 2, 3}},
      {px32RGB, {4, 5, 6, 7}, {4, 5, 6}},
      {px1g, {0x80}, {255, 255, 255}},
      {px1g, {0x7F}, {0, 0, 0}},
      {px8g, {77}, {77, 77, 77}},
      {px16g, {words[0], words[1]}, {0x12, 0x12, 0x12}},
      {px32f, f1, {127, 127, 127}},
      {px32f, f2, {255, 255, 255}},
      {px48RGB, words, {0x00, 0xAB, 0x12}},
      {pxCMYK, {255, 255, 255, 255}, {255, 255, 255}},
      {pxCIELab, {0, 0, 0}, {0, 0, 0}},
      {px8p, {1}, {10, 20, 30}},
      {px8p, {9}, {0, 0, 0}},  // past the palette's end
  };
  for (const Case& c : cases) {
    TPxBitmap src(1, 1, c.format);
    if (c.format == px8p) {
      // The palette has two entries, so index 1 is the last valid one and index 9 must come out
      // black.
      ASSERT_TRUE(src.AllocatePalette(2));
      src.SetPaletteEntry(1, TRGB{10, 20, 30});
    }
    std::memcpy(src.GetScanline(0), c.pixel.data(), c.pixel.size());
    // Only 1-bit and 24-bit sources are resampled; the others ignore the filter.
    const bool resampled = c.format == px24RGB || c.format == px1g;
    // The second pass asks for a filter that these formats have to ignore, so the same exact
    // colours are expected.
    for (TResampleFilter filter : {rfNone, rfLanczos3}) {
      if (filter != rfNone && resampled) continue;
      TPxBitmap dst(2, 2, px24RGB);
      Draw(src, dst, 0, 0, 2, 2, 0, 0, 1, 1, filter);
      EXPECT_EQ(PixelAt(dst, 0, 0), c.expected) << PxPixelFormatName(c.format);
      EXPECT_EQ(PixelAt(dst, 1, 1), c.expected) << PxPixelFormatName(c.format);
    }
  }
}

TEST(PxRender, AlphaAndConstantTransparencyBlendByQuarterSteps) {
  TPxBitmap src(3, 1, px24RGB), dst(3, 1, px24RGB);
  for (int x = 0; x < 3; ++x) SetPixel(src, x, 0, TRGB{255, 255, 255});
  // A full alpha plane draws opaque.
  src.AlphaChannel();
  Draw(src, dst, 0, 0, 3, 1, 0, 0, 3, 1);
  EXPECT_EQ(PixelAt(dst, 0, 0), (TRGB{255, 255, 255}));

  // Alpha 0 leaves the destination; alpha 255 draws the source exactly; 128 half way, rounded down.
  TPxBitmap over(3, 1, px24RGB);
  // Row bytes are written directly, so the full flag has to be cleared by hand; a plane marked
  // full is drawn as opaque.
  TPxBitmap* alpha = src.AlphaChannel();
  uint8_t* a = alpha->GetScanline(0);
  a[0] = 0, a[1] = 255, a[2] = 128;
  alpha->SetFull(false);
  Draw(src, over, 0, 0, 3, 1, 0, 0, 3, 1);
  EXPECT_EQ(PixelAt(over, 0, 0), TRGB{});
  EXPECT_EQ(PixelAt(over, 1, 0), (TRGB{255, 255, 255}));
  // 255 x 128 / 256 = 127.5, rounded down to 127.
  EXPECT_EQ(PixelAt(over, 2, 0), (TRGB{127, 127, 127}));

  // Without the alpha plane in use, a constant transparency moves floor((P - d) x T / 256).
  struct Case {
    uint8_t p, d;
    int t;
    uint8_t expected;
  };
  // Flooring also applies when the colour falls: (0 - 255) x 128 / 256 = -127.5 becomes -128, and
  // 255 - 128 = 127. At T = 255 a 9 over 250 moves by -241 and lands exactly on 9.
  for (const Case& c : std::vector<Case>{{255, 0, 128, 127}, {0, 255, 128, 127}, {200, 100, 64, 125},
                                         {100, 200, 64, 175}, {9, 250, 0, 250}, {9, 250, 255, 9}}) {
    TPxBitmap s(1, 1, px24RGB), d(1, 1, px24RGB);
    SetPixel(s, 0, 0, TRGB{c.p, c.p, c.p});
    SetPixel(d, 0, 0, TRGB{c.d, c.d, c.d});
    // The first flag after the rectangles turns the alpha plane off, which leaves the constant
    // transparency as the sole factor.
    RenderToTPxBitmap(s, d, nullptr, nullptr, 0, 0, 1, 1, 0, 0, 1, 1, false, false, c.t, rfNone, true, pxlNormal);
    EXPECT_EQ(PixelAt(d, 0, 0).g, c.expected) << int(c.p) << " over " << int(c.d) << " at " << c.t;
  }
}

TEST(PxRender, AnOpaqueGifFrameComposesWithoutChangingItsPixels) {
  // The GIF reader's call: unscaled, alpha in use, opaque pixels must land unchanged.
  TPxBitmap frame(4, 2, px8p), canvas(6, 4, px24RGB);
  ASSERT_TRUE(frame.AllocatePalette(4));
  // The four entries differ in each channel, so a wrong index or swapped channels cannot pass
  // unnoticed.
  for (int i = 0; i < 4; ++i) frame.SetPaletteEntry(i, TRGB{uint8_t(60 * i + 15), uint8_t(255 - i), uint8_t(i * 7)});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) frame.GetScanline(y)[x] = uint8_t((x + y) % 4);
  TPxBitmap* alpha = frame.AlphaChannel();
  // The one transparent pixel, (3, 1), falls on canvas pixel (4, 2) because the frame is placed at
  // (1, 1). That canvas pixel gets a colour of its own below, to show that it survives.
  alpha->GetScanline(1)[3] = 0;
  alpha->SetFull(false);
  SetPixel(canvas, 4, 2, TRGB{1, 2, 3});
  RenderToTPxBitmap(frame, canvas, nullptr, nullptr, 1, 1, 4, 2, 0, 0, 4, 2, true, false, 255, rfNone, true, pxlNormal);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const TRGB expected = (x == 3 && y == 1) ? TRGB{1, 2, 3} : frame.GetPaletteEntry((x + y) % 4);
      EXPECT_EQ(PixelAt(canvas, x + 1, y + 1), expected) << x << "," << y;
    }
}

TEST(PxRender, DisplaySettingsShapeTheShownColours) {
  struct Case {
    const char* what;
    TPxPixelFormat format;
    std::function<void(TPxBitmap&)> set;
    std::vector<uint8_t> pixel;
    TRGB expected;
  };
  const uint16_t v1500 = 1500;
  std::vector<uint8_t> w(2);
  std::memcpy(w.data(), &v1500, 2);
  // Contrast 10 turns 200 into 128 + 72 x 2 = 272, clamped to 255, and 100 into 128 - 28 x 2 = 72.
  // The 16-bit window maps 1500 to (1500 - 1000) / 1000 x 255 = 127.5, cut to 127.
  const std::vector<Case> cases = {
      {"contrast 10 doubles the distance from 128", px24RGB, [](TPxBitmap& b) { b.SetContrast(10); },
       {100, 200, 128}, {72, 255, 128}},
      {"contrast -100 flattens to 128", px32RGB, [](TPxBitmap& b) { b.SetContrast(-100); },
       {0, 255, 3, 0}, {128, 128, 128}},
      {"offsets move red, green and blue", px24RGB,
       [](TPxBitmap& b) {
         b.SetEnableChannelOffset(true);
         // Channel 0 is red although blue is stored first: red 100 + 10 = 110, green 50 - 20 = 30,
         // and blue 100 short of nothing at 5 + 300, clamped to 255.
         b.SetChannelOffset(0, 10), b.SetChannelOffset(1, -20), b.SetChannelOffset(2, 300);
       },
       {5, 50, 100}, {255, 30, 110}},
      {"offsets stay off unless enabled", px24RGB, [](TPxBitmap& b) { b.SetChannelOffset(0, 10); },
       {5, 50, 100}, {5, 50, 100}},
      {"grey window of px16g", px16g,
       [](TPxBitmap& b) {
         b.SetBlackValue(1000);
         b.SetWhiteValue(2000);
       },
       w, {127, 127, 127}},
      {"grey window of px8g clamps below black", px8g,
       [](TPxBitmap& b) {
         b.SetBlackValue(50);
         b.SetWhiteValue(150);
       },
       {20}, {0, 0, 0}},
      {"grey window of px24RGB after the contrast", px24RGB,
       [](TPxBitmap& b) {
         b.SetBlackValue(100);
         b.SetWhiteValue(200);
       },
       {150, 250, 0}, {127, 255, 0}},
  };
  for (const Case& c : cases) {
    TPxBitmap src(1, 1, c.format), dst(1, 1, px24RGB);
    std::memcpy(src.GetScanline(0), c.pixel.data(), c.pixel.size());
    // The settings change how the source is shown, not its stored bytes, so they can follow the
    // pixel write as long as they precede the draw.
    c.set(src);
    Draw(src, dst, 0, 0, 1, 1, 0, 0, 1, 1);
    EXPECT_EQ(PixelAt(dst, 0, 0), c.expected) << c.what;
  }
}

TEST(PxRender, BlendOperationsCombineWithTheDestination) {
  TPxBitmap src(1, 1, px24RGB), dst(1, 1, px24RGB);
  SetPixel(src, 0, 0, TRGB{100, 200, 10});
  SetPixel(dst, 0, 0, TRGB{100, 100, 100});
  RenderToTPxBitmapEx(src, dst, 0, 0, 1, 1, 0, 0, 1, 1, 255, rfNone, pxlAdd);
  // The sums are clamped per channel: 200 + 100 = 300 becomes 255.
  EXPECT_EQ(PixelAt(dst, 0, 0), (TRGB{200, 255, 110}));
  // Blended through a transparency the operation's result is the target.
  SetPixel(dst, 0, 0, TRGB{100, 100, 100});
  // The sum is clamped first and then blended: green moves from 100 towards 255 by 155 x 128 / 256
  // = 77.5, cut to 77, giving 177.
  RenderToTPxBitmapEx(src, dst, 0, 0, 1, 1, 0, 0, 1, 1, 128, rfNone, pxlAdd);
  EXPECT_EQ(PixelAt(dst, 0, 0), (TRGB{150, 177, 105}));
}

TEST(PxRender, UpdateRectangleLimitsThePixelsWritten) {
  TPxBitmap src, dst(10, 10, px24RGB);
  Numbered(src, 10, 10);
  // Both corners are inclusive, so this allows 3 x 3 pixels. The rectangle limits what is written
  // without shifting the mapping from source to destination.
  const TPxRect upd{2, 3, 4, 5};
  RenderToTPxBitmap(src, dst, nullptr, &upd, 0, 0, 10, 10, 0, 0, 10, 10, true, false, 255, rfNone, true, pxlNormal);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 2 && x <= 4 && y >= 3 && y <= 5;
      ASSERT_EQ(PixelAt(dst, x, y), inside ? Numbered(x, y) : TRGB{}) << x << "," << y;
    }
}

TEST(PxRender, KeptTablesComeBackAndBadOnesAreMadeAnew) {
  TPxBitmap src, dst(10, 4, px24RGB);
  Numbered(src, 20, 8);
  TPxRenderTables tables;
  // The flag before the operation is false here, which keeps the lookup tables for a later call.
  // They hold one source column or row per destination column or row, here twice the index.
  RenderToTPxBitmap(src, dst, &tables, nullptr, 0, 0, 10, 4, 0, 0, 20, 8, true, false, 255, rfNone, false, pxlNormal);
  EXPECT_EQ(tables.XLUT, (std::vector<int32_t>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}));
  EXPECT_EQ(tables.YLUT, (std::vector<int32_t>{0, 2, 4, 6}));
  // A table naming pixels outside the source is rebuilt rather than followed.
  tables.XLUT[3] = 5000;
  TPxBitmap again(10, 4, px24RGB);
  RenderToTPxBitmap(src, again, &tables, nullptr, 0, 0, 10, 4, 0, 0, 20, 8, true, false, 255, rfNone, true, pxlNormal);
  EXPECT_EQ(AllPixels(again), AllPixels(dst));
  // With the flag set to true the tables are emptied after the draw.
  EXPECT_TRUE(tables.XLUT.empty());
}

TEST(PxRender, SolidBackgroundRepeatsRowsWithTheSameResult) {
  TPxBitmap src;
  Numbered(src, 5, 3);
  for (TPxPixelFormat f : {px24RGB, px1g, px32RGB}) {
    TPxBitmap s;
    // Converting a copy leaves the numbered source intact for the next format.
    s.Assign(src);
    if (f != px24RGB) s.SetPixelFormat(f);
    // Twelve rows from three means that four destination rows in a run share a source row, which
    // is the case where repeating a finished row can replace drawing it again.
    TPxBitmap solid(15, 12, px24RGB), kept(15, 12, px24RGB);
    RenderToTPxBitmap(s, solid, nullptr, nullptr, 0, 0, 15, 12, 0, 0, 5, 3, true, true, 255, rfNone, true, pxlNormal);
    RenderToTPxBitmap(s, kept, nullptr, nullptr, 0, 0, 15, 12, 0, 0, 5, 3, true, false, 255, rfNone, true, pxlNormal);
    EXPECT_EQ(AllPixels(solid), AllPixels(kept)) << PxPixelFormatName(f);
  }
}

TEST(PxRender, OneBitSourcesAreAveragedOrFilteredWhenScaled) {
  TPxBitmap checker(8, 8, px1g);
  // Alternating 0x55 and 0xAA shifts the pattern by one pixel per row, so white and black take
  // equal shares of any 4 x 4 block.
  for (int y = 0; y < 8; ++y) checker.GetScanline(y)[0] = (y % 2) ? 0x55 : 0xAA;
  TPxBitmap small(2, 2, px24RGB);
  Draw(checker, small, 0, 0, 2, 2, 0, 0, 8, 8, rfTriangle);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      const TRGB p = PixelAt(small, x, y);
      // Each result pixel covers 4 x 4 source pixels, half of them white. The wide limits accept
      // any reasonable weighting but reject plain black or white.
      EXPECT_GT(p.g, 60) << "area average of a checkerboard is grey";
      EXPECT_LT(p.g, 200);
    }
  TPxBitmap big(32, 32, px24RGB), nearest(32, 32, px24RGB);
  Draw(checker, big, 0, 0, 32, 32, 0, 0, 8, 8, rfTriangle);
  Draw(checker, nearest, 0, 0, 32, 32, 0, 0, 8, 8, rfNone);
  int between = 0;
  // Counts bytes strictly between black and white, which picking the nearest source pixel cannot
  // produce.
  for (uint8_t v : AllPixels(big)) between += v != 0 && v != 255;
  EXPECT_GT(between, 0) << "enlarging with a filter gives intermediate levels";
  for (uint8_t v : AllPixels(nearest)) ASSERT_TRUE(v == 0 || v == 255);
}

TEST(PxRender, FilteredColourSourcesKeepTheirAlpha) {
  TPxBitmap src(8, 8, px24RGB), dst(4, 4, px24RGB);
  // White under a fully transparent plane: if the alpha were lost while resampling, the black
  // destination would turn bright.
  src.FillBytes(255);
  TPxBitmap* alpha = src.AlphaChannel();
  alpha->FillBytes(0);
  alpha->SetFull(false);
  Draw(src, dst, 0, 0, 4, 4, 0, 0, 8, 8, rfTriangle);
  for (uint8_t v : AllPixels(dst)) ASSERT_EQ(v, 0) << "a transparent source leaves the destination";
  Draw(src, dst, 0, 0, 4, 4, 0, 0, 8, 8, rfFastLinear);
  for (uint8_t v : AllPixels(dst)) ASSERT_EQ(v, 0);
}

TEST(PxRender, FileBackedRastersDrawLikeMemoryOnes) {
  TPxBitmap memSrc, memDst(40, 30, px24RGB);
  Numbered(memSrc, 60, 40);
  TPxBitmap fileSrc, fileDst;
  // The threshold must be set before Assign or Allocate, which then place the pixels in a file.
  // The location checks below guard against comparing memory with memory.
  fileSrc.SetMinFileSize(1);
  fileDst.SetMinFileSize(1);
  fileSrc.Assign(memSrc);
  ASSERT_TRUE(fileDst.Allocate(40, 30, px24RGB));
  ASSERT_EQ(fileSrc.Location(), pxFile);
  ASSERT_EQ(fileDst.Location(), pxFile);
  // The second pass draws over the result of the first at transparency 200, so the destination has
  // to be read back correctly as well as written. The rectangle sticks out on the left, right and
  // bottom.
  for (bool solid : {false, true}) {
    RenderToTPxBitmap(memSrc, memDst, nullptr, nullptr, -3, 2, 45, 50, 1, 0, 59, 37, true, solid, 200, rfNone, true,
                      pxlNormal);
    RenderToTPxBitmap(fileSrc, fileDst, nullptr, nullptr, -3, 2, 45, 50, 1, 0, 59, 37, true, solid, 200, rfNone,
                      true, pxlNormal);
    EXPECT_EQ(AllPixels(fileDst), AllPixels(memDst));
  }
  // An unscaled opaque draw follows, so that copying without scaling is compared for both kinds of
  // storage too.
  Draw(fileSrc, fileDst, 0, 0, 40, 30, 0, 0, 40, 30);
  Draw(memSrc, memDst, 0, 0, 40, 30, 0, 0, 40, 30);
  EXPECT_EQ(AllPixels(fileDst), AllPixels(memDst));
  EXPECT_EQ(fileSrc.Access(), TPxDataAccess::pxdReadWrite) << "the access hint is restored";
}

TEST(PxRender, ReadErrorsOfFileBackedSourcesReachTheCaller) {
  TPxBitmap src, dst(10, 10, px24RGB);
  src.SetMinFileSize(1);
  // The pixels have to be written before the descriptor is replaced, because the store cannot be
  // used normally afterwards.
  Numbered(src, 10, 10);
  ASSERT_EQ(src.Location(), pxFile);
  auto* file = dynamic_cast<TPxWideFileStream*>(src.FileBuffer().Store());
  ASSERT_NE(file, nullptr);
  const int writeOnly = ::open("/dev/null", O_WRONLY);
  ASSERT_GE(writeOnly, 0);
  // dup2 puts the write-only descriptor under the store's own handle number, so the stream object
  // notices nothing until it reads.
  ASSERT_GE(::dup2(writeOnly, file->Handle()), 0);  // every read of the store now fails
  ::close(writeOnly);
  EXPECT_THROW(Draw(src, dst, 0, 0, 10, 10, 0, 0, 10, 10), EReadError);
  // The same failure must also surface when the source is scaled down by two.
  EXPECT_THROW(Draw(src, dst, 0, 0, 5, 5, 0, 0, 10, 10), EReadError);
  // The access hint has to be restored even though both draws were left through an exception.
  EXPECT_EQ(src.Access(), TPxDataAccess::pxdReadWrite);
}

}  // namespace
