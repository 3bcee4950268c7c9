// The 32-bit renderer and what it stands on: bitmap drawing (merge with master alpha, custom
// combine, affine map), the convolution kernels, the shadow combine and the layered render.
#include "text/SubtitleMap32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "text/Convolution.h"
#include "tests/text/BlocDepth.h"

namespace {

using namespace stt;

TBitmap32 Filled(int32_t w, int32_t h, TColor32 color) {
  TBitmap32 bitmap;
  bitmap.SetSize(w, h);
  bitmap.Clear(color);
  return bitmap;
}

// ---- merging and drawing

TEST(Bitmap32Drawing, MergeAgainstHandComputedPixels) {
  struct TCase {
    TColor32 F, B;
    uint8_t M;
    TColor32 Expected;
  };
  const TCase cases[] = {
      {0xFF102030, 0xFF405060, 255, 0xFF102030},  // opaque source replaces
      {0x00102030, 0x80405060, 255, 0x80405060},  // transparent source leaves the target
      {0x80102030, 0x00405060, 255, 0x80102030},  // over a transparent target: the source as it is
      // a = 128, wf = 32640, wb = 255 x 127 = 32385, w = 65025: R = (255 x 32640 + 32512) div 65025 = 128,
      // B = (255 x 32385 + 32512) div 65025 = 127, alpha = (65025 + 127) div 255 = 255.
      {0x80FF0000, 0xFF0000FF, 255, 0xFF80007F},
      // master alpha 128 on an opaque source: a = (255 x 128 + 127) div 255 = 128, as above.
      {0xFFFF0000, 0xFF0000FF, 128, 0xFF80007F},
      // half over half: wb = 128 x 127 = 16256, w = 48896, alpha = 49023 div 255 = 192,
      // colour = (255 x 32640 + 24448) div 48896 = 170.
      {0x80FFFFFF, 0x80000000, 255, 0xC0AAAAAA},
      {0x80FFFFFF, 0xFF000000, 0, 0xFF000000},  // master alpha 0 draws nothing
  };
  for (const TCase& c : cases) EXPECT_EQ(MergeColor(c.F, c.B, c.M), c.Expected) << std::hex << c.F << " over " << c.B;
}

TEST(Bitmap32Drawing, OpaqueBlendAndCustomDrawingIsClippedToTheTarget) {
  TBitmap32 source = Filled(3, 2, 0x80FF0000);
  TBitmap32 target = Filled(4, 4, 0xFF0000FF);
  source.DrawTo(target, 2, -1);  // opaque: replaces, one column and one row fall outside
  EXPECT_EQ(target.Pixel(2, 0), 0x80FF0000u);
  EXPECT_EQ(target.Pixel(3, 0), 0x80FF0000u);
  EXPECT_EQ(target.Pixel(2, 1), 0xFF0000FFu);
  EXPECT_EQ(target.Pixel(1, 0), 0xFF0000FFu);
  source.DrawMode = TDrawMode::dmBlend;
  source.DrawTo(target, -2, 3);
  EXPECT_EQ(target.Pixel(0, 3), 0xFF80007Fu);
  EXPECT_EQ(target.Pixel(1, 3), 0xFF0000FFu);
  source.DrawMode = TDrawMode::dmCustom;
  source.MasterAlpha = 77;
  int32_t calls = 0;
  source.OnPixelCombine = [&](TColor32 F, TColor32& B, uint8_t M) {
    ++calls;
    B = F ^ M;
  };
  source.DrawTo(target, 1, 1);
  EXPECT_EQ(calls, 6);
  EXPECT_EQ(target.Pixel(3, 2), 0x80FF0000u ^ 77u);
}

TEST(Bitmap32Drawing, AffineMapTurnsCounterClockwiseAndSamplesBilinearly) {
  // A 4x2 bar turned 90 degrees about its centre (2, 1) stands 2 wide and 4 high.
  TBitmap32 bar = Filled(4, 2, 0xFFFFFFFF);
  TBitmap32 target = Filled(8, 8, 0);
  bar.DrawMode = TDrawMode::dmBlend;
  TAffine shift;
  shift.E = 2, shift.F = 3;  // the bar at (2, 3)..(6, 5), centre (4, 4)
  const TAffine turn = TAffine::Run(0, 0, 100, 100, 90, 4, 4);
  TAffine map = turn;
  map.E += turn.A * shift.E + turn.B * shift.F;
  map.F += turn.C * shift.E + turn.D * shift.F;
  bar.DrawTransformed(target, map);
  EXPECT_EQ(target.Pixel(3, 2), 0xFFFFFFFFu);
  EXPECT_EQ(target.Pixel(4, 5), 0xFFFFFFFFu);
  EXPECT_EQ(target.Pixel(2, 4), 0u);
  EXPECT_EQ(target.Pixel(5, 4), 0u);
  // Counter-clockwise: the bar's left end (2, 4) goes to the bottom (4, 6).
  TBitmap32 dot = Filled(1, 1, 0xFF00FF00);
  target.Clear(0);
  dot.DrawMode = TDrawMode::dmBlend;
  TAffine dotMap = TAffine::Run(0, 0, 100, 100, 90, 4, 4);
  dotMap.E += dotMap.A * 2 + dotMap.B * 4;
  dotMap.F += dotMap.C * 2 + dotMap.D * 4;
  dot.DrawTransformed(target, dotMap);
  EXPECT_EQ(target.Pixel(4, 5), 0xFF00FF00u);
  // Half a pixel off, the sample is the average of two pixels.
  TBitmap32 pair = Filled(2, 1, 0xFF000000);
  pair.SetPixel(1, 0, 0xFFC8C8C8);
  TBitmap32 out = Filled(3, 1, 0);
  TAffine half;
  half.E = 0.5;
  pair.DrawTransformed(out, half);
  EXPECT_EQ(out.Pixel(1, 0), 0xFF646464u);
}

// ---- kernels

TEST(Convolution, BlurOfAnImpulseTransparencyAndSmallSources) {
  TBitmap32 impulse = Filled(5, 5, 0);
  impulse.SetPixel(2, 2, 0xFF000000);
  GaussianBlurBitmap(impulse);
  EXPECT_EQ(impulse.Pixel(2, 2) >> 24, 63u);  // 1020 shr 4
  for (auto [x, y] : {std::pair{1, 2}, {3, 2}, {2, 1}, {2, 3}}) EXPECT_EQ(impulse.Pixel(x, y) >> 24, 31u);
  for (auto [x, y] : {std::pair{1, 1}, {3, 1}, {1, 3}, {3, 3}}) EXPECT_EQ(impulse.Pixel(x, y) >> 24, 15u);
  EXPECT_EQ(impulse.Pixel(0, 2), 0u);  // the border keeps the source
  TBitmap32 clear = Filled(6, 6, 0x00FFFFFF);
  for (int i = 0; i < 5; ++i) GaussianBlurBitmap(clear);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x) EXPECT_EQ(clear.Pixel(x, y), 0x00FFFFFFu);
  // A source at least the kernel's size in both directions is convolved, a smaller one copied.
  for (auto [w, h, changed] : {std::tuple{2, 2, false}, {3, 2, false}, {2, 3, false}, {3, 3, true}}) {
    TBitmap32 small = Filled(w, h, 0);
    small.SetPixel(1, 1, 0xFFFFFFFF);
    GaussianBlurBitmap(small);
    EXPECT_EQ(small.Pixel(1, 1) != 0xFFFFFFFFu, changed) << w << "x" << h;
  }
  TBitmap32 wide5 = Filled(5, 4, 0x10101010), out;
  Convolve5x5Plain(out, wide5, std::array<int32_t, 25>{});
  EXPECT_EQ(out.Pixel(2, 2), 0x10101010u);  // 5x4 is lower than the 5x5 kernel: copied
}

