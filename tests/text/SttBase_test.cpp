// The text style: setter rules and their change mark, opacities, copying, default names,
// the nearest colour, resolution scaling and the recommended character size.
#include "text/SttBase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "tests/support/TestSupport.h"

namespace {

using namespace stt;

// Each row pairs a change with a check and the expected change mark, so a setter is tested for the
// value it stores and for whether it reports a change.
TEST(TextStyle, EdgeCasesOfTheSetters) {
  struct TCase {
    const char* What;
    void (*Change)(TTypeSettingEntry&);
    bool (*Holds)(const TTypeSettingEntry&);
    // Expected mark after the change: false where the input is ignored or equals the value already
    // held.
    bool Modified;
  };
  // Percentages are held to 0..100 and stored as an alpha byte. 150 becomes 255, which the text
  // already has, so no mark is set. 50 becomes 127.5, rounded to 128 (0x80), and reads back as 128
  // / 255 = 50.2, hence the check against 50.1 rather than equality with 50.
  const TCase cases[] = {
      {"opacity 150 is full", [](TTypeSettingEntry& s) { s.SetTextOpacityPercent(150); },
       [](const TTypeSettingEntry& s) { return s.TextColor() == 0xFFFFFFFFu; }, false},
      {"opacity -3 is none", [](TTypeSettingEntry& s) { s.SetOutlineOpacityPercent(-3); },
       [](const TTypeSettingEntry& s) { return s.OutlineColor() == 0x00000000u; }, true},
      {"opacity 50 is 128", [](TTypeSettingEntry& s) { s.SetShadowOpacityPercent(50); },
       [](const TTypeSettingEntry& s) { return s.ShadowColor() == 0x80000000u && s.ShadowOpacityPercent() > 50.1; },
       true},
      {"background opacity", [](TTypeSettingEntry& s) { s.SetBackgroundOpacityPercent(100); },
       [](const TTypeSettingEntry& s) { return s.BackGroundColor() == 0xFF000000u; }, true},
      {"wrap style 5 is ignored", [](TTypeSettingEntry& s) { s.SetWrapStyle(5); },
       [](const TTypeSettingEntry& s) { return s.WrapStyle() == WS_SMART_EVEN; }, false},
      {"wrap style 4 is taken", [](TTypeSettingEntry& s) { s.SetWrapStyle(4); },
       [](const TTypeSettingEntry& s) { return s.WrapStyle() == WS_BOTTOM_WIDER; }, true},
      {"the same value is no change", [](TTypeSettingEntry& s) { s.SetLeftMargin(75); },
       [](const TTypeSettingEntry& s) { return s.LeftMargin() == 75; }, false},
      {"a red font on $80FFFFFF",
       [](TTypeSettingEntry& s) {
         s.SetTextColor(0x80FFFFFF);
         // Clears the mark left by the colour change, so the mark checked afterwards can only come
         // from SetFont.
         s.ClearChangeFlag();
         TFont red = s.Font();
         // The font's colour keeps red in its low byte while the style's keeps it in the third, so
         // SetFont must swap the channels. The font carries no opacity, so the style's alpha 0x80
         // has to survive.
         red.Color = 0x000000FF;
         s.SetFont(red);
       },
       [](const TTypeSettingEntry& s) { return s.TextColor() == 0x80FF0000u && s.Font().Color == 0x000000FF; }, true},
      {"code page 1256 reads right to left", [](TTypeSettingEntry& s) { s.SetCodePage(1256); },
       [](const TTypeSettingEntry& s) { return s.RTLReadingOrder(); }, true},
      {"code page 1252 reads left to right",
       [](TTypeSettingEntry& s) {
         // Starts from a Hebrew code page so that the next call has a direction to reset; on a
         // fresh style the check could pass without it.
         s.SetCodePage(1255);
         s.SetCodePage(1252);
       },
       [](const TTypeSettingEntry& s) { return !s.RTLReadingOrder(); }, true},
      {"an unknown code page reads left to right", [](TTypeSettingEntry& s) { s.SetCodePage(4242); },
       [](const TTypeSettingEntry& s) { return !s.RTLReadingOrder() && s.NameWithCp() == s.Name(); }, true},
  };
  for (const TCase& c : cases) {
    TTypeSettingEntry style;
    style.ClearChangeFlag();
    c.Change(style);
    // The rows share these two checks, so the row's text is what identifies a failure.
    EXPECT_TRUE(c.Holds(style)) << c.What;
    EXPECT_EQ(style.Modified(), c.Modified) << c.What;
  }
}

TEST(TextStyle, DefaultsOfAFreeStandingStyle) {
  TTypeSettingEntry style;
  EXPECT_EQ(style.Name(), "zef default");
  EXPECT_FALSE(style.Modified());
  EXPECT_EQ(style.Font().Name, "Arial");
  EXPECT_EQ(style.Font().Size(), 20);
  EXPECT_EQ(style.Font().Style, fsBold);
  EXPECT_EQ(style.RenderResX(), 720);
  EXPECT_EQ(style.Align(), STTA_BOTTOM_CENTER);
  // Alpha 127 here, one below what 50 percent gives, which is why setting 50 percent counts as a
  // change.
  EXPECT_EQ(style.ShadowColor(), 0x7F000000u);
  EXPECT_FALSE(style.Bitmap32Renderer());
  EXPECT_TRUE(style.FullConnexity());
  style.SetBitmapRendererDefaults();
  EXPECT_TRUE(style.Bitmap32Renderer());
}

TEST(TextStyle, StylesOfACollectionGetNumberedDefaultNamesAndOneDefault) {
  TTypeSettingCollection styles;
  EXPECT_EQ(styles.Add().Name(), "zef default");
  // Takes the name the third style would get from its position, so the next Add has to step on to
  // #4.
  styles.Add().SetName("zef default style #3");
  TTypeSettingEntry& third = styles.Add();
  EXPECT_EQ(third.Name(), "zef default style #4");
  styles[1].SetName("Other");
  // With #3 free again, resetting picks the name anew instead of keeping #4.
  third.SetDefaults();
  EXPECT_EQ(third.Name(), "zef default style #3");
  // Names are compared without regard to case.
  EXPECT_TRUE(third.StyleExist("OTHER"));
  // The only holder of this name is the asking style itself, which doesn't count as a clash.
  EXPECT_FALSE(third.StyleExist("zef default style #3"));
  EXPECT_FALSE(TTypeSettingEntry().StyleExist("zef default"));
  styles[0].SetDefault_style(true);
  // Making one style the default takes the flag from the one that had it.
  third.SetDefault_style(true);
  EXPECT_FALSE(styles[0].Default_style());
  EXPECT_TRUE(third.Default_style());
}

TEST(TextStyle, AssignGivesAnIndependentCopy) {
  TTypeSettingEntry source, copy;
  source.SetName("Watermark");
  source.SetAngle(-450);
  source.SetOutlineColor(0x80102030);
  TFont font = source.Font();
  font.Name = "DejaVu Sans";
  source.SetFont(font);
  source.ScaleRenderResolution(1440, 1152);
  // Without this the mark checked below could stem from something other than AssignTo.
  copy.ClearChangeFlag();
  source.AssignTo(copy);
  EXPECT_TRUE(copy.Modified());
  EXPECT_EQ(copy.Name(), "Watermark");
  EXPECT_EQ(copy.Angle(), -450);
  EXPECT_EQ(copy.OutlineColor(), 0x80102030u);
  EXPECT_EQ(copy.Font(), source.Font());
  EXPECT_EQ(copy.RenderResY(), 1152);
  // The scale factor of the last resolution change is copied too: 1152 is twice the default height
  // of 576.
  EXPECT_DOUBLE_EQ(copy.RescaleY(), 2.0);
  // Changing the source after the copy shows that the two share no state.
  source.SetAngle(0);
  EXPECT_EQ(copy.Angle(), -450);
}

TEST(TextStyle, NearestColorWeighsAlphaFirstAndKeepsTheEarlierOnTies) {
  TTypeSettingEntry style;  // text $FFFFFFFF, outline $FF000000, shadow $7F000000, background $00000000
  EXPECT_EQ(style.NearestColor(0xFFF0F0F0), 0xFFFFFFFFu);
  // The text colour matches in red, green and blue but is 255 away in alpha, so the fully
  // transparent background wins.
  EXPECT_EQ(style.NearestColor(0x00FFFFFF), 0x00000000u);
  // Alpha 0x70 is 15 away from the shadow's 0x7F but 112 from the background's 0.
  EXPECT_EQ(style.NearestColor(0x70000000), 0x7F000000u);
  style.SetOutlineColor(0xFFFFFFFF);
  EXPECT_EQ(style.NearestColor(0xFFFFFFFF), 0xFFFFFFFFu);
}

TEST(TextStyle, ScaleRenderResolutionScalesTheHorizontalFieldsOnly) {
  TTypeSettingEntry style;
  const int32_t height = style.Font().Height();
  // A zero height leaves the vertical side alone. The horizontal factor is 1440 / 720 = 2, so a
  // margin of 75 becomes 150.
  style.ScaleRenderResolution(1440, 0);
  EXPECT_EQ(style.LeftMargin(), 150);
  EXPECT_EQ(style.RightMargin(), 150);
  EXPECT_EQ(style.ShadowOffset(), 4);
  EXPECT_EQ(style.ScaleX(), 200);
  EXPECT_EQ(style.OutlineSize(), 2);
  EXPECT_EQ(style.RenderResX(), 1440);
  EXPECT_DOUBLE_EQ(style.RescaleX(), 2.0);
  EXPECT_EQ(style.GetReScaledX(7), 14);
  EXPECT_EQ(style.VertMargin(), 62);
  EXPECT_EQ(style.ScaleY(), 100);
  EXPECT_EQ(style.Font().Height(), height);
  EXPECT_DOUBLE_EQ(style.RescaleY(), 1.0);
  // Factors are taken from the current resolution, not the original one: 1440 / 1440 = 1 across
  // and 288 / 576 = 0.5 down, so the margin of 62 becomes 31.
  style.ScaleRenderResolution(1440, 288);
  EXPECT_DOUBLE_EQ(style.RescaleX(), 1.0);
  EXPECT_EQ(style.VertMargin(), 31);
  EXPECT_EQ(style.Font().Height(), RoundHalfEven(height / 2.0));
  EXPECT_EQ(style.GetReScaledY(5), 2);  // 2.5 rounds to even
}

TEST(TextStyle, RecommendedSizeIsOneAverageCharacterInBothPaths) {
  TTypeSettingEntry style;
  TFont font = style.Font();
  font.Name = "DejaVu Sans";
  // A negative height asks for the character height without internal leading, which is where the
  // expected 30 + 1 = 31 below comes from.
  font.SetHeight(-30);
  font.Style = 0;
  style.SetFont(font);
  style.SetBitmap32Renderer(true);
  const std::u32string letters = U"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const int64_t cx = platform::GdiTextExtent(ToFontDesc(font), letters, 0).cx;
  // The width is that of all 52 letters divided by 52, rounded down, plus one.
  EXPECT_EQ(style.GetRecommendedSize({20000, 20000}), (TPoint{cx / 52 + 1, 31}));
  style.SetBitmap32Renderer(false);
  const TPoint gdip = style.GetRecommendedSize({1, 1});
  // This path uses the font's line height instead of the requested character height.
  EXPECT_EQ(gdip.Y, RoundHalfEven(platform::GdipFontHeight(ToGdipFont(font))) + 1);
  // The two paths measure text differently, so the widths need only agree within two pixels.
  EXPECT_NEAR(double(gdip.X), cx / 52.0 + 1, 2);
}

TEST(TextStyle, PrivateFontFileMustExistAndHoldAFont) {
  testsupport::ScratchDir dir;
  TTypeSettingEntry style;
  // With no font file set there is nothing to load, and that counts as success.
  EXPECT_TRUE(style.Init_private_font());
  style.Setfont_file(dir.File("missing.ttf"));
  EXPECT_FALSE(style.Init_private_font());
  // This file exists but holds no font, so existence alone must not be enough.
  testsupport::WriteFileBytes(dir.File("junk.ttf"), {1, 2, 3});
  style.Setfont_file(dir.File("junk.ttf"));
  EXPECT_FALSE(style.Init_private_font());
  // A real font is looked up on the system. Using the same style shows that earlier failures don't
  // stick.
  style.Setfont_file(platform::MatchFont("DejaVu Sans", false, false).File);
  EXPECT_TRUE(style.Init_private_font());
}

}  // namespace
