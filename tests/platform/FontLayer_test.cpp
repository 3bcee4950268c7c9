// The font layer: fontconfig's choice of files, GDI-like extents and drawing (qualities,
// decorations, clipping of huge glyphs), GDI+-like measuring and outlines, and use from threads.
#include "platform/FontLayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/imageio/LargestAllocation.h"

namespace {

using platform::TArgbTarget;

struct TBuffer {
  TBuffer(int32_t width, int32_t height) : Width(width), Height(height), Pixels(size_t(width) * height, 0xFF000000u) {}
  TArgbTarget Target() { return {Pixels.data(), Width, Height, Width}; }
  uint8_t Level(int32_t x, int32_t y) const { return uint8_t(Pixels[size_t(y) * Width + x] & 0xFF); }
  int64_t Lit() const {
    int64_t n = 0;
    for (uint32_t p : Pixels) n += (p & 0xFF) != 0;
    return n;
  }
  int32_t Width, Height;
  std::vector<uint32_t> Pixels;
};

std::string FcMatchFile(const std::string& query) {
  const std::string command = "fc-match -f '%{file}' '" + query + "' 2>/dev/null";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 256> chunk{};
  while (pipe && fgets(chunk.data(), int(chunk.size()), pipe.get())) out += chunk.data();
  return out;
}

const platform::TFontDesc kDejaVu40{"DejaVu Sans", -40, 0};

TEST(FontLayer, OpensTheFileFcMatchChoosesForEachQuery) {
  struct TQuery {
    const char* Family;
    bool Bold, Italic;
  };
  const TQuery queries[] = {{"DejaVu Sans", false, false},      {"DejaVu Sans", true, false},
                            {"DejaVu Sans", false, true},       {"DejaVu Sans", true, true},
                            {"DejaVu Serif", true, false},      {"DejaVu Sans Mono", false, false},
                            {"Liberation Sans", false, true},   {"Arial", false, false},
                            {"Arial", true, false},             {"No Such Family Qzx", false, false},
                            {"No Such Family Qzx", true, true}, {"", false, false}};
  for (const TQuery& q : queries) {
    std::string query = q.Family;
    if (q.Bold) query += ":bold";
    if (q.Italic) query += ":italic";
    const std::string expected = FcMatchFile(query);
    ASSERT_FALSE(expected.empty()) << query;
    EXPECT_EQ(platform::MatchFont(q.Family, q.Bold, q.Italic).File, expected) << query;
  }
}

TEST(FontLayer, AFamilyWithItsOwnBoldFaceNeedsNoSyntheticBold) {
  const platform::TFontMatch bold = platform::MatchFont("DejaVu Sans", true, false);
  EXPECT_FALSE(bold.SyntheticBold);
  EXPECT_FALSE(bold.SyntheticItalic);
  EXPECT_NE(bold.File, platform::MatchFont("DejaVu Sans", false, false).File);
}

TEST(FontLayer, GdiExtentAddsWholePixelKernedAdvancesAndTheExtraSpacing) {
  const auto cx = [](std::u32string_view text, int32_t extra) { return platform::GdiTextExtent(kDejaVu40, text, extra).cx; };
  EXPECT_LT(cx(U"AV", 0), cx(U"A", 0) + cx(U"V", 0));
  EXPECT_EQ(cx(U"HH", 0), 2 * cx(U"H", 0));
  EXPECT_EQ(cx(U"AVA", 3), cx(U"AVA", 0) + 9);
  EXPECT_EQ(cx(U"", 5), 0);
  const platform::TTextMetrics metrics = platform::GdiTextMetrics(kDejaVu40);
  EXPECT_EQ(platform::GdiTextExtent(kDejaVu40, U"x", 0).cy, metrics.Height);
  EXPECT_GT(metrics.Height, 40);
  // A positive height is the cell height.
  EXPECT_NEAR(platform::GdiTextMetrics({"DejaVu Sans", 40, 0}).Height, 40, 1);
}

TEST(FontLayer, NonAntialiasedQualityDrawsOnlyFullCoverageAndAntialiasedDrawsEdges) {
  for (int32_t quality : {platform::kNonAntialiasedQuality, platform::kAntialiasedQuality}) {
    TBuffer buffer(160, 60);
    platform::GdiTextOut(buffer.Target(), kDejaVu40, 5, 5, U"Ag@", 0, quality);
    std::set<uint32_t> levels;
    for (uint32_t p : buffer.Pixels) levels.insert(p & 0xFF);
    EXPECT_TRUE(levels.count(255)) << quality;
    const bool intermediate = std::any_of(levels.begin(), levels.end(), [](uint32_t v) { return v != 0 && v != 255; });
    EXPECT_EQ(intermediate, quality != platform::kNonAntialiasedQuality) << quality;
    // Drawn white: the three colour channels agree and alpha is left alone.
    for (uint32_t p : buffer.Pixels) {
      ASSERT_EQ(p >> 24, 0xFFu);
      ASSERT_EQ((p >> 16) & 0xFF, p & 0xFF);
    }
  }
}

TEST(FontLayer, TextOutStaysInsideTheExtentBoxAndDecorationsAddBars) {
  const platform::TTextExtent extent = platform::GdiTextExtent(kDejaVu40, U"Hello", 0);
  TBuffer plain(300, 100);
  platform::GdiTextOut(plain.Target(), kDejaVu40, 10, 10, U"Hello", 0, platform::kAntialiasedQuality);
  for (int32_t y = 0; y < plain.Height; ++y)
    for (int32_t x = 0; x < plain.Width; ++x)
      if (plain.Level(x, y)) {
        ASSERT_GE(x, 10 - 1);
        ASSERT_LT(x, 10 + extent.cx + 1);
        ASSERT_GE(y, 10);
        ASSERT_LT(y, 10 + extent.cy);
      }
  for (int32_t style : {platform::fsUnderline, platform::fsStrikeOut}) {
    TBuffer decorated(300, 100);
    platform::GdiTextOut(decorated.Target(), {"DejaVu Sans", -40, style}, 10, 10, U"Hello", 0,
                         platform::kAntialiasedQuality);
    EXPECT_GT(decorated.Lit(), plain.Lit() + extent.cx / 2) << style;
  }
}

TEST(FontLayer, HugeGlyphsAreClippedWithoutLargeAllocations) {
  testsupport::TLargestAllocation largest;
  TBuffer buffer(64, 64);
  const platform::TFontDesc huge{"DejaVu Sans", -2147483647, platform::fsBold | platform::fsItalic | platform::fsUnderline};
  EXPECT_LE(platform::GdiTextMetrics(huge).Height, 2 * platform::kMaxFontPixels);
  for (int64_t x : {int64_t(-4000), int64_t(0), int64_t(1) << 40, -(int64_t(1) << 40)})
    platform::GdiTextOut(buffer.Target(), huge, x, -3000, U"WM", 0, platform::kNonAntialiasedQuality);
  platform::GdipDrawStringPath(buffer.Target(), {"DejaVu Sans", 1e9, platform::fsStrikeOut}, -100, -2000, U"O", 0);
  platform::GdipDrawStringPath(buffer.Target(), {"DejaVu Sans", 6000, 0}, -100, -2000, U"O", 30);
  EXPECT_GT(buffer.Lit(), 0);
  if (largest.Measured()) {
    EXPECT_LT(largest.Bytes(), size_t(4) << 20);
  }
}

TEST(FontLayer, GdipMeasuresUnhintedAdvancesAndOneLineHeight) {
  const platform::TGdipFont font{"DejaVu Sans", 30, 0};
  const platform::TSizeF one = platform::GdipMeasureString(font, U"W"), two = platform::GdipMeasureString(font, U"WW");
  EXPECT_DOUBLE_EQ(two.Width, 2 * one.Width);
  EXPECT_DOUBLE_EQ(one.Height, platform::GdipFontHeight(font));
  // 30 points at 96 dpi are a 40-pixel em; a line is a little taller.
  EXPECT_GT(one.Height, 40);
  EXPECT_LT(one.Height, 60);
  EXPECT_EQ(platform::GdipMeasureString(font, U"").Width, 0);
}

TEST(FontLayer, GdipOutlineFillsEvenOddAndStrokesAroundTheGlyph) {
  const platform::TGdipFont font{"DejaVu Sans", 60, 0};
  TBuffer filled(120, 120), stroked(120, 120);
  platform::GdipDrawStringPath(filled.Target(), font, 10, 0, U"O", 0);
  platform::GdipDrawStringPath(stroked.Target(), font, 10, 0, U"O", 6);
  const double width = platform::GdipMeasureString(font, U"O").Width;
  const int32_t cx = 10 + int32_t(width / 2);
  // Down the middle of the "O": ring, hole, ring.
  std::vector<int32_t> rows;
  for (int32_t y = 0; y < 120; ++y)
    if (filled.Level(cx, y) == 255) rows.push_back(y);
  ASSERT_FALSE(rows.empty());
  const int32_t hole = (rows.front() + rows.back()) / 2;
  EXPECT_EQ(filled.Level(cx, hole), 0);
  EXPECT_EQ(stroked.Level(cx, hole), 0);
  // The pen reaches beyond the filled shape on both sides of its edge.
  EXPECT_GT(stroked.Level(cx, rows.front() - 2), 0);
  EXPECT_EQ(filled.Level(cx, rows.front() - 2), 0);
}

// Borders are stroked once per glyph shape and moved to where the glyph is drawn again: the same
// text stroked at places a whole number of pixels apart gives the same pixels moved, also when
// one place hangs off the target's left edge (where the glyph is stroked in place), and the
// border lies evenly around the filled glyph.
TEST(FontLayer, AStrokedGlyphDrawnElsewhereIsTheSameBorderMoved) {
  const platform::TGdipFont font{"DejaVu Sans", 30, 0};
  const std::u32string text = U"oOo&o";
  TBuffer first(220, 60), moved(220, 60), cut(220, 60), filled(220, 60);
  platform::GdipDrawStringPath(first.Target(), font, 10.3, 5.6, text, 3);
  platform::GdipDrawStringPath(moved.Target(), font, 17.3, 9.6, text, 3);
  platform::GdipDrawStringPath(cut.Target(), font, -6.7, 5.6, text, 3);
  platform::GdipDrawStringPath(filled.Target(), font, 10.3, 5.6, text, 0);
  ASSERT_GT(first.Lit(), 300);
  for (int32_t y = 0; y + 4 < 60; ++y)
    for (int32_t x = 0; x + 17 < 220; ++x) {
      ASSERT_EQ(moved.Level(x + 7, y + 4), first.Level(x, y)) << x << "," << y;
      ASSERT_EQ(first.Level(x + 17, y), cut.Level(x, y)) << x << "," << y;
    }
  const auto box = [](const TBuffer& b) {
    int32_t left = b.Width, right = -1, top = b.Height, bottom = -1;
    for (int32_t y = 0; y < b.Height; ++y)
      for (int32_t x = 0; x < b.Width; ++x)
        if (b.Level(x, y) != 0) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    return std::array<int32_t, 4>{left, right, top, bottom};
  };
  const auto pen = box(first), ink = box(filled);
  EXPECT_NEAR(ink[0] - pen[0], pen[1] - ink[1], 1);
  EXPECT_NEAR(ink[2] - pen[2], pen[3] - ink[3], 1);
  EXPECT_GT(ink[0] - pen[0], 0);
  EXPECT_GT(ink[2] - pen[2], 0);
}

TEST(FontLayer, ThreadsMeasuringAtOnceGetWhatEachGetsAlone) {
  const std::u32string texts[2] = {U"The quick brown fox", U"jumps over 13 lazy dogs"};
  const platform::TFontDesc fonts[2] = {{"DejaVu Sans", -23, 0}, {"DejaVu Serif", -31, platform::fsBold}};
  int64_t alone[2];
  for (int i = 0; i < 2; ++i) alone[i] = platform::GdiTextExtent(fonts[i], texts[i], 1).cx;
  bool same[2] = {true, true};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k) same[i] = same[i] && platform::GdiTextExtent(fonts[i], texts[i], 1).cx == alone[i];
    });
  for (auto& t : threads) t.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
}