TEST(Convolution, GeneralKernelsScaleBiasAndClamp) {
  TBitmap32 src = Filled(7, 7, 0x40404040), dst;
  src.SetPixel(3, 3, 0x80808080);
  std::array<int32_t, 10> box3{};
  box3.fill(1);
  Convolve3x3(dst, src, box3, 0);  // divisor 1: nine times the channel, held to 255
  EXPECT_EQ(dst.Pixel(3, 3), 0xFFFFFFFFu);
  box3[9] = 9;
  Convolve3x3(dst, src, box3, 0);  // (8 x 64 + 128) div 9 = 71
  EXPECT_EQ(dst.Pixel(3, 3), 0x47474747u);
  box3[9] = 0;  // no divisor: counted as 1, -700 + 640 held to 0
  Convolve3x3(dst, src, box3, -700);
  EXPECT_EQ(dst.Pixel(3, 3), 0u);
  Sharpen3x3(dst, src);  // 5 x 128 - 4 x 64 = 384, held; a neighbour: 5 x 64 - 3 x 64 - 128 = 0
  EXPECT_EQ(dst.Pixel(3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(dst.Pixel(3, 2), 0u);
  std::array<int32_t, 9> centre{};
  centre[4] = 4;
  Convolve3x3Shift(dst, src, centre, 1, 2);  // 1 + (4 x 128 shr 2)
  EXPECT_EQ(dst.Pixel(3, 3), 0x81818181u);
  std::array<int32_t, 50> seven{};
  seven[24] = 1;
  seven[49] = 2;
  Convolve7x7(dst, src, seven, 0);
  EXPECT_EQ(dst.Pixel(3, 3), 0x40404040u);
  EXPECT_EQ(dst.Pixel(2, 3), 0x40404040u);  // border of the 7x7 kernel: copied
  EXPECT_EQ(ColorDistanceSquared(0xFF000000, 0x00000003), 255 * 255 + 9);
  EXPECT_EQ(ColorDistanceAbs(0x01020304, 0x04030201), 3 + 1 + 1 + 3);
}

// ---- the renderer

TEST(SubtitleMap32, ShadowCombineReplacesWithScaledAlpha) {
  TColor32 b = 0xFF445566;
  ShadowCombine(0xFF112233, b, 128);  // 128 x 255 shr 8 = 127
  EXPECT_EQ(b, 0x7F112233u);
  ShadowCombine(0x40112233, b, 255);  // 255 x 64 shr 8 = 63
  EXPECT_EQ(b, 0x3F112233u);
  ShadowCombine(0x00FFFFFF, b, 255);
  EXPECT_EQ(b, 0x3F112233u);
}

// A free-standing style: named font, no margins, a transparent background.
void Style(TTypeSettingEntry& style, bool gdi) {
  TFont font = style.Font();
  font.Name = "DejaVu Sans";
  font.SetHeight(-24);
  style.SetFont(font);
  style.SetBitmap32Renderer(gdi);
  style.SetRenderResX(160);
  style.SetRenderResY(60);
  style.SetLeftMargin(0);
  style.SetRightMargin(0);
  style.SetVertMargin(0);
  style.SetAlign(STTA_MIDDLE_CENTER);
  style.SetBackGroundColor(0);
  style.SetTextColor(0xFFFFFFFF);
  style.SetOutlineSize(0);
  style.SetShadowOffset(0);
  style.SetShadowColor(0);
}

struct TCounts {
  int64_t Opaque = 0, Partial = 0;
  uint32_t MaxAlpha = 0;
};

TCounts Count(const TBitmap32& bitmap, TColor32 rgb) {
  TCounts counts;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const TColor32 p = bitmap.Pixel(x, y);
      if ((p & 0xFFFFFF) != rgb || (p >> 24) == 0) continue;
      counts.MaxAlpha = std::max(counts.MaxAlpha, p >> 24);
      ++((p >> 24) == 255 ? counts.Opaque : counts.Partial);
    }
  return counts;
}

TEST(SubtitleMap32, RendersOncePerTextAndMeasuresWithoutDrawing) {
  for (bool gdi : {true, false}) {
    TTypeSettingEntry style;
    Style(style, gdi);
    TSubtitleMap32 map(&style);
    EXPECT_EQ(map.ResamplerType, "TCubicKernel");
    int32_t w = -7, h = -7;
    map.SetTaggedText({});
    EXPECT_FALSE(map.GetTextSize(w, h));
    EXPECT_EQ(w, -7);
    map.SetText("Hello");
    ASSERT_TRUE(map.GetTextSize(w, h));
    EXPECT_GT(w, 40);
    EXPECT_GT(h, 15);
    EXPECT_TRUE(map.Bitmap().Empty());  // measuring draws nothing
    map.Render32(true);
    EXPECT_GT(Count(map.Bitmap(), 0xFFFFFF).Opaque, 50);
    map.Bitmap().Clear(0x12345678);
    map.Render32(true);
    EXPECT_EQ(map.Bitmap().Pixel(80, 30), 0x12345678u);
    map.SetText("Hello");
    map.Render32(true);
    EXPECT_EQ(map.Bitmap().Pixel(0, 0), 0u);
  }
}

// The coverage (alpha) of each pixel.
std::vector<uint8_t> Alphas(const TBitmap32& bitmap) {
  std::vector<uint8_t> alphas;
  for (int32_t y = 0; y < bitmap.Height(); ++y)
    for (int32_t x = 0; x < bitmap.Width(); ++x) alphas.push_back(uint8_t(bitmap.Pixel(x, y) >> 24));
  return alphas;
}

// A colour tag around part of a line that mixes directions draws the same glyphs at the same
// places as the line without it: the line is ordered as one text, whatever its runs.
TEST(SubtitleMap32, ALineOfSeveralRunsIsOrderedAsOneText) {
  for (bool rightToLeft : {false, true}) {
    std::vector<uint8_t> drawn[2];
    for (int tagged = 0; tagged < 2; ++tagged) {
      TTypeSettingEntry style;
      Style(style, true);
      style.SetRenderResX(260);
      style.SetRTLReadingOrder(rightToLeft);
      TSubtitleMap32 map(&style);
      map.SetText(tagged ? "<font color=\"#FF0000\">abc \u05D0\u05D1</font>\u05D2\u05D3 def"
                         : "abc \u05D0\u05D1\u05D2\u05D3 def");
      map.Render32(true);
      drawn[tagged] = Alphas(map.Bitmap());
    }
    EXPECT_GT(std::count_if(drawn[0].begin(), drawn[0].end(), [](uint8_t a) { return a == 255; }), 100);
    EXPECT_EQ(drawn[0], drawn[1]) << rightToLeft;
  }
}

TEST(SubtitleMap32, TagColourChangesTheRunColourButNotItsOpacity) {
  for (bool gdi : {true, false}) {
    TTypeSettingEntry style;
    Style(style, gdi);
    style.SetTextColor(0x80FFFFFF);
    TSubtitleMap32 map(&style);
    map.SetText("A<font color=\"#FF0000\">B</font>");
    map.Render32(true);
    const TCounts white = Count(map.Bitmap(), 0xFFFFFF), red = Count(map.Bitmap(), 0xFF0000);
    EXPECT_GT(white.Partial, 20);
    EXPECT_GT(red.Partial, 20);
    EXPECT_LE(white.MaxAlpha, 128u);
    EXPECT_LE(red.MaxAlpha, 128u);
    EXPECT_EQ(map.TypeSettingEntry().TextColor(), 0x80FFFFFFu);  // the style keeps its colours
  }
}

TEST(SubtitleMap32, OpaqueBoxFillsTheBlockAndTheShadowSide) {
  TTypeSettingEntry style;
  Style(style, false);
  style.SetOpaqueBox(true);
  style.SetShadowOffset(2);
  style.SetShadowAlign(STTA_BOTTOM_RIGHT);
  style.SetShadowColor(0x80203040);
  style.SetBackGroundColor(0xFF000000);
  TSubtitleMap32 map(&style);
  map.SetText("Box");
  int32_t w = 0, h = 0;
  ASSERT_TRUE(map.GetTextSize(w, h));
  map.Render32(true);
  const TRect& box = map.final_rect();
  EXPECT_EQ(box.Right - box.Left, w + 2);
  EXPECT_EQ(box.Bottom - box.Top, h + 2);
  EXPECT_EQ(map.Bitmap().Pixel(box.Left, box.Top), 0x80203040u);
  EXPECT_EQ(map.Bitmap().Pixel(box.Right - 1, box.Bottom - 1), 0x80203040u);
  EXPECT_EQ(map.Bitmap().Pixel(box.Left - 1, box.Top), 0xFF000000u);
  EXPECT_EQ(map.Bitmap().Pixel(box.Right, box.Bottom - 1), 0xFF000000u);
}

TEST(SubtitleMap32, ShadowWithoutOffsetIsAHaloAndATransparentShadowClearsTheBackground) {
  for (bool gdi : {true, false}) {
    TTypeSettingEntry style;
    Style(style, gdi);
    style.SetShadowColor(0xFF0000FF);
    style.SetShadowSharpness(2);
    TSubtitleMap32 map(&style);
    map.SetText("o");
    map.Render32(true);
    const TCounts halo = Count(map.Bitmap(), 0x0000FF);
    EXPECT_GT(halo.Partial, 10) << gdi;  // soft pixels of the shadow's colour around the glyph
    style.SetShadowColor(0x0000FF00);
    style.SetBackGroundColor(0xFF808080);
    map.SetTypeSettingEntry(style);
    map.SetText("o");
    map.Render32(true);
    int64_t cleared = 0;
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 160; ++x) cleared += map.Bitmap().Pixel(x, y) == 0x0000FF00u;
    EXPECT_GT(cleared, 10) << gdi;
  }
}

