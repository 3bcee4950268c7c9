// Text watermarks through whole previews and runs, in both drawing paths: where the text lands
// and how it looks (opacity, shadow, box, font colours, wrapping, shrinking, turning), tags that
// are drawn as their literal values, runs of several threads, a preview beside a run, and a
// failed preview that only sets the worker's last exception.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/PicVorpex.h"
#include "engine/Watermark.h"
#include "tests/engine/DriverTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace enginetest;
using namespace foundation;
namespace fs = std::filesystem;

using TWatermarkEdit = std::function<void(TWatermarkInfo&)>;

// A raster's pixels as red, green, blue bytes, row by row (empty unless it is 24-bit).
struct TPixels {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
  const uint8_t* At(int x, int y) const { return &Rgb[3 * (size_t(y) * size_t(Width) + size_t(x))]; }
  friend bool operator==(const TPixels&, const TPixels&) = default;
};

TPixels PixelsOf(raster::TPxBitmap& b) {
  TPixels p{b.Width(), b.Height(), {}};
  if (b.PixelFormat() != raster::px24RGB) raster::ConvertPixelFormat(b, raster::px24RGB);
  if (b.PixelFormat() != raster::px24RGB) return p;
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.GetScanline(y);
    for (int x = 0; x < b.Width(); ++x) p.Rgb.insert(p.Rgb.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
  }
  b.ReleaseScanline();
  return p;
}

// The box around the pixels that differ from the background: left, top, width, height (all 0
// when there are none).
std::array<int, 4> Box(const TPixels& p, std::array<uint8_t, 3> background = {0, 0, 0}) {
  int x0 = p.Width, y0 = p.Height, x1 = -1, y1 = -1;
  for (int y = 0; y < p.Height; ++y)
    for (int x = 0; x < p.Width; ++x)
      if (!std::equal(background.begin(), background.end(), p.At(x, y)))
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  if (x1 < 0) return {0, 0, 0, 0};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

int MaxChannel(const TPixels& p, int channel) {
  int m = 0;
  for (size_t i = size_t(channel); i < p.Rgb.size(); i += 3) m = std::max(m, int(p.Rgb[i]));
  return m;
}

// A profile of width x height Photoshop outputs (a preview then shows the drawn raster itself)
// with a text watermark: white 36-point "DejaVu Sans" "Test" in the middle, then the edit.
void ConfigureText(TVorpexProfile& p, int width, int height, const TWatermarkEdit& edit) {
  p.Width = width;
  p.Height = height;
  p.Mode = RM_Stretch;
  p.Format = FM_Photoshop;
  p.UseWatermark = true;
  TWatermarkInfo& w = p.WatermarkInfo();
  w.Mode = WM_Text;
  w.Text = "Test";
  w.Font.Name = "DejaVu Sans";
  w.Font.Size = 36;
  w.Font.Color = 0x00FFFFFF;
  w.Position = WP_Center;
  w.WordWrap = false;
  if (edit) edit(w);
}

// Previews of a picture made by ImageMagick with a text watermark: white 36-point "DejaVu Sans"
// in the middle unless the edit says otherwise, drawn by the path the fixture is given.
class WatermarkText : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() { StartImageLibraries(); }
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is missing");
  }
  bool Gdip() const { return GetParam(); }

  std::string Picture(int width, int height, const std::string& colour = "black") {
    const std::string path = dir.File(colour + std::to_string(width) + "x" + std::to_string(height) + ".png");
    if (!fs::exists(path)) {
      EXPECT_TRUE(imtest::Convert("-size " + std::to_string(width) + "x" + std::to_string(height) + " xc:" + colour +
                                  " " + Quote(path)));
    }
    return path;
  }

  // The output of a preview of source with that watermark; empty pixels when the preview failed.
  TPixels Preview(const std::string& source, int width, int height, const TWatermarkEdit& edit) {
    TWorkerRig rig;
    ConfigureText(rig.profile, width, height, edit);
    rig.worker->Files = {source};
    rig.worker->PreviewOnly = true;
    rig.worker->UseGdiPTextRenderer = Gdip();
    rig.worker->Resume();
    EXPECT_TRUE(rig.WaitFinished());
    EXPECT_EQ(rig.worker->LastException(), "");
    raster::TPxBitmap* out = rig.worker->OutputImage();
    if (!out || out->Width() != width || out->Height() != height) return {};
    return PixelsOf(*out);
  }
  TPixels Preview(int width, int height, const TWatermarkEdit& edit) {
    return Preview(Picture(width, height), width, height, edit);
  }

  testsupport::ScratchDir dir;
};

