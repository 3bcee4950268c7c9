// The 32-bit renderer end to end through the rendertext tool, its PAM read back and measured
// with ImageMagick: placement, opacity, anti-aliasing, shadow direction, opaque box, outline
// and rotation, in both drawing paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

struct TBox {
  int64_t X = 0, Y = 0, W = 0, H = 0;
  double CentreX() const { return X + W / 2.0; }
  double CentreY() const { return Y + H / 2.0; }
};

struct TRendered {
  int64_t W = 0, H = 0;
  int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  std::vector<uint8_t> Rgba;  // 400 x 200
  TBox Ink;                   // ImageMagick's -trim box of the alpha channel
};

class RenderTextTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::ToolPath("rendertext"))) TW_SKIP_MISSING("rendertext is not built");
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is missing");
  }

  // Renders "Test" centred in 400x200 with a transparent background, no outline and no visible
  // shadow, plus the given properties, in the path of the test's parameter.
  TRendered Render(const std::string& extra) {
    const std::string pam = fDir.File("out.pam");
    std::string command = "'" + testsupport::ToolPath("rendertext") + "' '" + pam + "'";
    std::istringstream words("FontName=DejaVu_Sans FontHeight=-48 RenderResX=400 RenderResY=200 Align=4 LeftMargin=0 "
                             "RightMargin=0 VertMargin=0 BackGroundColor=0 TextColor=$FFFFFFFF OutlineSize=0 "
                             "ShadowOffset=0 ShadowColor=0 Bitmap32Renderer=" +
                             std::string(GetParam() ? "1 " : "0 ") + extra);
    // Single quotes keep the shell away from the "$" of hexadecimal values.
    for (std::string word; words >> word;) command += " '" + (word == "FontName=DejaVu_Sans" ? "FontName=DejaVu Sans" : word) + "'";
    const std::vector<uint8_t> out = imtest::CommandOutput(command);
    TRendered r;
    std::sscanf(std::string(out.begin(), out.end()).c_str(), "W=%ld H=%ld\nRect=%ld,%ld,%ld,%ld", &r.W, &r.H,
                &r.Left, &r.Top, &r.Right, &r.Bottom);
    r.Rgba = imtest::DecodeRGBA(pam);
    EXPECT_EQ(r.Rgba.size(), 400u * 200u * 4u) << command;
    const std::vector<uint8_t> trim =
        imtest::CommandOutput(std::string(imtest::kConvert) + " '" + pam + "' -alpha extract -trim -format '%wx%h%X%Y' info:");
    std::sscanf(std::string(trim.begin(), trim.end()).c_str(), "%ldx%ld+%ld+%ld", &r.Ink.W, &r.Ink.H, &r.Ink.X,
                &r.Ink.Y);
    return r;
  }

  static std::vector<int> AlphaHistogram(const TRendered& r) {
    std::vector<int> histogram(256, 0);
    for (size_t i = 3; i < r.Rgba.size(); i += 4) ++histogram[r.Rgba[i]];
    return histogram;
  }

  testsupport::ScratchDir fDir;
};

TEST_P(RenderTextTest, WhiteTextLiesWherePrepareLinesPutIt) {
  const TRendered r = Render("");
  ASSERT_GT(r.W, 60);
  EXPECT_EQ(r.Right - r.Left, r.W);
  EXPECT_GE(r.Bottom - r.Top, r.H);  // the last line's full height may reach below the block
  EXPECT_NEAR(r.Left + r.W / 2.0, 200, 1);
  // The ink fills the block from side to side; above and below, the cell holds its leading.
  EXPECT_NEAR(r.Ink.X, r.Left, 2);
  EXPECT_NEAR(r.Ink.X + r.Ink.W, r.Right, 2);
  EXPECT_GE(r.Ink.Y, r.Top - 2);
  EXPECT_LE(r.Ink.Y + r.Ink.H, r.Bottom + 2);
  EXPECT_GT(r.Ink.H, 30);
}