TEST(SubtitleMap32, BlurPassesAreHeldToARange) {
  TTypeSettingEntry style;
  Style(style, false);
  style.SetShadowColor(0xFF0000FF);
  style.SetShadowOffset(2);
  style.SetShadowSharpness(-5);  // no pass: the shadow keeps hard glyph pixels (alpha 255 x 255 shr 8)
  TSubtitleMap32 map(&style);
  map.SetText("I");
  map.Render32(true);
  EXPECT_GT(Count(map.Bitmap(), 0x0000FF).Partial, 20);
  EXPECT_EQ(Count(map.Bitmap(), 0x0000FF).MaxAlpha, 254u);
  style.SetShadowSharpness(INT32_MAX);  // a hostile style: the passes stop at the cap
  map.SetTypeSettingEntry(style);
  map.SetText("I");
  map.Render32(true);
  EXPECT_LT(Count(map.Bitmap(), 0x0000FF).MaxAlpha, 64u);
}

TEST(SubtitleMap32, OutlineLayerOnlyWithAnOutlineSizeAndHiddenInTheGdiPath) {
  for (bool gdi : {true, false}) {
    TTypeSettingEntry style;
    Style(style, gdi);
    style.SetOutlineColor(0xFFFF0000);
    TSubtitleMap32 map(&style);
    map.SetText("Test");
    map.Render32(true);
    EXPECT_EQ(Count(map.Bitmap(), 0xFF0000).Opaque + Count(map.Bitmap(), 0xFF0000).Partial, 0);
    style.SetOutlineSize(2);
    map.SetTypeSettingEntry(style);
    map.SetText("Test");
    map.Render32(true);
    const TCounts outline = Count(map.Bitmap(), 0xFF0000);
    // The GDI path's outline pass draws the filled glyphs, which the text then covers.
    if (gdi) EXPECT_EQ(outline.Opaque, 0);
    else EXPECT_GT(outline.Opaque, 20);
  }
}

