// The runs' texts as the renderer draws them, in both drawing paths: white space and control
// characters are measured, broken and drawn as what they are (never as the box of a missing
// glyph), and a word cut by a tag that keeps the font is shaped as one word, each run in its
// colour, the way pango-view draws the same markup.
#include "text/RunText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "text/SubtitleMap32.h"
#include "tests/imageio/ImageMagick.h"
#include "tests/support/TestSupport.h"
#include "tests/text/PlainStyle.h"

namespace {

using namespace stt;

struct TRendered {
  int32_t W = 0, H = 0;
  int32_t Lines = 0;
  TBitmap32 Frame;
};

// A text rendered in white on transparent, top left in a frame of the given width (200 high),
// wrapped at the ends of lines, without outline or shadow.
TRendered Render(const std::string& text, const char* family, int32_t height, int32_t frameWidth, bool gdi,
                 int32_t angle = 0) {
  TTypeSettingEntry style;
  stttest::PlainStyle(style, height, gdi, family);
  style.SetBackGroundColor(0);
  style.SetShadowColor(0);
  style.SetAlign(STTA_TOPLEFT);
  style.SetAntiAlias(4);
  style.SetWrapStyle(WS_EOL_WORDWRAP);
  style.SetRenderResX(uint16_t(frameWidth));
  style.SetRenderResY(200);
  style.SetAngle(angle);
  TSubtitleMap32 map(&style);
  map.SetText(text);
  TRendered r;
  EXPECT_TRUE(map.GetTextSize(r.W, r.H));
  map.Render32(true);
  r.Lines = map.Block().LineCount() + 1;
  r.Frame = map.Bitmap();
  return r;
}

std::vector<uint8_t> Alpha(const TBitmap32& frame) {
  std::vector<uint8_t> alpha;
  for (int32_t y = 0; y < frame.Height(); ++y)
    for (int32_t x = 0; x < frame.Width(); ++x) alpha.push_back(uint8_t(frame.Pixel(x, y) >> 24));
  return alpha;
}

class RunTextTest : public ::testing::TestWithParam<bool> {};

// Each text is drawn pixel for pixel as the text it stands for: a tab as a blank, a line end of
// any kind as "<br>", a control character as nothing, a no-break space as a blank that does not
// break. The 118-pixel frame holds "alpha" but not "alpha bravo".
TEST_P(RunTextTest, WhiteSpaceAndControlCharactersAreDrawnAsWhatTheyAre) {
  struct TCase {
    const char* Text;
    const char* Same;
    int32_t FrameWidth;
  };
  const TCase cases[] = {
      {"alpha\tbravo", "alpha bravo", 118},
      {"alpha\t\tbravo", "alpha  bravo", 400},
      {"<b>alpha\t</b>bravo", "<b>alpha </b>bravo", 118},
      {"alpha\nbravo", "alpha<br>bravo", 400},
      {"alpha\rbravo", "alpha<br>bravo", 400},
      {"alpha\r\nbravo", "alpha<br>bravo", 400},
      {"alpha\r<i></i>\nbravo", "alpha<br>bravo", 400},
      {"alpha\n\rbravo", "alpha<br><br>bravo", 400},
      {"alpha\vbravo", "alpha<br>bravo", 400},
      {"alpha\fbravo", "alpha<br>bravo", 400},
      {"alpha\u0085bravo", "alpha<br>bravo", 400},
      {"alpha\u2028bravo", "alpha<br>bravo", 400},
      {"alpha\u2029bravo", "alpha<br>bravo", 400},
      {"<font color=\"#FF0000\">al\npha</font> bravo", "<font color=\"#FF0000\">al<br>pha</font> bravo", 400},
      {"al\x01pha \x1b" "bravo\x7f\u009B", "alpha bravo", 400},
      {"alpha\u00A0bravo", "alpha bravo", 400},
  };
  int32_t failed = 0;
  for (const TCase& c : cases) {
    const TRendered got = Render(c.Text, "DejaVu Sans", -36, c.FrameWidth, GetParam());
    const TRendered same = Render(c.Same, "DejaVu Sans", -36, c.FrameWidth, GetParam());
    EXPECT_EQ(got.Lines, same.Lines) << c.Same;
    EXPECT_EQ(got.W, same.W) << c.Same;
    EXPECT_EQ(got.H, same.H) << c.Same;
    const bool equal = Alpha(got.Frame) == Alpha(same.Frame);
    EXPECT_TRUE(equal) << c.Same;
    failed += !equal;
  }
  EXPECT_EQ(failed, 0);
  // The tab breaks the line as a blank does: two lines, not "alpha", a box, "bravo".
  EXPECT_EQ(Render("alpha\tbravo", "DejaVu Sans", -36, 118, GetParam()).Lines, 2);
}

// Spaces of other widths measure as blanks of their width and draw no ink.
TEST_P(RunTextTest, UnicodeSpacesTakeTheirWidthAndDrawNothing) {
  const auto ink = [](const TRendered& r) {
    int64_t sum = 0;
    for (uint8_t a : Alpha(r.Frame)) sum += a;
    return sum;
  };
  const TRendered joined = Render("alphabravo", "DejaVu Sans", -36, 600, GetParam());
  const TRendered blank = Render("alpha bravo", "DejaVu Sans", -36, 600, GetParam());
  for (const char* space : {"\u2003", "\u2002", "\u3000", "\u202F", "\u205F"}) {
    const TRendered r = Render(std::string("alpha") + space + "bravo", "DejaVu Sans", -36, 600, GetParam());
    EXPECT_GT(r.W, joined.W) << space;
    EXPECT_EQ(r.Lines, 1) << space;
    // A box would add its frame's ink; "bravo" further on keeps its own.
    EXPECT_NEAR(double(ink(r)), double(ink(joined)), double(ink(joined)) / 100) << space;
  }
  EXPECT_GT(blank.W, joined.W);
}

// A tag that leaves the font as it is (a colour, underline, strike-out, an override block with
// no code that changes the font) keeps a word shaped as one: the word is as wide as untagged and
// its letters keep their joined forms, in every joining script.
TEST_P(RunTextTest, ATagThatKeepsTheFontKeepsTheWordShapedAsOne) {
  struct TCase {
    const char* Family;
    const char* Tagged;
    const char* Untagged;
    bool SameInk;  // decorations add ink of their own
  };
  const TCase cases[] = {
      {"Noto Sans Arabic", "\u0628\u0627\u0644<font color=\"#010101\">\u0639\u0627</font>\u0644\u0645",
       "\u0628\u0627\u0644\u0639\u0627\u0644\u0645", true},
      {"Noto Sans Arabic", "\u0628\u0627\u0644{\\c&H0000FF&}\u0639\u0627\u0644\u0645",
       "\u0628\u0627\u0644\u0639\u0627\u0644\u0645", true},
      {"Noto Sans Arabic", "\u0628\u0627<!b>\u0644\u0639</!b>\u0627\u0644\u0645",
       "\u0628\u0627\u0644\u0639\u0627\u0644\u0645", true},
      {"Noto Sans Arabic", "\u0628\u0627\u0644<u>\u0639\u0627</u>\u0644\u0645",
       "\u0628\u0627\u0644\u0639\u0627\u0644\u0645", false},
      {"Noto Sans Arabic", "\u0628\u0627\u0644<s>\u0639\u0627</s>\u0644\u0645",
       "\u0628\u0627\u0644\u0639\u0627\u0644\u0645", false},
      {"Noto Sans Syriac", "\u072B<font color=\"#FF0000\">\u0720\u0721</font>\u0710",
       "\u072B\u0720\u0721\u0710", true},
      {"Noto Sans Devanagari", "\u0915\u094D<font color=\"#FF0000\">\u0937\u093F</font>",
       "\u0915\u094D\u0937\u093F", true},
      {"DejaVu Sans", "o<font color=\"#FF0000\">f</font>fice", "office", true},
  };
  int32_t failed = 0;
  for (const TCase& c : cases) {
    const TRendered tagged = Render(c.Tagged, c.Family, -28, 400, GetParam());
    const TRendered untagged = Render(c.Untagged, c.Family, -28, 400, GetParam());
    // The GDI+ path rounds each run's width on its own.
    const int32_t slack = GetParam() ? 0 : 1;
    bool good = std::abs(tagged.W - untagged.W) <= slack;
    EXPECT_NEAR(tagged.W, untagged.W, slack) << c.Tagged;
    if (c.SameInk && GetParam()) {
      EXPECT_EQ(Alpha(tagged.Frame), Alpha(untagged.Frame)) << c.Tagged;
      good = good && Alpha(tagged.Frame) == Alpha(untagged.Frame);
    }
    failed += !good;
  }
  EXPECT_EQ(failed, 0);
  // Turned, the word's letters stay joined: the same ink, but for where the turned runs meet.
  const auto ink = [](const TRendered& r) {
    int64_t sum = 0;
    for (uint8_t a : Alpha(r.Frame)) sum += a;
    return double(sum);
  };
  const double turned = ink(Render(cases[0].Tagged, cases[0].Family, -28, 400, GetParam(), 300));
  const double whole = ink(Render(cases[0].Untagged, cases[0].Family, -28, 400, GetParam(), 300));
  EXPECT_NEAR(turned, whole, whole / 50);
}

// Ink at or above half coverage, moved to the top left corner of its box, and the box's size.
struct TInk {
  std::set<std::pair<int32_t, int32_t>> Points;
  int32_t Width = 0, Height = 0;
};

TInk InkOf(const std::vector<uint8_t>& levels, int32_t width) {
  std::set<std::pair<int32_t, int32_t>> points;
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
  for (size_t i = 0; i < levels.size(); ++i)
    if (levels[i] >= 128) {
      const int32_t x = int32_t(i % size_t(width)), y = int32_t(i / size_t(width));
      points.insert({x, y});
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  TInk ink;
  for (const auto& [x, y] : points) ink.Points.insert({x - x0, y - y0});
  if (x1 >= 0) ink.Width = x1 - x0 + 1, ink.Height = y1 - y0 + 1;
  return ink;
}

// The Arabic word with a colour tag inside it beside pango-view's drawing of the same markup:
// the same size, and nearly every inked pixel where pango-view inks it (its letters joined, not
// in the isolated forms a word cut in three would take).
TEST_P(RunTextTest, ATaggedArabicWordIsDrawnAsPangoViewDrawsIt) {
  if (!imtest::HaveImageMagick()) TW_SKIP_MISSING("ImageMagick is missing");
  if (!std::filesystem::exists("/usr/bin/pango-view")) TW_SKIP_MISSING("pango-view is missing");
  testsupport::ScratchDir dir;
  const std::string markup = dir.File("word.txt"), reference = dir.File("word.png");
  std::ofstream(markup) << "\u0628\u0627\u0644<span foreground=\"#010101\">\u0639\u0627</span>\u0644\u0645";
  imtest::CommandOutput("pango-view --no-display -q --markup --dpi=72 --font='Noto Sans Arabic 28px' -o '" + reference +
                        "' '" + markup + "'");
  const std::vector<uint8_t> size = imtest::CommandOutput(std::string(imtest::kConvert) + " '" + reference +
                                                          "' -format '%w' info:");
  const int32_t referenceWidth = std::atoi(std::string(size.begin(), size.end()).c_str());
  const std::vector<uint8_t> rgba = imtest::DecodeRGBA(reference);
  ASSERT_GT(referenceWidth, 0);
  std::vector<uint8_t> referenceInk;  // black on white
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) referenceInk.push_back(uint8_t(255 - rgba[i + 1]));
  const TRendered ours = Render("\u0628\u0627\u0644<font color=\"#010101\">\u0639\u0627</font>\u0644\u0645",
                                "Noto Sans Arabic", -28, 400, GetParam());
  const TInk a = InkOf(Alpha(ours.Frame), ours.Frame.Width()), b = InkOf(referenceInk, referenceWidth);
  ASSERT_GT(b.Points.size(), 200u);
  EXPECT_NEAR(a.Width, b.Width, 2);
  EXPECT_NEAR(a.Height, b.Height, 2);
  size_t both = 0;
  for (const auto& point : a.Points) both += b.Points.count(point);
  // Pango hints its outlines its own way: the GDI+-like path's unhinted ones overlap it less.
  EXPECT_GT(double(both) / double(a.Points.size() + b.Points.size() - both), 0.7);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, RunTextTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Gdi" : "GdiPlus"; });

}  // namespace