INSTANTIATE_TEST_SUITE_P(Paths, WatermarkText, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Gdip" : "Bitmap32"; });

TEST_P(WatermarkText, ACentredTextLandsInTheMiddle) {
  const TPixels out = Preview(400, 200, {});
  ASSERT_FALSE(out.Rgb.empty());
  const auto box = Box(out);
  ASSERT_GT(box[2], 40);
  ASSERT_GT(box[3], 15);
  EXPECT_NEAR(box[0] + box[2] / 2.0, 200, 2) << box[0] << "," << box[1] << " " << box[2] << "x" << box[3];
  // The 32-bit path stacks lines by the em height with the capitals' tops at its top: a text
  // without descenders sits a little above the middle.
  EXPECT_NEAR(box[1] + box[3] / 2.0, 100, Gdip() ? 2 : 4) << box[0] << "," << box[1] << " " << box[2] << "x" << box[3];
  EXPECT_EQ(MaxChannel(out, 0), 255);
  // At the corners the text keeps its distance from the edges.
  const TPixels corner = Preview(400, 200, [](TWatermarkInfo& w) {
    w.Position = WP_BottomRight;
    w.OffsetX = 10;
    w.OffsetY = 10;
  });
  const auto at = Box(corner);
  EXPECT_LE(at[0] + at[2], 390);
  EXPECT_GT(at[0] + at[2], 380);
  EXPECT_LE(at[1] + at[3], 190);
  // Blanks that begin a line are kept.
  const auto leftOf = [&](const char* text) {
    return Box(Preview(400, 200, [&](TWatermarkInfo& w) {
      w.Text = text;
      w.Position = WP_TopLeft;
    }))[0];
  };
  EXPECT_LT(leftOf("Test"), 4);
  EXPECT_GT(leftOf(" Test"), 8);
  EXPECT_GT(leftOf("<br> Test"), 8) << "also on a line after a break";
  // Negative offsets of a text move it outward: its right edge leaves the picture.
  const TPixels outward = Preview(400, 200, [](TWatermarkInfo& w) {
    w.Position = WP_CenterRight;
    w.OffsetX = -20;
  });
  const auto moved = Box(outward);
  EXPECT_GE(moved[0] + moved[2], 395);
  EXPECT_LT(moved[2], box[2]);
}

TEST_P(WatermarkText, OpacityShadowAndBox) {
  const TPixels half = Preview(400, 200, [](TWatermarkInfo& w) { w.Alpha = 128; });
  EXPECT_NEAR(MaxChannel(half, 0), 128, 2);

  // On grey, a black shadow darkens pixels right of and below the glyphs.
  const std::string grey = Picture(400, 200, "gray50");
  const TPixels plain = Preview(grey, 400, 200, {});
  const TPixels shadowed = Preview(grey, 400, 200, [](TWatermarkInfo& w) {
    w.Shadow = true;
    w.ShadowColor = 0;
  });
  ASSERT_FALSE(plain.Rgb.empty());
  ASSERT_FALSE(shadowed.Rgb.empty());
  const auto lit = Box(plain, {127, 127, 127});
  int darker = 0, darkerRightBelow = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x)
      if (shadowed.At(x, y)[0] + 20 < plain.At(x, y)[0]) {
        ++darker;
        if (x > lit[0] + lit[2] / 2 || y > lit[1] + lit[3] / 2) ++darkerRightBelow;
      }
  EXPECT_GT(darker, 50);
  EXPECT_GT(darkerRightBelow, darker * 3 / 4);
  int darkOutside = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 400; ++x)
      if ((x < lit[0] - 1 || y < lit[1] - 1) && plain.At(x, y)[0] > shadowed.At(x, y)[0] + 20) ++darkOutside;
  EXPECT_EQ(darkOutside, 0) << "the shadow falls right and down";

  // A background colour fills a solid box behind the text.
  const TPixels boxed = Preview(400, 200, [](TWatermarkInfo& w) { w.Background = 0x00FF0000; });  // blue
  const auto box = Box(boxed);
  ASSERT_GT(box[2], 40);
  int blue = 0, other = 0;
  // Inside its edges (a glyph's antialiased rim may reach a pixel past the box).
  for (int y = box[1] + 2; y < box[1] + box[3] - 2; ++y)
    for (int x = box[0] + 2; x < box[0] + box[2] - 2; ++x) {
      const uint8_t* px = boxed.At(x, y);
      if (px[0] < 10 && px[1] < 10 && px[2] > 245) ++blue;
      else if (px[2] < 200) ++other;  // neither box nor (white or blended) glyph
    }
  EXPECT_GT(blue, box[2] * box[3] / 2);
  EXPECT_EQ(other, 0);
}