// Sizes taken in turn, more of them than the layer keeps at once: a text at one size measures
// and draws after each other size as it did before any.
TEST(FontLayer, ATextMeasuresAndDrawsTheSameWhateverSizesCameBetween) {
  const platform::TFontDesc font{"DejaVu Serif", -23, 0};
  const platform::TGdipFont gdipFont{"DejaVu Serif", 17.0, 0};
  TBuffer first(200, 40);
  platform::GdiTextOut(first.Target(), font, 2, 2, U"AVATAR", 0, platform::kAntialiasedQuality);
  const std::vector<int64_t> advances = platform::GdiCharAdvances(font, U"AVATA", 0);
  const std::vector<double> gdipAdvances = platform::GdipCharAdvances(gdipFont, U"AVATA");
  int32_t differing = 0;
  for (int32_t other = 5; other < 400; ++other) {
    // A text not shaped before, so that its glyphs' advances are asked for at its size.
    std::u32string numbered = U"AVATA";
    for (char digit : std::to_string(other)) numbered += char32_t(U'0' + (digit - '0'));
    platform::GdiTextExtent({"DejaVu Serif", -other, 0}, numbered, 0);
    platform::GdipMeasureString({"DejaVu Serif", other * 0.75, 0}, numbered);
    std::vector<int64_t> now = platform::GdiCharAdvances(font, numbered, 0);
    now.resize(advances.size() - 1);
    std::vector<double> gdipNow = platform::GdipCharAdvances(gdipFont, numbered);
    gdipNow.resize(gdipAdvances.size() - 1);
    TBuffer again(200, 40);
    platform::GdiTextOut(again.Target(), font, 2, 2, U"AVATAR", 0, platform::kAntialiasedQuality);
    if (!std::equal(now.begin(), now.end(), advances.begin()) ||
        !std::equal(gdipNow.begin(), gdipNow.end(), gdipAdvances.begin()) || again.Pixels != first.Pixels)
      ++differing;
  }
  EXPECT_EQ(differing, 0);
}