// The rows a text's ink covers when it is rendered the way the watermark does: the frame as
// large as the measured block.
struct TInkRows {
  int32_t Top = -1, Bottom = -1;  // first and one past the last inked row
  int32_t Rows() const { return Bottom - Top; }
};

// In a roomy frame instead, the text's whole ink.
TInkRows InkRowsInAFrameOfItsSize(const std::string& text, bool gdi, E_Subtitle_Align align, bool roomy = false) {
  TTypeSettingEntry style;
  Style(style, gdi);
  style.SetAlign(align);
  TSubtitleMap32 map(&style);
  map.SetText(text);
  int32_t w = 0, h = 0;
  EXPECT_TRUE(map.GetTextSize(w, h));
  style.SetRenderResX(uint16_t(w + 5));
  style.SetRenderResY(uint16_t(roomy ? 4 * h : h));
  if (roomy) style.SetAlign(STTA_MIDDLE_CENTER);
  map.SetTypeSettingEntry(style);
  map.Render32(true);
  TInkRows rows;
  for (int32_t y = 0; y < map.Bitmap().Height(); ++y)
    for (int32_t x = 0; x < map.Bitmap().Width(); ++x)
      if ((map.Bitmap().Pixel(x, y) >> 24) != 0) {
        if (rows.Top < 0) rows.Top = y;
        rows.Bottom = y + 1;
        break;
      }
  return rows;
}