TEST_P(WatermarkText, FontColourMarkupGivesRedAndWhite) {
  const TPixels out = Preview(400, 200, [](TWatermarkInfo& w) { w.Text = "<font color=\"#FF0000\">red</font> x"; });
  int red = 0, white = 0;
  for (int y = 0; y < out.Height; ++y)
    for (int x = 0; x < out.Width; ++x) {
      const uint8_t* px = out.At(x, y);
      if (px[0] > 240 && px[1] < 15 && px[2] < 15) ++red;
      if (px[0] > 240 && px[1] > 240 && px[2] > 240) ++white;
    }
  EXPECT_GT(red, 30);
  EXPECT_GT(white, 10);
}

// In a run's picture a tab wraps and draws as the blank it is, and a tag that colours part of
// an Arabic word leaves the word as wide as it is untagged, its letters joined.
TEST_P(WatermarkText, ATabIsABlankAndAColourTagKeepsAWordWhole) {
  const auto wrapped = [&](const char* text) {
    return Preview(160, 200, [&](TWatermarkInfo& w) {
      w.Text = text;
      w.WordWrap = true;
      w.Font.Size = 27;
    });
  };
  const TPixels tab = wrapped("alpha\tbravo");
  ASSERT_FALSE(tab.Rgb.empty());
  EXPECT_TRUE(tab == wrapped("alpha bravo"));
  const auto arabic = [&](const char* text) {
    return Box(Preview(400, 200, [&](TWatermarkInfo& w) {
      w.Text = text;
      w.Font.Name = "Noto Sans Arabic";
      w.Font.Size = 21;
    }));
  };
  const std::array<int, 4> untagged = arabic("\u0628\u0627\u0644\u0639\u0627\u0644\u0645");
  ASSERT_GT(untagged[2], 40);
  EXPECT_EQ(arabic("\u0628\u0627\u0644<font color=\"#FF0000\">\u0639\u0627</font>\u0644\u0645"), untagged);
}

TEST_P(WatermarkText, WrappingAndShrinkingKeepTheTextOnThePicture) {
  const std::string text = "one two three four five six";
  const TPixels line = Preview(300, 300, [](TWatermarkInfo& w) { w.Text = "one"; });
  const TPixels wrapped = Preview(300, 300, [&](TWatermarkInfo& w) {
    w.Text = text;
    w.WordWrap = true;
  });
  const auto one = Box(line), several = Box(wrapped);
  EXPECT_LE(several[0] + several[2], 300);
  EXPECT_GT(several[3], 2 * one[3]) << "several lines";
  EXPECT_GT(several[0], 0);

  // At 400 points the text runs over every edge; shrunk it ends inside the picture.
  const TPixels huge = Preview(300, 300, [](TWatermarkInfo& w) { w.Font.Size = 400; });
  const auto over = Box(huge);
  EXPECT_TRUE(over[0] == 0 || over[0] + over[2] == 300) << "the unshrunk text is cut";
  const TPixels shrunk = Preview(300, 300, [](TWatermarkInfo& w) {
    w.Font.Size = 400;
    w.ReduceFont = true;
  });
  const auto inside = Box(shrunk);
  EXPECT_GT(inside[2], 200);
  EXPECT_LT(inside[2], 300);
  EXPECT_GT(inside[1], 0);
  EXPECT_LT(inside[1] + inside[3], 300);
  // A size of thousands of points (from a hostile profile) shrinks as well, and a long text
  // wraps into a small picture.
  const TPixels tiny = Preview(100, 100, [](TWatermarkInfo& w) {
    w.Font.Size = 100000;
    w.ReduceFont = true;
    w.WordWrap = true;
    w.Text = "The quick brown fox jumps over the lazy dog again and again, as long as the day lasts.";
  });
  const auto small = Box(tiny);
  EXPECT_GT(small[2], 30);
  EXPECT_LE(small[0] + small[2], 100);
  EXPECT_LT(small[1] + small[3], 100);
  // Descenders are drawn whole.
  const TPixels cap = Preview(400, 200, [](TWatermarkInfo& w) { w.Text = "T"; });
  const TPixels descending = Preview(400, 200, [](TWatermarkInfo& w) { w.Text = "Tgy"; });
  EXPECT_GE(Box(descending)[3], Box(cap)[3] + 8);
}