// ---- shaping, ordering and fallback

// Whether a drawing of `part` at x holds the same ink as the drawing of the whole text does
// there: the part is drawn at that place within the whole.
bool DrawnAt(const platform::TFontDesc& font, std::u32string_view whole, std::u32string_view part, int64_t x) {
  TBuffer wholeDrawing(400, 70), partDrawing(400, 70);
  platform::GdiTextOut(wholeDrawing.Target(), font, 10, 5, whole, 0, platform::kNonAntialiasedQuality);
  platform::GdiTextOut(partDrawing.Target(), font, 10 + x, 5, part, 0, platform::kNonAntialiasedQuality);
  int64_t lit = 0;
  for (int32_t y = 0; y < partDrawing.Height; ++y)
    for (int32_t px = 0; px < partDrawing.Width; ++px)
      if (partDrawing.Level(px, y) != 0) {
        ++lit;
        if (wholeDrawing.Level(px, y) == 0) return false;
      }
  return lit > 20;
}

TEST(FontLayer, RightToLeftTextIsDrawnInVisualOrder) {
  const auto cx = [](const platform::TFontDesc& font, std::u32string_view text) {
    return platform::GdiTextExtent(font, text, 0).cx;
  };
  // Hebrew: the first letter (shin) is drawn right-most, in a left-to-right paragraph too.
  const std::u32string word = U"\u05E9\u05DC\u05D5\u05DD";
  const std::u32string shin = word.substr(0, 1), rest = word.substr(1);
  for (bool paragraphRtl : {false, true}) {
    platform::TFontDesc font = kDejaVu40;
    font.RightToLeft = paragraphRtl;
    EXPECT_TRUE(DrawnAt(font, word, shin, cx(font, word) - cx(font, shin))) << paragraphRtl;
    EXPECT_TRUE(DrawnAt(font, word, rest, 0)) << paragraphRtl;
    EXPECT_FALSE(DrawnAt(font, word, shin, 0)) << paragraphRtl;
  }
  // Latin after Hebrew: the paragraph direction decides which side each run takes.
  const std::u32string mixed = word + U" abc";
  platform::TFontDesc rtl = kDejaVu40;
  rtl.RightToLeft = true;
  EXPECT_TRUE(DrawnAt(rtl, mixed, U"abc", 0));
  EXPECT_TRUE(DrawnAt(kDejaVu40, mixed, U"abc", cx(kDejaVu40, mixed) - cx(kDejaVu40, U"abc")));
}

