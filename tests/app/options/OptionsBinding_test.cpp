// The options page's rules without a window: the binding table both ways over edge profiles,
// the unit, rotation, PDF page, format, action and mask rules, and the resolution check.
#include "app/options/OptionsBinding.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/profiles/VorpexProfile.h"
#include "tests/app/OptionsTestSupport.h"

namespace {

using namespace app;
using foundation::TVorpexProfile;

// Each edge profile goes to control values and from there into a fresh profile. Starting from a
// fresh one matters: an edited field that no binding carries would keep its default there and show
// up as a difference.
TEST(OptionsBinding, EveryEdgeProfileComesBackUnchangedThroughTheControlValues) {
  for (const optionstest::TEdgeProfile& edge : optionstest::EdgeProfiles()) {
    TVorpexProfile shown;
    edge.Edit(shown);
    TControlValues values;
    ProfileToValues(shown, values);
    TVorpexProfile stored;
    ValuesToProfile(values, stored);
    EXPECT_EQ(optionstest::Differences(shown, stored), std::vector<std::string>{}) << edge.Name;
  }
}

TEST(OptionsBinding, EachControlIsBoundOnce) {
  std::set<std::string> seen;
  for (const TOptionBinding& binding : OptionBindings()) {
    // insert reports false in second when the name is already in the set, which exposes a control
    // listed twice.
    EXPECT_TRUE(seen.insert(binding.Control).second) << binding.Control;
    EXPECT_TRUE(binding.ToControls && binding.ToProfile) << binding.Control;
  }
}

TEST(OptionsBinding, SizesInInchesAndCentimetresAreHundredthsAndNothingShowsAsZero) {
  TVorpexProfile p;
  p.ResUnit = foundation::RU_Inch;
  // Inches are stored as whole hundredths, so 1042 shows as 10.42. A negative size shows as 0.
  p.Width = 1042;
  p.Height = -5;
  TControlValues values;
  ProfileToValues(p, values);
  EXPECT_DOUBLE_EQ(values.Number("seWidth"), 10.42);
  EXPECT_DOUBLE_EQ(values.Number("seHeight"), 0);
  // 8.125 is exact in binary, so 812.5 hundredths is a true tie and goes to 812, where rounding
  // halves up would give 813. The height was shown as 0, and storing it replaces the earlier -5.
  values.Set("seWidth", 8.125);  // halves go to the even neighbour
  ValuesToProfile(values, p);
  EXPECT_EQ(p.Width, 812);
  EXPECT_EQ(p.Height, 0);
}

TEST(OptionsBinding, RotationShowsItsKindAndClampsTheStoredAngle) {
  struct Case {
    double Stored;
    bool Box;
    int Kind;
    double Angle;
  };
  // The angle is held within -180 to 180, and storing writes the held value back, so 200 becomes
  // 180 in the profile. The half-turn kind belongs to +180: 200 ends there and gets it, while -400
  // ends at -180 and is shown as custom.
  for (const Case& c : {Case{0, false, rkNone, 0}, Case{-90, true, rkClockwise, -90},
                        Case{90, true, rkCounterClockwise, 90}, Case{180, true, rk180, 180},
                        Case{200, true, rk180, 180}, Case{45, true, rkCustom, 45}, Case{-400, true, rkCustom, -180}}) {
    TVorpexProfile p;
    p.RotateAngle = c.Stored;
    TControlValues values;
    ProfileToValues(p, values);
    EXPECT_EQ(values.Bool("ckRotate"), c.Box) << c.Stored;
    EXPECT_EQ(values.Int("cbRotateKind"), c.Kind) << c.Stored;
    EXPECT_DOUBLE_EQ(values.Number("sedRotateAngle"), c.Angle) << c.Stored;
    ValuesToProfile(values, p);
    EXPECT_DOUBLE_EQ(p.RotateAngle, c.Angle) << c.Stored;
  }
}

TEST(OptionsBinding, PdfPagesArePresetsInPointsAndCustomSizesInTheShownUnit) {
  TVorpexProfile p;
  TControlValues values;
  // This is the sole control set, so ValuesToProfile also has to work when the others are absent.
  // The preset supplies the size in points, 72 to the inch: 8.5 x 11 inches are 612 x 792.
  values.Set("cbPdfPageSize", 1);  // Letter
  ValuesToProfile(values, p);
  EXPECT_EQ(p.PdfPageWidth, 612);
  EXPECT_EQ(p.PdfPageHeight, 792);
  TControlValues shown;
  ProfileToValues(p, shown);
  EXPECT_EQ(shown.Int("cbPdfPageSize"), 1);
  EXPECT_DOUBLE_EQ(shown.Number("sePdfPageWidth"), 8.5);
  EXPECT_DOUBLE_EQ(shown.Number("sePdfPageHeight"), 11);

  values.Set("cbPdfPageSize", kPdfCustom);
  // Unit 1 is centimetres. The size goes through inches to whole points: 21 / 2.54 * 72 = 595.3
  // gives 595, and 29.7 / 2.54 * 72 = 841.9 gives 842.
  values.Set("cbPdfPageSizeUnit", 1);
  values.Set("sePdfPageWidth", 21.0);
  values.Set("sePdfPageHeight", 29.7);
  ValuesToProfile(values, p);
  EXPECT_EQ(p.PdfPageWidth, 595);  // 21 x 29.7 cm
  EXPECT_EQ(p.PdfPageHeight, 842);
  TControlValues again;
  again.Set("cbPdfPageSizeUnit", 1);
  ProfileToValues(p, again);
  EXPECT_EQ(again.Int("cbPdfPageSize"), 3);  // a size equal to a preset selects it

  // A page of 0 x 0 means automatic. The size fields are then left out of the values altogether
  // instead of being set to 0, so a reader has to ask Has first.
  p.PdfPageWidth = p.PdfPageHeight = 0;
  TControlValues automatic;
  ProfileToValues(p, automatic);
  EXPECT_EQ(automatic.Int("cbPdfPageSize"), 0);
  EXPECT_FALSE(automatic.Has("sePdfPageWidth"));
}

TEST(OptionsBinding, UnitChangesConvertAtTheOutputDpi) {
  using foundation::RU_Centimeter;
  using foundation::RU_Inch;
  using foundation::RU_Percent;
  using foundation::RU_Pixel;
  // Inches are rounded to two decimals: 1000 / 96 = 10.4167 gives 10.42 and 500 / 96 = 5.208 gives
  // 5.21. The way back rounds to whole pixels, so 10.42 * 96 = 1000.32 returns to 1000.
  EXPECT_EQ(ConvertSizeUnit(RU_Pixel, RU_Inch, {1000, 500}, 96), (TSize2{10.42, 5.21}));
  EXPECT_EQ(ConvertSizeUnit(RU_Inch, RU_Pixel, {10.42, 5.21}, 96), (TSize2{1000, 500}));
  // A percentage would need the size of an original, which the function is not given, so pixels
  // are not scaled. 50 x 80 stays as it is, while 1920 x 1080 and 0 x 0 both become 100 x 100.
  EXPECT_EQ(ConvertSizeUnit(RU_Pixel, RU_Percent, {1920, 1080}, 96), (TSize2{100, 100}));
  EXPECT_EQ(ConvertSizeUnit(RU_Pixel, RU_Percent, {0, 0}, 96), (TSize2{100, 100}));
  EXPECT_EQ(ConvertSizeUnit(RU_Pixel, RU_Percent, {50, 80}, 96), (TSize2{50, 80}));
  EXPECT_EQ(ConvertSizeUnit(RU_Inch, RU_Centimeter, {10, 5}, 96), (TSize2{25.4, 12.7}));
  EXPECT_EQ(ConvertSizeUnit(RU_Centimeter, RU_Pixel, {2.54, 0}, 300), (TSize2{2.54, 0}));  // one side 0: kept
  EXPECT_EQ(ConvertSizeUnit(RU_Percent, RU_Inch, {50, 50}, 96), (TSize2{50, 50}));         // no conversion
  // 9999 pixels at 10 dpi would be 999.9 inches, far above the limit of 150.
  EXPECT_EQ(ConvertSizeUnit(RU_Pixel, RU_Inch, {9999, 9999}, 10), (TSize2{150, 150}));     // the unit's maximum
  // With false the given dpi is ignored and 96 applies. With true it is used, rounded to a whole
  // number.
  EXPECT_EQ(GetOutputDpi(false, 300), 96);
  EXPECT_EQ(GetOutputDpi(true, 299.5), 300);
}

TEST(OptionsBinding, FormatListsMapToFormatsAndJpeg2000GetsAnItemOnlyWhenShown) {
  const std::vector<TListItem> items = FormatItems();
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[6].Caption, "PDF (.pdf)");
  EXPECT_EQ(items[6].Value, foundation::FM_Pdf);
  EXPECT_EQ(items[10].Value, foundation::FM_WebP);
  // The list normally leaves JPEG 2000 out. Naming it as the shown format appends a twelfth item
  // at the end, so a profile that already uses it has an entry to select.
  const std::vector<TListItem> withJp2 = FormatItems(foundation::FM_Jpeg2000);
  ASSERT_EQ(withJp2.size(), 12u);
  EXPECT_EQ(withJp2.back().Caption, "JPEG 2000 (.jp2)");
  EXPECT_EQ(withJp2.back().Value, foundation::FM_Jpeg2000);