// Twelve thousand words wrapped on a small picture make tens of thousands of lines: the preview
// is made (such a text once overflowed the stack and ended the program) with the middle of the
// text over the whole height.
TEST_P(WatermarkText, TwelveThousandWrappedWordsAreDrawn) {
  std::string text;
  for (int i = 0; i < 12000; ++i) text += "word" + std::to_string(i) + " ";
  const TPixels out = Preview(300, 300, [&](TWatermarkInfo& w) {
    w.Text = text;
    w.WordWrap = true;
    w.Font.Size = 12;
  });
  ASSERT_FALSE(out.Rgb.empty());
  const auto box = Box(out);
  EXPECT_GT(box[2], 100);
  EXPECT_LE(box[0] + box[2], 300);
  EXPECT_GT(box[3], 280);
}

TEST_P(WatermarkText, AnEmptyTextDrawsNothingAndTheAngleTurnsTheText) {
  const TPixels empty = Preview(400, 200, [](TWatermarkInfo& w) { w.Text = ""; });
  ASSERT_FALSE(empty.Rgb.empty());
  EXPECT_EQ(Box(empty), (std::array<int, 4>{0, 0, 0, 0}));

  // An angle from a broken profile that is no number leaves the text upright.
  const TPixels upright = Preview(400, 200, {});
  EXPECT_TRUE(Preview(400, 200, [](TWatermarkInfo& w) { w.Angle = std::numeric_limits<float>::quiet_NaN(); }) ==
              upright);
  for (float angle : {90.0f, -90.0f, 30.0f}) {
    SCOPED_TRACE(angle);
    const TPixels turned = Preview(400, 200, [&](TWatermarkInfo& w) { w.Angle = angle; });
    const auto box = Box(turned);
    if (angle == 30.0f) {
      EXPECT_GT(box[3], 40) << "a slanted line of text is taller than the upright one";
    } else {
      EXPECT_GT(box[3], box[2]) << box[2] << "x" << box[3];
      EXPECT_NEAR(box[1] + box[3] / 2.0, 100, 3);
    }
  }
}

// Tags whose values would be markup or tags again are drawn as the characters they hold: the
// picture equals that of the literal text typed with "‹" and parentheses.
TEST_P(WatermarkText, TagValuesAreDrawnAsTheirLiteralCharacters) {
  if (!HaveTools()) TW_SKIP_MISSING("ImageMagick or exiftool is missing");
  const std::string source = MakeTwoColourJpeg(dir, "tagged.jpg", 400, 200);
  ASSERT_TRUE(ExifTool("'-Artist=<font size=\"9999\">x{y}' -IPTC:Keywords=alpha -IPTC:Keywords=beta "
                       "'-ImageDescription=\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627' " + Quote(source)));
  struct {
    const char* tags;
    const char* literal;
  } cases[] = {
      {"%Exif.Artist%", "\xE2\x80\xB9" "font size=\"9999\">x(y)"},
      {"%Iptc.Keywords%", "alpha; beta"},  // read for the text although IPTC is not copied
      // Right-to-left values are ordered and shaped as typed text is.
      {"%Exif.Description%", "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags);
    const TPixels byTag = Preview(source, 400, 200, [&](TWatermarkInfo& w) { w.Text = c.tags; });
    const TPixels typed = Preview(source, 400, 200, [&](TWatermarkInfo& w) { w.Text = c.literal; });
    const TPixels none = Preview(source, 400, 200, [&](TWatermarkInfo& w) { w.Text = "N/A"; });
    ASSERT_FALSE(byTag.Rgb.empty());
    EXPECT_TRUE(byTag == typed);
    EXPECT_FALSE(byTag == none);
  }
}

// Whole runs of several files with a text watermark into PNG outputs.
class WatermarkTextRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is missing");
    StartImageLibraries();
    for (int i = 0; i < 6; ++i) {
      const std::string file = dir.File("in/p" + std::to_string(i) + ".png");
      fs::create_directories(dir.Path() / "in");
      ASSERT_TRUE(imtest::Convert("-size 160x120 gradient:navy-orange " + Quote(file)));
      files.push_back(file);
    }
  }
  static void Configure(TVorpexProfile& p, const std::string& out) {
    ConfigureText(p, 160, 120, [](TWatermarkInfo& w) {
      w.Text = "<b>%OriginalTitle%</b> #%SeqNum[01]%<br> <i>x</i>";
      w.Font.Size = 14;
      w.Shadow = true;
      w.Glow = true;
      w.Angle = 12;
      w.Position = WP_BottomLeft;
    });
    p.Format = FM_Png;
    p.FilenameMask = "%F";
    p.Destination = out;
    p.OverwriteBehavior = OW_Overwrite;
  }
  // The outputs of a run with that many threads.
  std::map<std::string, std::vector<uint8_t>> Run(int threads) {
    const std::string out = dir.File("out" + std::to_string(threads));
    TWorkerRig rig;
    Configure(rig.profile, out);
    rig.worker->Files = files;
    rig.worker->OutputPath = out;
    rig.worker->Multithread = threads > 1;
    rig.worker->Threads = threads;
    rig.worker->Resume();
    EXPECT_TRUE(rig.WaitFinished());
    EXPECT_EQ(rig.worker->ErrorCount(), 0);
    EXPECT_EQ(rig.worker->ProcessCount(), int(files.size()));
    std::map<std::string, std::vector<uint8_t>> outputs;
    for (const auto& entry : fs::directory_iterator(out))
      outputs[entry.path().filename().string()] = testsupport::ReadFileBytes(entry.path().string());
    return outputs;
  }
  testsupport::ScratchDir dir;
  std::vector<std::string> files;
};

