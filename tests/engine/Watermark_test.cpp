// Image watermarks: where and how large a logo lands (a table of the nine places and three
// resize rules), whole preview runs comparing the drawn logo with ImageMagick's decode, the
// logo's own alpha, an invalid logo, and the offsets the caller's profile keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <vector>
#include <string>

#include "engine/PicVorpex.h"
#include "engine/Watermark.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
using namespace foundation;
namespace fs = std::filesystem;

// Calls the placement arithmetic directly, with no picture drawn, for a 200x100 logo on an 800x600
// picture. Right and bottom places subtract both the logo and the offset: 800 - 200 - 10 = 590 and
// 600 - 100 - 10 = 490. A centred axis ignores its offset, so x is (800 - 200) / 2 = 300 although
// the offset is 10. The proportional row expects half the picture's height, 300, and a width of
// 600 that keeps the logo's 2:1 shape; stretching by 25 takes a quarter of each side, 200x150.
TEST(WatermarkPlacement, NinePlacesAndThreeResizeRules) {
  struct {
    E_WmResize rule;
    int32_t scale;
    E_WmPosition pos;
    int32_t ox, oy;
    int32_t x, y, w, h;
    raster::TResampleFilter filter;
  } cases[] = {
      {WR_None, 20, WP_BottomRight, 10, 10, 590, 490, 200, 100, raster::rfNone},
      {WR_None, 20, WP_TopLeft, 10, 20, 10, 20, 200, 100, raster::rfNone},
      {WR_None, 20, WP_TopCenter, 10, 20, 300, 20, 200, 100, raster::rfNone},
      {WR_None, 20, WP_TopRight, 10, 20, 590, 20, 200, 100, raster::rfNone},
      {WR_None, 20, WP_BottomLeft, 10, 20, 10, 480, 200, 100, raster::rfNone},
      {WR_None, 20, WP_BottomCenter, 10, 20, 300, 480, 200, 100, raster::rfNone},
      {WR_None, 20, WP_Center, 10, 20, 300, 250, 200, 100, raster::rfNone},
      {WR_None, 20, WP_CenterLeft, 10, 20, 10, 250, 200, 100, raster::rfNone},
      {WR_None, 20, WP_CenterRight, 10, 20, 590, 250, 200, 100, raster::rfNone},
      // Negative offsets count as distances from the edge.
      {WR_None, 20, WP_TopLeft, -10, -20, 10, 20, 200, 100, raster::rfNone},
      {WR_Proportional, 50, WP_TopLeft, 0, 0, 0, 0, 600, 300, raster::rfLinear},
      {WR_Stretch, 25, WP_Center, 0, 0, 300, 225, 200, 150, raster::rfLinear},
      {WR_Stretch, 0, WP_Center, 0, 0, 400, 300, 0, 0, raster::rfLinear},
  };
  for (const auto& c : cases) {
    TWatermarkInfo info;
    info.ScaleMode = c.rule;
    info.ResizeScale = c.scale;
    info.Position = c.pos;
    info.OffsetX = c.ox;
    info.OffsetY = c.oy;
    const auto p = engine::PlaceWatermarkImage(info, 800, 600, 200, 100);
    // The checks below don't stop the loop, so the trace tells which row a failure belongs to.
    SCOPED_TRACE(std::string(EnumToName(c.rule)) + " " + std::string(EnumToName(c.pos)));
    EXPECT_EQ(p.X, c.x);
    EXPECT_EQ(p.Y, c.y);
    EXPECT_EQ(p.Width, c.w);
    EXPECT_EQ(p.Height, c.h);
    EXPECT_EQ(p.Filter, c.filter);
  }
  // Extreme offsets and a zero-sized logo neither overflow nor divide by zero.
  TWatermarkInfo info;
  // INT32_MIN has no positive counterpart in 32 bits, so turning this offset into a distance needs
  // wider arithmetic. Only the sign of the results is checked: the logo must land beyond the left
  // and top edges.
  info.OffsetX = INT32_MIN;
  info.OffsetY = INT32_MAX;
  info.Position = WP_BottomRight;
  const auto p = engine::PlaceWatermarkImage(info, 800, 600, 200, 100);
  EXPECT_LT(p.X, 0);
  EXPECT_LT(p.Y, 0);
  // Keeping the proportions needs a ratio of the logo's sides, which a 0x0 logo doesn't have; the
  // expected width is 0.
  info.ScaleMode = WR_Proportional;
  EXPECT_EQ(engine::PlaceWatermarkImage(info, 800, 600, 0, 0).Width, 0);
}

