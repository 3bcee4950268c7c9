// The raster's drawing surface: shapes drawn through Canvas land in the raster's rows, in every
// pixel format a bitmap holds, the right way up for either origin; CanvasCurrentAlpha draws
// grey levels (an alpha plane's transparency) and the bitmap's row table is the raster's.
#include "raster/core/PxCanvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "raster/convert/PxConvert.h"

using namespace raster;

namespace {

// The rows of an 8-bit raster as characters: '.' for 0, '#' for 255, '+' for anything else.
std::vector<std::string> Picture(TPxBitmap& b) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    std::string line;
    for (int32_t x = 0; x < b.Width(); ++x) line += row[x] == 0 ? '.' : row[x] == 255 ? '#' : '+';
    rows.push_back(line);
  }
  return rows;
}

TRGB Grey(uint8_t v) { return {v, v, v}; }

TEST(PxCanvas, ShapesAreDrawnIntoTheRastersRows) {
  TPxBitmap b(10, 8, px8g);
  ASSERT_EQ(b.Location(), pxMemory);
  TCanvas* canvas = b.Canvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(b.Location(), pxTBitmap);
  EXPECT_FALSE(canvas->AdvancedMode());
  canvas->BrushColor = Grey(255);
  canvas->FillRect(1, 1, 4, 3);  // right and bottom edges left out
  canvas->PenColor = Grey(128);
  canvas->MoveTo(0, 7);
  canvas->LineTo(5, 7);  // the last point left out, drawn as the next line's first
  canvas->LineTo(5, 4);
  const TCanvasPoint triangle[] = {{7, 1}, {9, 1}, {9, 3}};
  canvas->Polygon(triangle);
  EXPECT_EQ(Picture(b), (std::vector<std::string>{
                            "..........",
                            ".###...+++",
                            ".###....++",
                            ".........+",
                            "..........",
                            ".....+....",
                            ".....+....",
                            "++++++....",
                        }));

  TPxBitmap round(10, 10, px8g);
  round.Canvas()->BrushColor = Grey(255);
  round.Canvas()->PenColor = Grey(128);
  round.Canvas()->Ellipse(1, 1, 9, 9);
  const std::vector<std::string> ellipse = Picture(round);
  EXPECT_EQ(ellipse[4].substr(1, 8), "+######+");
  EXPECT_EQ(ellipse[1][4], '+');
  EXPECT_EQ(ellipse[8][4], '+');
  EXPECT_EQ(ellipse[1][1], '.');
  EXPECT_EQ(ellipse[8][8], '.');
  EXPECT_EQ(ellipse[9], "..........");
  for (const std::string& row : ellipse) EXPECT_EQ(row[0], '.');
  for (const std::string& row : ellipse) EXPECT_EQ(row[9], '.');
}

// Each format a bitmap holds takes the colour as it stores colours: the nearest palette entry,
// white as 1 in a bilevel raster, the grey level, the three bytes (a 32-bit pixel's fourth byte
// kept). A format without a bitmap form has no canvas and keeps its pixels where they were.
TEST(PxCanvas, EveryBitmapFormatTakesTheColourAsItStoresColours) {
  const struct {
    TPxPixelFormat Format;
    TRGB Colour;
    TRGB Expected;
  } cases[] = {
      {px1g, {255, 255, 255}, {255, 255, 255}},
      {px1g, {40, 40, 40}, {0, 0, 0}},
      {px8g, Grey(77), Grey(77)},
      {px8p, {250, 5, 250}, {255, 0, 255}},
      {px24RGB, {30, 20, 10}, {30, 20, 10}},
      {px32RGB, {30, 20, 10}, {30, 20, 10}},
  };
  for (const auto& c : cases) {
    TPxBitmap b(5, 3, c.Format);
    if (c.Format == px1g) {
      std::memset(b.GetScanline(0), 0xFF, size_t(b.RowLen()));  // white, so black shows too
      std::memset(b.GetScanline(1), 0xFF, size_t(b.RowLen()));
    }
    if (c.Format == px8p) {
      b.SetPaletteEntry(1, {255, 255, 255});
      b.SetPaletteEntry(7, {255, 0, 255});
    }
    if (c.Format == px32RGB) b.GetScanline(0)[3] = 0x5A;
    const TRGB before = GetPixelAsRGB(b, 2, 0);
    ASSERT_NE(b.Canvas(), nullptr) << PxPixelFormatName(c.Format);
    b.Canvas()->BrushColor = c.Colour;
    b.Canvas()->FillRect(0, 0, 2, 1);
    EXPECT_EQ(GetPixelAsRGB(b, 0, 0), c.Expected) << PxPixelFormatName(c.Format);
    EXPECT_EQ(GetPixelAsRGB(b, 1, 0), c.Expected) << PxPixelFormatName(c.Format);
    EXPECT_EQ(GetPixelAsRGB(b, 2, 0), before) << PxPixelFormatName(c.Format);
    if (c.Format == px8p) {
      EXPECT_EQ(b.GetScanline(0)[0], 7);
    }
    if (c.Format == px32RGB) {
      EXPECT_EQ(b.GetScanline(0)[3], 0x5A);
    }
  }
  TPxBitmap deep(4, 2, px48RGB);
  const TPxLocation where = deep.Location();
  EXPECT_EQ(deep.Canvas(), nullptr);
  EXPECT_EQ(deep.Location(), where);
  EXPECT_EQ(deep.PixelFormat(), px48RGB);
  EXPECT_EQ(deep.Width(), 4);
}