TEST(FontLayer, ArabicLettersJoinAndLigate) {
  const platform::TGdipFont font{"DejaVu Sans", 30, 0};
  // Lam and alef make one ligature, alone and inside a word (salam).
  for (std::u32string_view word : {std::u32string_view(U"\u0644\u0627"), std::u32string_view(U"\u0633\u0644\u0627\u0645")})
    EXPECT_LT(platform::GdipGlyphCount(font, word), word.size());
  // Three behs joined are drawn in their initial, medial and final forms, not three isolated ones.
  const double isolated = platform::GdipMeasureString(font, U"\u0628").Width;
  EXPECT_GT(std::abs(platform::GdipMeasureString(font, U"\u0628\u0628\u0628").Width - 3 * isolated), 1.0);
  EXPECT_EQ(platform::GdipGlyphCount(font, U"\u0628\u0628\u0628"), 3u);
}

// A text cut into stretches, each measured and drawn within the whole text: the stretches add
// up to the whole, drawn side by side (in visual order) they are the whole drawing, and a
// stretch of a joined word keeps the forms the word gives it, not those it has alone.
TEST(FontLayer, StretchesOfATextAreShapedWithinIt) {
  struct TCase {
    const char* Family;
    std::u32string Text;
    std::vector<size_t> Cuts;  // where stretches end, the last at the text's end
    bool RightToLeft;
    bool FormsChange;  // alone, the stretches take other widths
  };
  const TCase cases[] = {
      {"Noto Sans Arabic", U"\u0628\u0627\u0644\u0639\u0627\u0644\u0645", {3, 5, 7}, true, true},  // bal | ʿa | lam
      {"Noto Sans Syriac", U"\u072B\u0720\u0721\u0710", {2, 4}, true, true},
      {"Noto Sans Devanagari", U"\u0915\u094D\u0937\u093F", {2, 4}, false, true},  // a conjunct cut after the virama
      {"Noto Serif", U"office", {3, 6}, false, false},  // the ffi ligature across the cut
  };
  for (const TCase& c : cases) {
    const platform::TFontDesc gdi{c.Family, -40, 0};
    const platform::TGdipFont gdip{c.Family, 30, 0};
    TBuffer whole(400, 100), pieces(400, 100), gdipWhole(400, 100), gdipPieces(400, 100);
    platform::GdiTextOut(whole.Target(), gdi, 10, 10, c.Text, 0, platform::kAntialiasedQuality);
    platform::GdipDrawStringPath(gdipWhole.Target(), gdip, 10, 10, c.Text, 0);
    const int64_t total = platform::GdiTextExtent(gdi, c.Text, 0).cx;
    const double gdipTotal = platform::GdipMeasureString(gdip, c.Text).Width;
    int64_t sum = 0, alone = 0;
    double gdipSum = 0;
    size_t start = 0;
    for (size_t end : c.Cuts) {
      const platform::TTextSpan span{c.Text, start, end};
      const int64_t cx = platform::GdiTextExtent(gdi, span, 0).cx;
      const double width = platform::GdipMeasureString(gdip, span).Width;
      std::vector<int64_t> advances = platform::GdiCharAdvances(gdi, span, 0);
      ASSERT_EQ(advances.size(), end - start);
      int64_t advanceSum = 0;
      for (int64_t advance : advances) advanceSum += advance;
      EXPECT_EQ(advanceSum, cx);
      // Right to left, the first stretch stands at the right end.
      const int64_t x = c.RightToLeft ? 10 + total - sum - cx : 10 + sum;
      const double gdipX = c.RightToLeft ? 10 + gdipTotal - gdipSum - width : 10 + gdipSum;
      platform::GdiTextOut(pieces.Target(), gdi, x, 10, span, 0, platform::kAntialiasedQuality);
      platform::GdipDrawStringPath(gdipPieces.Target(), gdip, gdipX, 10, span, 0);
      sum += cx, gdipSum += width;
      alone += platform::GdiTextExtent(gdi, std::u32string_view(c.Text).substr(start, end - start), 0).cx;
      start = end;
    }
    EXPECT_EQ(sum, total) << c.Family;
    EXPECT_NEAR(gdipSum, gdipTotal, 1e-6) << c.Family;
    EXPECT_TRUE(pieces.Pixels == whole.Pixels) << c.Family;
    if (c.RightToLeft) {
      // Positions a fraction of a pixel apart may round apart: the same ink, nearly.
      EXPECT_NEAR(double(gdipPieces.Lit()), double(gdipWhole.Lit()), 3) << c.Family;
    } else {
      EXPECT_TRUE(gdipPieces.Pixels == gdipWhole.Pixels) << c.Family;
    }
    if (c.FormsChange) {
      EXPECT_NE(alone, sum) << c.Family;
    }
  }
}