  // Count includes the "Automatic" item that leads each of these lists. GIF has nothing else, so
  // its Second is empty and is not looked at.
  struct Case {
    foundation::E_PicFormat Format;
    size_t Count;
    std::string Second;
  };
  for (const Case& c :
       {Case{foundation::FM_Bitmap, 6, "32-bit (True Color, Alpha Channel)"}, Case{foundation::FM_Jpeg, 5, "RGB"},
        Case{foundation::FM_Png, 4, "32-bit (True Color, Alpha Channel)"}, Case{foundation::FM_Tiff, 4, "RGB"},
        Case{foundation::FM_Gif, 1, ""}}) {
    const std::vector<TListItem> depths = BitDepthItems(c.Format);
    ASSERT_EQ(depths.size(), c.Count) << c.Format;
    EXPECT_EQ(depths[0].Caption, "Automatic");
    if (c.Count > 1) {
      EXPECT_EQ(depths[1].Caption, c.Second);
    }
  }
  EXPECT_EQ(BitDepthItems(foundation::FM_Bitmap)[3].Caption, "8-bit (256 colors)");
  EXPECT_TRUE(CompressionEnabled(foundation::FM_WebP));
  EXPECT_FALSE(CompressionEnabled(foundation::FM_Png));
  EXPECT_TRUE(DpiEnabled(foundation::FM_Pdf));
  EXPECT_FALSE(DpiEnabled(foundation::FM_Gif));
}