TEST_F(WatermarkTextRun, FourThreadsGiveTheBytesOfOne) {
  const auto one = Run(1);
  ASSERT_EQ(one.size(), files.size());
  const auto four = Run(4);
  ASSERT_EQ(four.size(), one.size());
  for (const auto& [name, bytes] : one) EXPECT_TRUE(four.at(name) == bytes) << name;
}

TEST_F(WatermarkTextRun, APreviewDrawnDuringARunGivesThePictureItGivesAlone) {
  const auto previewOf = [&](TWorkerRig& rig) {
    Configure(rig.profile, dir.File("unused"));
    rig.profile.Format = FM_Photoshop;
    rig.worker->Files = {files[2]};
    rig.worker->PreviewOnly = true;
  };
  TWorkerRig alone;
  previewOf(alone);
  alone.worker->Resume();
  ASSERT_TRUE(alone.WaitFinished());
  ASSERT_NE(alone.worker->OutputImage(), nullptr);
  const TPixels expected = PixelsOf(*alone.worker->OutputImage());

  std::vector<std::string> many;
  for (int i = 0; i < 4; ++i) many.insert(many.end(), files.begin(), files.end());
  TWorkerRig run;
  Configure(run.profile, dir.File("busy"));
  run.profile.OverwriteBehavior = OW_Rename;
  run.worker->Files = many;
  run.worker->OutputPath = dir.File("busy");
  run.worker->Multithread = true;
  run.worker->Threads = 4;
  TWorkerRig beside;
  previewOf(beside);
  run.worker->Resume();
  for (int i = 0; i < 3; ++i) {
    beside.finished = 0;
    beside.worker->Resume();
    ASSERT_TRUE(beside.WaitFinished());
    ASSERT_NE(beside.worker->OutputImage(), nullptr);
    EXPECT_TRUE(PixelsOf(*beside.worker->OutputImage()) == expected);
  }
  ASSERT_TRUE(run.WaitFinished());
  EXPECT_EQ(run.worker->ErrorCount(), 0);
}