TEST(FontLayer, DevanagariClusterShapesAsOneUnitFromAFallbackFace) {
  // DejaVu Sans has no Devanagari: a covering face stands in, and ka + virama + ssa make the
  // conjunct kssa; a vowel sign's advance counts at the consonant it belongs to.
  const platform::TGdipFont font{"DejaVu Sans", 30, 0};
  const std::u32string kssa = U"\u0915\u094D\u0937", ki = U"\u0915\u093F";
  EXPECT_LT(platform::GdipGlyphCount(font, kssa), kssa.size());
  const std::vector<double> advances = platform::GdipCharAdvances(font, ki);
  ASSERT_EQ(advances.size(), 2u);
  EXPECT_GT(advances[0], 5.0);
  EXPECT_EQ(advances[1], 0.0);
  TBuffer buffer(200, 80);
  platform::GdipDrawStringPath(buffer.Target(), font, 5, 5, kssa, 0);
  EXPECT_GT(buffer.Lit(), 100);
}

TEST(FontLayer, CharactersTheFontLacksComeFromACoveringFace) {
  // DejaVu Sans has no ideographs: the fallback draws the character, not the empty box.
  TBuffer ideograph(200, 80), box(200, 80);
  platform::GdiTextOut(ideograph.Target(), kDejaVu40, 5, 5, U"\u4E2D", 0, platform::kNonAntialiasedQuality);
  platform::GdiTextOut(box.Target(), kDejaVu40, 5, 5, U"\U0010FFFD", 0, platform::kNonAntialiasedQuality);
  EXPECT_GT(ideograph.Lit(), 50);
  EXPECT_NE(ideograph.Pixels, box.Pixels);
  EXPECT_GT(platform::GdiTextExtent(kDejaVu40, U"\u4E2D", 0).cx, 30);
  // Measured and drawn alike: the drawing ends within the measured advance.
  const int64_t cx = platform::GdiTextExtent(kDejaVu40, U"\u4E2D\u6587", 0).cx;
  TBuffer two(300, 80);
  platform::GdiTextOut(two.Target(), kDejaVu40, 0, 5, U"\u4E2D\u6587", 0, platform::kNonAntialiasedQuality);
  for (int32_t y = 0; y < two.Height; ++y)
    for (int32_t x = int32_t(cx) + 1; x < two.Width; ++x) ASSERT_EQ(two.Level(x, y), 0) << x << "," << y;
}

}  // namespace