TEST(OptionsBinding, ActionsChooseTheirDestinationsAndControls) {
  using namespace foundation;
  // Written is the text the rules put in the destination field. Without a value the field keeps
  // what it has, which differs from writing an empty text.
  struct Case {
    E_Action Action;
    bool SameFolder;
    std::string Destination;
    std::optional<std::string> Written;
    bool DestinationEnabled, Special, PdfTab, Mask;
  };
  const std::string collage = "Collage_x.jpg";
  for (const Case& c : {
           // Zip and PDF need a file as destination. A path with the right extension is kept, in
           // upper case too, as Photos.ZIP shows. Anything else, the same-folder text or a plain
           // folder like /out, gives way to the default file beside the originals. A collage
           // accepts /out as it stands and gets its file name just for the same-folder text.
           Case{AC_Zip, true, "<Same Folder as Original>", "./Resized Images.zip", true, false, false, true},
           Case{AC_Zip, false, "/out/Photos.ZIP", std::nullopt, true, false, false, true},
           Case{AC_Zip, false, "/out", "./Resized Images.zip", true, false, false, true},
           Case{AC_Pdf, false, "/out/a.pdf", std::nullopt, true, false, true, false},
           Case{AC_Pdf, true, "<Same Folder as Original>", "./Output.pdf", true, false, true, false},
           Case{AC_Collage, true, "<Same Folder as Original>", "./Collage_x.jpg", true, true, false, false},
           Case{AC_Collage, false, "/out", std::nullopt, true, true, false, false},
           Case{AC_Original, false, "/out", std::nullopt, false, true, false, false},
           Case{AC_Move, false, "/out", std::nullopt, true, true, false, true},
       }) {
    const TActionRules r = ActionRules(c.Action, c.SameFolder, c.Destination, collage);
    EXPECT_EQ(r.Destination, c.Written) << c.Action << " " << c.Destination;
    // Among these cases, working on the originals themselves is what forces the same folder, and
    // it disables the destination field with it.
    EXPECT_EQ(r.ChooseSameFolder, c.Action == AC_Original) << c.Action;
    EXPECT_EQ(r.DestinationEnabled, c.DestinationEnabled) << c.Action;
    EXPECT_EQ(r.SpecialDestinationsEnabled, c.Special) << c.Action;
    EXPECT_EQ(r.PdfTabVisible, c.PdfTab) << c.Action;
    EXPECT_EQ(r.MaskEnabled, c.Mask) << c.Action;
  }
}