// Marks above a capital or a tall consonant and below the baseline reach past the em box; a
// frame as large as the measured block keeps them in both paths, whatever the block's row.
TEST(SubtitleMap32, AFrameOfTheMeasuredSizeKeepsInkAboveAndBelowTheEmBox) {
  const struct {
    const char* Name;
    const char* Base;
    const char* Marked;
  } cases[] = {
      {"acute on a capital", "E", "\u00C9"},
      {"ring on a capital", "A", "\u00C5"},
      {"descender", "o", "g"},
      {"Thai vowel and tone mark above", "\u0E1B", "\u0E1B\u0E31\u0E48"},
      {"Thai vowel below", "\u0E1B", "\u0E1B\u0E38"},
      // Drawn in a face standing in for the font's missing Thai: its marks reach past the font's cell.
      {"Thai vowel below a tall-tailed consonant", "\u0E1B", "\u0E0E\u0E38"},
      {"Thai vowel and tone mark above, stacked", "\u0E1B", "\u0E1B\u0E31\u0E49"},
      {"Devanagari vowel sign i", "\u0915", "\u0915\u093F"},
      {"Arabic madda above alef", "\u0627", "\u0622"},
  };
  for (bool gdi : {true, false})
    for (E_Subtitle_Align align : {STTA_TOPLEFT, STTA_MIDDLE_CENTER, STTA_BOTTOM_RIGHT})
      for (const auto& c : cases) {
        const TInkRows base = InkRowsInAFrameOfItsSize(c.Base, gdi, align);
        const TInkRows marked = InkRowsInAFrameOfItsSize(c.Marked, gdi, align);
        ASSERT_GT(base.Rows(), 5) << c.Name;
        EXPECT_GE(marked.Rows(), base.Rows() + 3) << c.Name << (gdi ? " gdi" : " gdi+") << " align " << align;
        // Nothing is cut but, at most, a faint row of a glyph that passes its face's own ascent.
        EXPECT_GE(marked.Rows() + 1, InkRowsInAFrameOfItsSize(c.Marked, gdi, align, true).Rows())
            << c.Name << (gdi ? " gdi" : " gdi+") << " align " << align;
      }
}