// Red, green, blue of each pixel of a px24RGB raster's region, row by row.
std::vector<uint8_t> RegionRGB(raster::TPxBitmap& b, int x, int y, int w, int h) {
  // The region must lie inside the raster, as nothing here clips it. An empty result means another
  // pixel format, already recorded as a failure.
  std::vector<uint8_t> rgb;
  // The ASSERT macros need a function that returns void, hence ADD_FAILURE and an early return.
  if (b.PixelFormat() != raster::px24RGB) {
    ADD_FAILURE() << "the output is not 24-bit";
    return rgb;
  }
  for (int r = y; r < y + h; ++r) {
    const uint8_t* row = b.GetScanline(r);
    // A row stores each pixel as blue, green, red, so the three bytes are read backwards to match
    // the order of ImageMagick's decode.
    for (int c = x; c < x + w; ++c) rgb.insert(rgb.end(), {row[3 * c + 2], row[3 * c + 1], row[3 * c]});
  }
  b.ReleaseScanline();
  return rgb;
}

// The box around the pixels that are not black: x, y, width, height.
std::array<int, 4> LitBox(raster::TPxBitmap& b) {
  // The box starts inside out, so the first lit pixel sets all four edges. An entirely black
  // 800x600 picture gives {800, 600, -800, -600}, which equals no real box.
  int x0 = b.Width(), y0 = b.Height(), x1 = -1, y1 = -1;
  const auto rgb = RegionRGB(b, 0, 0, b.Width(), b.Height());
  if (rgb.empty()) return {};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const size_t at = 3 * (size_t(y) * size_t(b.Width()) + size_t(x));
      if (rgb[at] || rgb[at + 1] || rgb[at + 2]) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  // Both edges are inclusive, hence the + 1: columns 590 to 789 are 200 wide.
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// Whole preview runs of an 800x600 black picture with a 200x100 logo; the output raster is
// compared with ImageMagick's decode of the logo.
class WatermarkRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartImageLibraries(); }
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is missing");
  }
  // The logo's description goes into the command line as it is, so one with parentheses must bring
  // its own quotes. A second call replaces both files.
  void MakeImages(const std::string& logoPicture = "gradient:yellow-blue") {
    ASSERT_TRUE(imtest::Convert("-size 800x600 xc:black " + Quote(dir.File("src.png"))));
    ASSERT_TRUE(imtest::Convert("-size 200x100 " + logoPicture + " -depth 8 " + Quote(Logo())));
  }
  std::string Logo() const { return dir.File("logo.png"); }
  // The output raster of a preview with that watermark; null when the run failed.
  raster::TPxBitmap* RunWith(E_WmResize rule, int32_t scale, E_WmPosition pos, int32_t ox, int32_t oy,
                             const std::string& file, int32_t alpha = 255) {
    // Each call builds a new rig and drops the previous one, so finish with a returned raster
    // before calling again.
    rig = std::make_unique<TWorkerRig>();
    TVorpexProfile& p = rig->profile;
    // The output has the source's size, so the expected logo coordinates apply without any scaling
    // of the picture.
    p.Width = 800;
    p.Height = 600;
    p.Mode = RM_Stretch;
    p.Format = FM_Photoshop;  // not decoded again by the preview: the raster is the drawn one
    p.UseWatermark = true;
    TWatermarkInfo& w = p.WatermarkInfo();
    w.Mode = WM_Image;
    w.ScaleMode = rule;
    w.ResizeScale = scale;
    w.Position = pos;
    w.OffsetX = ox;
    w.OffsetY = oy;
    w.Alpha = alpha;
    p.SetWatermarkFile(file);
    rig->worker->Files = {dir.File("src.png")};
    rig->worker->PreviewOnly = true;
    // The profile and the worker's settings are complete before the worker starts, and its results
    // are read only after the wait.
    rig->worker->Resume();
    EXPECT_TRUE(rig->WaitFinished());
    EXPECT_EQ(rig->worker->LastException(), "");
    raster::TPxBitmap* out = rig->worker->OutputImage();
    // Callers read fixed coordinates, so a raster of another size is refused here.
    if (!out || out->Width() != 800 || out->Height() != 600) return nullptr;
    return out;
  }
  testsupport::ScratchDir dir;
  // Kept as a member so that the worker's raster outlives RunWith. Declared after dir, it is
  // destroyed before the scratch folder.
  std::unique_ptr<TWorkerRig> rig;
};