TEST(OptionsBinding, LeavingAnArchiveOrDocumentTakesItsFolder) {
  using namespace foundation;
  // Here the field still holds the archive or document of the previous action. Copies and moves
  // keep its folder, so /out/x.zip becomes /out/. If that folder is the originals' own, as with
  // ./Resized Images.zip or a bare x.pdf, no path is written and the same-folder choice is made
  // instead. A collage keeps the folder and swaps the file name. /out/x.jpg is neither archive nor
  // document and stays.
  const struct {
    E_Action Action;
    std::string Destination;
    std::optional<std::string> Written;
    bool SameFolder;
  } cases[] = {
      {AC_Copies, "/out/x.zip", "/out/", false},
      {AC_Move, "/out/Report.PDF", "/out/", false},
      {AC_Copies, "./Resized Images.zip", std::nullopt, true},
      {AC_Move, "x.pdf", std::nullopt, true},
      {AC_Collage, "/out/x.zip", "/out/Collage_x.jpg", false},
      {AC_Collage, "./Output.pdf", "./Collage_x.jpg", false},
      {AC_Copies, "/out/x.jpg", std::nullopt, false},
      {AC_Original, "/out/x.zip", std::nullopt, true},
  };
  for (const auto& c : cases) {
    const TActionRules r = ActionRules(c.Action, false, c.Destination, "Collage_x.jpg");
    EXPECT_EQ(r.Destination, c.Written) << c.Action << " " << c.Destination;
    EXPECT_EQ(r.ChooseSameFolder, c.SameFolder) << c.Action << " " << c.Destination;
  }
}

TEST(OptionsBinding, TheDefaultCopyMaskComesOnlyForPlainCopiesBesideTheOriginals) {
  using namespace foundation;
  // DefaultMaskRule both reads and changes its second argument, which remembers whether the
  // present mask was put there by the rule. A missing Mask means that the field is left alone.
  struct Case {
    TMaskRuleInput Input;
    bool AutomaticBefore;
    std::optional<std::string> Mask;
    bool AutomaticAfter;
  };
  for (const Case& c : {
           // A plain name in either case, %f or %F, becomes "%F (Copy)" when copies keep their
           // format beside the originals, where the same name would collide. JPEG output or
           // another folder leaves the mask alone. Once the mask is automatic those conditions no
           // longer matter, so web\%F is replaced as well. Switching to the originals takes the
           // suffix off again and ends the automatic state.
           Case{{AC_Copies, "%f", false, true, FM_Original}, false, "%F (Copy)", true},
           Case{{AC_Copies, "%F", true, true, FM_Original}, false, std::nullopt, false},  // a mask switch
           Case{{AC_Copies, "%F", false, false, FM_Original}, false, std::nullopt, false},
           Case{{AC_Copies, "%F", false, true, FM_Jpeg}, false, std::nullopt, false},
           Case{{AC_Copies, "web\\%F", false, false, FM_Jpeg}, true, "%F (Copy)", true},  // still automatic
           Case{{AC_Original, "%F (Copy)", false, true, FM_Original}, true, "%F", false},
           Case{{AC_Move, "%F", false, true, FM_Original}, false, std::nullopt, false},
       }) {
    // The rule writes to this flag, so it works on a copy and the case stays unchanged.
    bool automatic = c.AutomaticBefore;
    EXPECT_EQ(DefaultMaskRule(c.Input, automatic), c.Mask) << c.Input.Mask << " " << c.Input.Action;
    EXPECT_EQ(automatic, c.AutomaticAfter) << c.Input.Mask << " " << c.Input.Action;
  }
}