// A run drawn partly in a face that reaches above the font's cell (Thai marks) and a Latin run
// beside it keep one baseline: the letters of both end on the same row.
TEST(SubtitleMap32, RunsOfALineKeepOneBaselineWhenOneReachesHigher) {
  for (bool gdi : {true, false}) {
    TTypeSettingEntry style;
    Style(style, gdi);
    TSubtitleMap32 map(&style);
    map.SetText("E<font color=\"#FF0000\">\u0E1B\u0E31\u0E49</font>");
    map.Render32(true);
    int32_t bottom[2] = {-1, -1};  // white, red
    for (int32_t y = 0; y < map.Bitmap().Height(); ++y)
      for (int32_t x = 0; x < map.Bitmap().Width(); ++x) {
        const TColor32 p = map.Bitmap().Pixel(x, y);
        if ((p >> 24) < 128) continue;
        if ((p & 0xFFFFFF) == 0xFFFFFF) bottom[0] = y;
        if ((p & 0xFFFFFF) == 0xFF0000) bottom[1] = y;
      }
    ASSERT_GT(bottom[0], 0);
    EXPECT_NEAR(bottom[0], bottom[1], 1) << gdi;
  }
}


std::string Repeated(std::string_view piece, int32_t count) {
  std::string text;
  for (int32_t i = 0; i < count; ++i) text += piece;
  return text;
}