TEST_P(RenderTextTest, HalfOpaqueTextColourHalvesTheAlpha) {
  const std::vector<int> histogram = AlphaHistogram(Render("TextColor=$80FFFFFF"));
  int maxAlpha = 0;
  for (int a = 0; a < 256; ++a)
    if (histogram[a] > 0) maxAlpha = a;
  EXPECT_LE(maxAlpha, 128);
  EXPECT_GE(maxAlpha, 120);
}

TEST_P(RenderTextTest, ShadowLiesTwiceTheOffsetBottomRightAndNowhereForTopLeft) {
  const TBox text = Render("").Ink;
  const TRendered shadow = Render("TextColor=$00FFFFFF ShadowColor=$FF000000 ShadowOffset=2 ShadowAlign=2");
  EXPECT_NEAR(shadow.Ink.CentreX() - text.CentreX(), 4, 1);
  EXPECT_NEAR(shadow.Ink.CentreY() - text.CentreY(), 4, 1);
  const std::vector<int> histogram = AlphaHistogram(shadow);
  int intermediate = 0;
  for (int a = 1; a < 255; ++a) intermediate += histogram[a];
  EXPECT_GT(intermediate, 50);
  const TBox topLeft = Render("TextColor=$00FFFFFF ShadowColor=$FF000000 ShadowOffset=2 ShadowAlign=6").Ink;
  EXPECT_NEAR(topLeft.CentreX(), text.CentreX(), 1);
  EXPECT_NEAR(topLeft.CentreY(), text.CentreY(), 1);
}

TEST_P(RenderTextTest, OpaqueBoxFillsTheBlockPlusTheOffsetWithTheShadowColour) {
  const TRendered r = Render("OpaqueBox=1 ShadowOffset=2 ShadowAlign=2 ShadowColor=$C0102030 TextColor=$00FFFFFF");
  EXPECT_EQ(r.Right - r.Left, r.W + 2);
  EXPECT_GE(r.Bottom - r.Top, r.H + 2);
  EXPECT_EQ(r.Ink.X, r.Left);
  EXPECT_EQ(r.Ink.Y, r.Top);
  EXPECT_EQ(r.Ink.W, r.W + 2);
  EXPECT_EQ(r.Ink.H, r.Bottom - r.Top);
  const size_t corner = size_t((r.Bottom - 1) * 400 + (r.Right - 1)) * 4;
  EXPECT_EQ(std::vector<uint8_t>(r.Rgba.begin() + long(corner), r.Rgba.begin() + long(corner) + 4),
            (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xC0}));
}

TEST_P(RenderTextTest, OutlineLayerOnlyWithAnOutlineSize) {
  const auto redPixels = [](const TRendered& r) {
    int count = 0;
    for (size_t i = 0; i < r.Rgba.size(); i += 4)
      count += r.Rgba[i] == 255 && r.Rgba[i + 1] == 0 && r.Rgba[i + 3] > 0;
    return count;
  };
  EXPECT_EQ(redPixels(Render("OutlineColor=$FFFF0000")), 0);
  const TRendered outlined = Render("OutlineColor=$FFFF0000 OutlineSize=2");
  // The GDI path's outline pass draws the filled glyphs, hidden under the text.
  if (GetParam()) EXPECT_EQ(redPixels(outlined), 0);
  else EXPECT_GT(redPixels(outlined), 100);
}

TEST_P(RenderTextTest, QuarterTurnMakesTheLineTallerThanWide) {
  const TBox box = Render("Angle=900").Ink;
  EXPECT_GT(box.H, box.W);
  EXPECT_GT(box.H, 60);
}

TEST_P(RenderTextTest, AntiAliasZeroGivesHardEdgesInTheGdiPathOnly) {
  const std::vector<int> histogram = AlphaHistogram(Render("AntiAlias=0"));
  int intermediate = 0;
  for (int a = 1; a < 255; ++a) intermediate += histogram[a];
  EXPECT_GT(histogram[255], 500);
  // The GDI+ path always smooths its paths.
  if (GetParam()) EXPECT_EQ(intermediate, 0);
  else EXPECT_GT(intermediate, 50);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RenderTextTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Gdi" : "GdiPlus"; });

}  // namespace