TEST(WatermarkPreview, AFailedWatermarkLogsNothingAndSetsTheLastException) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is missing");
  StartImageLibraries();
  testsupport::ScratchDir dir;
  ASSERT_TRUE(imtest::Convert("-size 80x60 xc:black " + Quote(dir.File("src.png"))));
  ASSERT_TRUE(imtest::Convert("-size 8x8 xc:white " + Quote(dir.File("logo.png"))));
  struct Restore {
    ~Restore() { engine::SetWatermarkFailureForTests(false); }
  } restore;
  engine::SetWatermarkFailureForTests(true);
  struct {
    E_WmMode mode;
    const char* message;
  } cases[] = {{WM_Image, "Unable to draw watermark image: injected failure"},
               {WM_Text, "Unable to render watermark text: injected failure"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TWorkerRig rig;
    rig.profile.Width = 80;
    rig.profile.Height = 60;
    rig.profile.Format = FM_Photoshop;
    rig.profile.UseWatermark = true;
    rig.profile.WatermarkInfo().Mode = c.mode;
    rig.profile.WatermarkInfo().Text = "Test";
    rig.profile.SetWatermarkFile(dir.File("logo.png"));
    rig.worker->Files = {dir.File("src.png")};
    rig.worker->PreviewOnly = true;
    rig.worker->Resume();
    ASSERT_TRUE(rig.WaitFinished());
    EXPECT_EQ(rig.worker->LastException(), c.message);
    EXPECT_TRUE(rig.host.LogLines().empty()) << rig.host.LogLines().front().second;
  }
}

// A frame whose watermark fails does not end the frame loop: every frame of the file is made
// (and logged), and the file fails as a whole, with nothing written.
TEST(WatermarkFrames, AFailedFrameLetsTheLaterFramesBeMadeAndFailsTheFile) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is missing");
  StartImageLibraries();
  testsupport::ScratchDir dir;
  const std::string source = dir.File("three.gif");
  ASSERT_TRUE(imtest::Convert("-delay 10 -size 20x20 xc:red xc:lime xc:blue " + Quote(source)));
  struct Restore {
    ~Restore() { engine::SetWatermarkFailureForTests(false); }
  } restore;
  engine::SetWatermarkFailureForTests(true);
  TWorkerRig rig;
  rig.profile.Width = 20;
  rig.profile.Height = 20;
  rig.profile.Format = FM_Gif;
  rig.profile.FilenameMask = "%f";
  rig.profile.UseWatermark = true;
  rig.profile.WatermarkInfo().Mode = WM_Text;
  rig.profile.WatermarkInfo().Text = "Test";
  rig.worker->Files = {source};
  rig.worker->OutputPath = dir.File("out");
  rig.worker->Resume();
  ASSERT_TRUE(rig.WaitFinished());
  int failures = 0;
  for (const auto& [kind, text] : rig.host.LogLines())
    if (text.find("Unable to render watermark text: injected failure") != std::string::npos) ++failures;
  EXPECT_EQ(failures, 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(rig.Logged("\"" + source + "\" [GIF, Idx:" + std::to_string(i) + "]")) << "frame " << i;
  EXPECT_EQ(rig.worker->ErrorCount(), 1);
  EXPECT_EQ(rig.worker->ProcessCount(), 0);
  EXPECT_FALSE(fs::exists(dir.File("out/three.gif")));
}

// Through the driver: PNG outputs of a centred white text on black, drawn by the path the
// GdiPTextRendering setting chooses (on) and by the 32-bit path (--no-gdip-text); ImageMagick's
// trim box of each output is centred.
class WatermarkTextDriver : public TDriverTest {};

TEST_F(WatermarkTextDriver, BothPathsCentreTheTextOfAPngOutput) {
  ASSERT_TRUE(imtest::Convert("-size 400x200 xc:black " + Quote(dir.File("in/black.png"))));
  AddProfile("Text", [](TVorpexProfile& p) {
    ConfigureText(p, 400, 200, {});
    p.Format = FM_Png;
  });
  std::vector<std::string> boxes;
  for (const bool gdip : {true, false}) {
    SCOPED_TRACE(gdip ? "GDI+ path" : "32-bit path");
    fs::remove_all(Out());
    std::vector<std::string> args = {"--profiles", Profiles(), "--profile", "Text"};
    if (!gdip) args.push_back("--no-gdip-text");
    args.push_back(In());
    const TDriverRun r = RunDriver(args);
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
    const std::string box = CommandText(std::string(imtest::kConvert) + " " + Quote(dir.File("out/black.png")) +
                                        " -format '%@' info: 2>/dev/null");
    int w = 0, h = 0, x = 0, y = 0;
    ASSERT_EQ(std::sscanf(box.c_str(), "%dx%d+%d+%d", &w, &h, &x, &y), 4) << box;
    EXPECT_NEAR(x + w / 2.0, 200, 2) << box;
    EXPECT_NEAR(y + h / 2.0, 100, gdip ? 2 : 4) << box;
    EXPECT_GT(w, 40);
    boxes.push_back(box);
  }
  EXPECT_NE(boxes[0], boxes[1]) << "the two paths draw differently";
}

}  // namespace