TEST_F(WatermarkRun, TheLogoLandsUnchangedAtItsPlace) {
  MakeImages();
  raster::TPxBitmap* out = RunWith(WR_None, 20, WP_BottomRight, 10, 10, Logo());
  ASSERT_NE(out, nullptr);
  std::vector<uint8_t> logo;
  const auto rgba = imtest::DecodeRGBA(Logo());
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) logo.insert(logo.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  ASSERT_EQ(out->PixelFormat(), raster::px24RGB);
  const auto drawn = RegionRGB(*out, 590, 490, 200, 100);
  // The loop below indexes both vectors with one counter, so their sizes must agree first.
  ASSERT_EQ(drawn.size(), logo.size());
  int worst = 0;
  for (size_t i = 0; i < logo.size(); ++i) worst = std::max(worst, std::abs(int(drawn[i]) - int(logo[i])));
  EXPECT_EQ(worst, 0);
  // The yellow to blue gradient has no black pixel, since red falls while blue rises; the lit box
  // is therefore the whole logo.
  EXPECT_EQ(LitBox(*out), (std::array<int, 4>{590, 490, 200, 100})) << "outside the logo the picture stays black";
}

TEST_F(WatermarkRun, ResizeRulesGiveTheLogoItsSize) {
  // A solid white logo stays lit up to its edges after resizing, so the lit box measures its drawn
  // size.
  MakeImages("xc:white");
  struct {
    E_WmResize rule;
    int32_t scale;
    std::array<int, 4> box;
  } cases[] = {{WR_Proportional, 50, {0, 0, 600, 300}}, {WR_Stretch, 25, {0, 0, 200, 150}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(EnumToName(c.rule)));
    raster::TPxBitmap* out = RunWith(c.rule, c.scale, WP_TopLeft, 0, 0, Logo());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(LitBox(*out), c.box);
  }
}

TEST_F(WatermarkRun, ALogoWithAlphaBlendsByItsAlphaAndTheOpacity) {
  MakeImages("xc:'rgba(255,0,0,0.5)'");
  raster::TPxBitmap* out = RunWith(WR_None, 20, WP_Center, 0, 0, Logo());
  ASSERT_NE(out, nullptr);
  // The centred logo covers x 300 to 499 and y 250 to 349, so this pixel lies well inside it.
  // Half-opaque red over black gives 255 * 0.5, about 128.
  const auto px = RegionRGB(*out, 400, 300, 1, 1);
  EXPECT_NEAR(px[0], 128, 2);
  EXPECT_EQ(px[1], 0);
  // The profile's opacity scales a solid logo.
  MakeImages("xc:white");
  // An opacity of 128 out of 255 turns white over black into about 128.
  out = RunWith(WR_None, 20, WP_Center, 0, 0, Logo(), 128);
  ASSERT_NE(out, nullptr);
  EXPECT_NEAR(RegionRGB(*out, 400, 300, 1, 1)[0], 128, 2);
}

// A run (not a preview) of a 40x30 grey PNG with that logo; offsets as given.
class WatermarkedFileRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is missing");
    StartImageLibraries();
    ASSERT_TRUE(imtest::Convert("-size 40x30 xc:gray " + Quote(dir.File("a.png"))));
  }
  void Run(const std::string& logo, int32_t ox, int32_t oy) {
    rig.profile.Width = 40;
    rig.profile.Height = 30;
    rig.profile.Format = FM_Jpeg;
    rig.profile.Destination = dir.File("out");
    rig.profile.UseWatermark = true;
    rig.profile.SetWatermarkFile(logo);
    rig.profile.WatermarkInfo().OffsetX = ox;
    rig.profile.WatermarkInfo().OffsetY = oy;
    rig.worker->Files = {dir.File("a.png")};
    rig.worker->Resume();
    ASSERT_TRUE(rig.WaitFinished());
    // Both tests pass through these checks, so a broken logo, too, must leave no error and one
    // processed file.
    EXPECT_EQ(rig.worker->ErrorCount(), 0);
    EXPECT_EQ(rig.worker->ProcessCount(), 1);
  }
  testsupport::ScratchDir dir;
  // A member, so that a test can still read the profile after the run.
  TWorkerRig rig;
};

TEST_F(WatermarkedFileRun, NegativeImageOffsetsEndNonNegativeInTheCallersProfile) {
  ASSERT_TRUE(imtest::Convert("-size 8x4 xc:white " + Quote(dir.File("logo.png"))));
  Run(dir.File("logo.png"), -10, -20);
  // Reads the profile the test itself filled in: the run writes the distances 10 and 20 back over
  // -10 and -20.
  EXPECT_EQ(rig.profile.WatermarkInfo().OffsetX, 10);
  EXPECT_EQ(rig.profile.WatermarkInfo().OffsetY, 20);
}

TEST_F(WatermarkedFileRun, AnInvalidLogoIsAWarningAndTheFileIsWrittenWithoutIt) {
  // The file starts like a PNG but breaks off within the signature, so it exists and can't be
  // decoded.
  testsupport::WriteFileBytes(dir.File("broken.png"), {0x89, 'P', 'N', 'G', 0, 0});
  Run(dir.File("broken.png"), 0, 0);
  EXPECT_TRUE(rig.Logged("Watermark image \"" + dir.File("broken.png") + "\" is invalid."));
}

}  // namespace