// Texts that wrap into thousands of lines (many words, a run of short words broken by character
// count, long words in narrow frames in every wrap style, the large-font word in a small frame
// that the markup harness died on) are measured and drawn, their lines standing side by side in
// the tree rather than each one below the line before.
TEST(SubtitleMap32, TextsOfThousandsOfLinesAreLaidOutSideBySideAndDrawn) {
  std::string words;
  for (int32_t i = 0; i < 3000; ++i) words += "word" + std::to_string(i) + " ";
  const struct {
    const char* Name;
    std::string Text;
    E_Wrap_Style Wrap;
    uint16_t LineBreak;
    uint16_t Width;
    bool Gdi;
    int32_t Lines;  // at least
  } cases[] = {
      {"words", words, WS_EOL_WORDWRAP, 0, 300, false, 1000},
      {"short words by count", Repeated("x ", 6000), WS_SMART_EVEN, 2, 300, true, 5000},
      {"long word, smart-even", std::string(4000, 'W'), WS_SMART_EVEN, 0, 96, true, 1000},
      {"long word, top-wider", std::string(4000, 'W'), WS_TOP_WIDER, 0, 96, false, 1000},
      {"long word, end of line", std::string(4000, 'W'), WS_EOL_WORDWRAP, 0, 96, false, 1000},
      {"long word by count and width", std::string(4000, 'W'), WS_TOP_WIDER, 30, 96, true, 1000},
      {"large font", std::string(2, '\0') + "<font size=\"200\">" + std::string(2000, 'W') + "</font>", WS_SMART_EVEN,
       0, 96, false, 1900},
  };
  for (const auto& c : cases) {
    TTypeSettingEntry style;
    Style(style, c.Gdi);
    style.SetWrapStyle(c.Wrap);
    style.SetLineBreak(c.LineBreak);
    style.SetRenderResX(c.Width);
    style.SetRenderResY(200);
    TSubtitleMap32 map(&style);
    map.SetText(c.Text);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(map.GetTextSize(w, h)) << c.Name;
    EXPECT_GE(map.Block().LineCount(), c.Lines) << c.Name;
    EXPECT_LE(stttest::Depth(map.Block()), 4) << c.Name;
    map.Render32(true);
    ASSERT_EQ(map.Bitmap().Width(), c.Width) << c.Name;
    const TCounts drawn = Count(map.Bitmap(), 0xFFFFFF);
    EXPECT_GT(drawn.Opaque + drawn.Partial, 100) << c.Name;
  }
}

}  // namespace
