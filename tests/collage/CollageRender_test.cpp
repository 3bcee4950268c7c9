// The collage raster: crop codes and their centred rectangles, the grid derived from the
// image count, fitting a layout into the wanted size in both directions, painting (clipped
// where a fitted layout overhangs), and sizes the raster limits refuse.
#include <gtest/gtest.h>

#include <vector>

#include "collage/CollageRender.h"
#include "raster/edit/PxEdit.h"
#include "raster/core/PxLimits.h"
#include "tests/collage/CollageTestSupport.h"

namespace {

using namespace collage;

using collagetest::Pixel;
using collagetest::Solid;

constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00, kWhite = 0xFFFFFF, kGrey = 0x808080;

TEST(CollageRender, CropCodesKeepACentredRectangleOfTheirRatio) {
  struct TCase {
    int32_t W, H, code;
    TCropRect rect;
  };
  const std::vector<TCase> cases = {
      {4000, 3000, 3, {500, 0, 3499, 2999}},  // 1:1 enters as 3000 x 3000
      {4000, 3000, 0, {0, 0, 3999, 2999}},
      {1600, 900, 2, {200, 0, 1399, 899}},    // 4:3 of a wide picture: 1200 wide
      {1000, 1000, 13, {250, 0, 749, 999}},   // 1:2: half as wide as high
      {500, 3000, 13, {0, 1000, 499, 1999}},  // 1:2 of a tall one: 1000 high
      {1000, 700, 99, {0, 0, 999, 699}},      // an unknown code keeps everything
  };
  for (const TCase& c : cases) EXPECT_EQ(CropRect(c.W, c.H, c.code), c.rect) << c.W << "x" << c.H << " code " << c.code;
  int32_t w = 0, h = 0;
  CropAdjust(3, w, h);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  std::vector<int32_t> shown;
  for (int32_t code = 0; code < kCropCodeCount; ++code)
    if (CropCode(code).Shown) shown.push_back(code);
  EXPECT_EQ(shown, (std::vector<int32_t>{0, 1, 2, 3, 13, 23, 24, 25, 26}));
  EXPECT_STREQ(CropCode(14).Caption, "1:2.1");
}

TEST(CollageRender, AGridWithoutColumnsOrRowsIsDerivedFromTheCount) {
  struct TCase {
    int32_t n, columns, rows, wantColumns, wantRows;
  };
  const std::vector<TCase> cases = {{11, 0, 0, 3, 4}, {5, 0, 2, 3, 2}, {3, 1, 0, 1, 3},
                                    {3, 0, 0, 2, 2},  {1, 0, 0, 1, 1}, {7, 3, 2, 3, 2}};
  for (const TCase& c : cases) {
    const TCollageGrid grid = DerivedGrid(c.n, c.columns, c.rows);
    EXPECT_EQ(grid.Columns, c.wantColumns) << c.n;
    EXPECT_EQ(grid.Rows, c.wantRows) << c.n;
  }
}

// A layout of one image of the given size, border and margins 4.
TCollageSize FitOne(int32_t w, int32_t h, TCollageDirection direction, int32_t frameW, int32_t frameH) {
  TCollageLayout layout;
  layout.Settings().Direction = direction;
  layout.Settings().Margins = 4;
  layout.Settings().Columns = 1;
  layout.Settings().Rows = 1;
  auto img = std::make_unique<TCollageImage>();
  img->Width = w;
  img->Height = h;
  layout.CalcAspectRatio(*img);
  layout.Images().push_back(std::move(img));
  layout.SetFileInfoLoaded();
  return FitCollage(layout, frameW, frameH, true);
}

TEST(CollageRender, ALayoutTooLongForTheFrameIsNarrowedUntilItFitsToAPixel) {
  struct TCase {
    int32_t w, h;
    TCollageDirection direction;
    int32_t frameW, frameH;
    TCollageSize size;
  };
  const std::vector<TCase> cases = {
      // 1:4 upright: at 1000 wide the layout would be 3976 high. Round(1000 x 1000 / 3976) =
      // 252 wide gives 984; each pixel more adds 4, so 256 wide gives 1000.
      {100, 400, cdHorizontal, 1000, 1000, {256, 1000, 256, 1000}},
      // A frame 998 high is reached only at 1000: the layout overhangs the raster by 2.
      {100, 400, cdHorizontal, 1000, 998, {256, 998, 256, 1000}},
      // The vertical direction mirrors it.
      {400, 100, cdVertical, 998, 1000, {998, 256, 1000, 256}},
      // A layout that fits sets the free side: 4:3 at 1000 wide is 4 + 744 + 4 high.
      {400, 300, cdHorizontal, 1000, 1000, {1000, 752, 1000, 752}},
      {300, 400, cdVertical, 1000, 1000, {752, 1000, 752, 1000}},
  };
  for (const TCase& c : cases) {
    const TCollageSize s = FitOne(c.w, c.h, c.direction, c.frameW, c.frameH);
    EXPECT_EQ(s, c.size) << c.w << "x" << c.h << " in " << c.frameW << "x" << c.frameH << ": " << s.RasterWidth
                         << "x" << s.RasterHeight << ", layout " << s.LayoutWidth << "x" << s.LayoutHeight;
  }
}

TEST(CollageRender, PicturesArePaintedInTheirPlacesOnWhite) {
  auto red = Solid(40, 40, kRed), blue = Solid(30, 30, kBlue);
  const std::vector<TCollagePicture> pictures = {{red.get(), 0}, {blue.get(), 0}};
  TCollageRenderParams params;  // border and margins 4
  params.Columns = 2;
  params.Filter = raster::rfNone;
  raster::TPxBitmap out;
  TCollageShape shape;
  ASSERT_TRUE(RenderCollage(out, 200, 500, pictures, params, shape));
  // Available 200 - 8 - 4 = 188: two squares of 94 at x 4 and 102; 4 + 94 + 4 high.
  EXPECT_EQ(out.Width(), 200);
  EXPECT_EQ(out.Height(), 102);
  EXPECT_EQ(shape, (TCollageShape{2, 1}));
  const std::vector<std::pair<int32_t, uint32_t>> row50 = {{3, kWhite},   {4, kRed},   {97, kRed}, {98, kWhite},
                                                           {101, kWhite}, {102, kBlue}, {195, kBlue}, {196, kWhite}};
  for (const auto& [x, colour] : row50) EXPECT_EQ(Pixel(out, x, 50), colour) << "x " << x;
  EXPECT_EQ(Pixel(out, 50, 3), kWhite);
  EXPECT_EQ(Pixel(out, 50, 97), kRed);
  EXPECT_EQ(Pixel(out, 50, 98), kWhite);

  params.Dummy = true;  // template thumbnails: grey boxes
  ASSERT_TRUE(RenderCollage(out, 200, 500, pictures, params, shape));
  EXPECT_EQ(Pixel(out, 50, 50), kGrey);
  EXPECT_EQ(Pixel(out, 150, 50), kGrey);
}

TEST(CollageRender, ACroppedPictureShowsOnlyItsKeptRectangle) {
  auto picture = Solid(40, 30, kGreen);
  raster::FillRect(*picture, 5, 0, 34, 29, kRed);  // the 1:1 middle is red
  const std::vector<TCollagePicture> pictures = {{picture.get(), 3}};
  TCollageRenderParams params;
  params.Filter = raster::rfNone;
  raster::TPxBitmap out;
  TCollageShape shape;
  ASSERT_TRUE(RenderCollage(out, 100, 100, pictures, params, shape));
  ASSERT_EQ(out.Height(), 100);
  for (int32_t y = 4; y < 96; ++y)
    for (int32_t x = 4; x < 96; ++x) ASSERT_EQ(Pixel(out, x, y), kRed) << x << "," << y;
}

TEST(CollageRender, ALayoutOverhangingTheRasterIsClipped) {
  auto tall = Solid(100, 400, kBlue);
  const std::vector<TCollagePicture> pictures = {{tall.get(), 0}};
  TCollageRenderParams params;
  params.Rows = 1;
  raster::TPxBitmap out;
  TCollageShape shape;
  ASSERT_TRUE(RenderCollage(out, 1000, 998, pictures, params, shape));
  EXPECT_EQ(out.Width(), 256);
  EXPECT_EQ(out.Height(), 998);
  EXPECT_EQ(Pixel(out, 128, 995), kBlue);
  EXPECT_EQ(Pixel(out, 128, 997), kWhite);  // the bottom border, cut to two of its four lines
}

// Ten pictures in one line of a 100-pixel collage with borders of 4 and margins of 10 leave
// the line a negative length: refused, nothing drawn, rather than a blank picture.
TEST(CollageRender, ALineWithMorePicturesThanItsLengthHoldsIsRefused) {
  auto picture = Solid(40, 30, kRed);
  std::vector<TCollagePicture> pictures(10, TCollagePicture{picture.get(), 0});
  TCollageRenderParams params;
  params.Columns = 10;
  params.Rows = 1;
  params.Margins = 10;
  raster::TPxBitmap out(10, 10, raster::px24RGB);
  TCollageShape shape;
  TCollageRefusal refusal = TCollageRefusal::None;
  EXPECT_FALSE(RenderCollage(out, 100, 100, pictures, params, shape, &refusal));
  EXPECT_EQ(refusal, TCollageRefusal::Crowded);
  EXPECT_TRUE(out.IsEmpty());
  // The same pictures with room for them.
  EXPECT_TRUE(RenderCollage(out, 400, 100, pictures, params, shape, &refusal));
  EXPECT_EQ(refusal, TCollageRefusal::None);
  EXPECT_EQ(Pixel(out, 10, out.Height() / 2), kRed);
}

TEST(CollageRender, SizesBeyondTheRasterLimitsAreRefusedBeforeAnyAllocation) {
  auto picture = Solid(40, 30, kRed);
  const std::vector<TCollagePicture> pictures = {{picture.get(), 0}};
  TCollageRenderParams params;
  raster::TPxBitmap out(10, 10, raster::px24RGB);
  TCollageShape shape;
  EXPECT_FALSE(RenderCollage(out, 100000, 100000, pictures, params, shape));
  EXPECT_TRUE(out.IsEmpty());
  EXPECT_FALSE(RenderCollage(out, 100, 100, {}, params, shape));
  // A frame inside the limits whose raster, unfitted, is not: an upright picture 40 times as
  // high as wide.
  const raster::TPxDecodeLimits saved = raster::PxDecodeLimits();
  raster::TPxDecodeLimits small = saved;
  small.MaxPixels = 50 * 1000;
  raster::SetPxDecodeLimits(small);
  auto tall = Solid(10, 400, kRed);
  const std::vector<TCollagePicture> tallOne = {{tall.get(), 0}};
  params.Fit = false;
  EXPECT_FALSE(RenderCollage(out, 200, 200, tallOne, params, shape));  // 200 x 7688 pixels
  EXPECT_TRUE(out.IsEmpty());
  params.Fit = true;
  EXPECT_TRUE(RenderCollage(out, 200, 200, tallOne, params, shape));
  raster::SetPxDecodeLimits(saved);
}

}  // namespace