TEST(OptionsBinding, MaskCharactersTagsAndTheirMessage) {
  for (char c : std::string("\"*/:<>?|")) EXPECT_TRUE(IsRefusedMaskChar(char32_t(c))) << c;
  // The backslash is allowed although the slash is refused, because a mask may name subfolders
  // with it, as in web\%F.
  for (char32_t c : {U'\\', U'%', U'a', U' ', U'é'}) EXPECT_FALSE(IsRefusedMaskChar(c));
  EXPECT_EQ(RefusedCharsMessage(),
            "The filename may not contain any of the following characters:\n               / : * ? \" < > |");
  EXPECT_EQ(DefaultCopyMask(), "%F (Copy)");
  EXPECT_EQ(CounterTag(0), "%N=0");
  EXPECT_EQ(CounterTag(1000), "%N=1000");
  // An empty format leaves the brackets off entirely.
  EXPECT_EQ(DateTag(""), "%X-Date");
  EXPECT_EQ(DateTag("yyyy-mm-dd hh.nn am/pm"), "%X-Date[yyyy-mm-dd hh.nn am/pm]");
  // The format ends up in a file name, so refused characters cannot stay: the slash turns into an
  // underscore and the angle brackets are dropped, making dd/mm<yy> into dd_mmyy.
  EXPECT_EQ(DateTag("dd/mm<yy>"), "%X-Date[dd_mmyy]");
}

TEST(OptionsBinding, TheResolutionCheckAllowsOneEmptySideOnlyWithFit) {
  using foundation::RM_Crop;
  using foundation::RM_Fit;
  const std::string wildcard = "Wildcard (one field empty) can only be used in combination with \"Fit\".";
  const std::string invalid = "Please enter a valid resolution.";
  // The sides are passed as the text of their fields, and Focus names the field the user has to
  // correct.
  struct Case {
    std::string Width, Height;
    foundation::E_ResizeMode Mode;
    bool Ok;
    std::string Message;
    TResolutionField Focus;
  };
  for (const Case& c : {
           // The wildcard is a side of "0", not a blank field: "0" with Fit passes, while "" is
           // invalid even with Fit. With Crop a single "0" gets the wildcard message and the focus
           // goes to that side. Two zeros leave nothing to fit to, so they count as invalid and
           // the width gets the focus.
           Case{"1920", "0", RM_Fit, true, "", TResolutionField::rfNone},
           Case{"0", "1080", RM_Fit, true, "", TResolutionField::rfNone},
           Case{"1920", "1080", RM_Crop, true, "", TResolutionField::rfNone},
           Case{"1920", "0", RM_Crop, false, wildcard, TResolutionField::rfHeight},
           Case{"0", "1080", RM_Crop, false, wildcard, TResolutionField::rfWidth},
           Case{"0", "0", RM_Fit, false, invalid, TResolutionField::rfWidth},
           Case{"", "1080", RM_Fit, false, invalid, TResolutionField::rfWidth},
           Case{"1920", "", RM_Fit, false, invalid, TResolutionField::rfHeight},
       }) {
    const TResolutionCheck r = CheckResolution(c.Width, c.Height, c.Mode);
    EXPECT_EQ(r.Ok, c.Ok) << c.Width << "x" << c.Height;
    EXPECT_EQ(r.Message, c.Message) << c.Width << "x" << c.Height;
    EXPECT_EQ(r.Focus, c.Focus) << c.Width << "x" << c.Height;
  }
}

}  // namespace