// A top-left raster lies in its bitmap bottom row first: the canvas turns its coordinates over so
// that row 0 is still the picture's top row; back at the bottom-left origin they are plain again.
TEST(PxCanvas, CoordinatesFollowTheOriginOfTheRows) {
  TPxBitmap b(4, 3, px8g);
  b.SetOrigin(pxboTOPLEFT);
  TCanvas* canvas = b.Canvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_TRUE(canvas->AdvancedMode());
  canvas->BrushColor = Grey(255);
  canvas->FillRect(0, 0, 4, 1);
  canvas->PenColor = Grey(100);
  canvas->MoveTo(0, 2);
  canvas->LineTo(2, 2);
  EXPECT_EQ(Picture(b), (std::vector<std::string>{"####", "....", "++.."}));
  EXPECT_EQ(b.TBitmapScanlines()[0], b.GetScanline(2));

  b.SetOrigin(pxboBOTTOMLEFT);
  EXPECT_EQ(Picture(b), (std::vector<std::string>{"####", "....", "++.."}));
  canvas = b.Canvas();
  EXPECT_EQ(canvas->WorldTransform(), TWorldTransform{});
  canvas->BrushColor = Grey(0);
  canvas->FillRect(0, 0, 1, 1);
  EXPECT_EQ(Picture(b), (std::vector<std::string>{".###", "....", "++.."}));
  EXPECT_EQ(b.TBitmapScanlines()[0], b.GetScanline(0));
  EXPECT_EQ(b.TBitmapScanlines().size(), 3u);
}

// Setting CanvasCurrentAlpha turns the raster into an 8-bit grey bitmap drawing that level: on an
// alpha plane the shapes drawn become transparency; the pixels stay when the raster moves back
// into memory.
TEST(PxCanvas, CanvasCurrentAlphaDrawsGreyLevels) {
  TPxBitmap b(10, 10, px24RGB);
  TPxBitmap* plane = b.AlphaChannel();
  ASSERT_NE(plane, nullptr);
  plane->SetCanvasCurrentAlpha(0);
  EXPECT_EQ(plane->CanvasCurrentAlpha(), 0);
  EXPECT_EQ(plane->Location(), pxTBitmap);
  plane->Canvas()->Ellipse(0, 0, 10, 10);
  EXPECT_EQ(plane->GetScanline(5)[5], 0);
  EXPECT_EQ(plane->GetScanline(0)[0], 255);
  EXPECT_EQ(plane->GetScanline(9)[9], 255);

  b.SetCanvasCurrentAlpha(300);  // held to 255
  EXPECT_EQ(b.PixelFormat(), px8g);
  EXPECT_EQ(b.Location(), pxTBitmap);
  b.Canvas()->FillRect(0, 0, 1, 1);
  b.SetCanvasCurrentAlpha(128);
  b.Canvas()->FillRect(1, 0, 2, 1);
  b.SetLocation(pxMemory);
  EXPECT_EQ(b.Location(), pxMemory);
  EXPECT_TRUE(b.TBitmapScanlines().empty());
  EXPECT_EQ(b.GetScanline(0)[0], 255);
  EXPECT_EQ(b.GetScanline(0)[1], 128);
  EXPECT_EQ(b.GetScanline(0)[2], 0);
  EXPECT_TRUE(b.HasAlphaChannel());

  TPxBitmap empty;
  empty.SetCanvasCurrentAlpha(10);
  EXPECT_EQ(empty.CanvasCurrentAlpha(), 10);
  if (TCanvas* none = empty.Canvas()) none->FillRect(0, 0, 5, 5);
  EXPECT_TRUE(empty.IsEmpty());
}

// Coordinates at the ends of the integer range are clipped before any pixel is visited, also
// through a world transform.
TEST(PxCanvas, FarCoordinatesAreClippedAtOnce) {
  TPxBitmap b(6, 4, px8g);
  TCanvas* canvas = b.Canvas();
  canvas->BrushColor = Grey(255);
  canvas->FillRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  EXPECT_EQ(Picture(b), (std::vector<std::string>(4, "######")));
  canvas->PenColor = Grey(0);
  canvas->MoveTo(INT32_MIN, INT32_MIN);
  canvas->LineTo(INT32_MAX, INT32_MAX);
  canvas->SetWorldTransform({1e6, 0, 0, 1e6, -1e15, 0});
  canvas->Ellipse(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  canvas->ResetWorldTransform();
  canvas->MoveTo(0, 0);
  canvas->LineTo(3, 3);
  EXPECT_EQ(Picture(b)[1].substr(0, 3), "#.#");
}

}  // namespace
