/*
 * Checks conversion profiles and the helpers around them: defaults, what Reset and Assign do with
 * each group of fields, the text forms of fonts and colours, and the property table that reads and
 * writes fields by name. The cases build profiles directly and compare values, so a changed
 * default or table position shows up here first. The filename mask is state outside the profile,
 * which the first test sets for itself.
 */
#include "foundation/profiles/VorpexProfile.h"

#include <gtest/gtest.h>

#include "foundation/profiles/Colors.h"

using namespace foundation;

namespace {

TEST(VorpexProfile, NewProfileHasTheDocumentedDefaults) {
  // Set before p is constructed, because the FilenameMask expected below is this text.
  SetProfileDefaultMask("%F (Copy)");
  TVorpexProfile p;
  EXPECT_EQ(p.WatermarkFont(), "Arial|36|$0000FFFF|0");
  EXPECT_EQ(p.WatermarkInfo().Background, clNone);
  EXPECT_EQ(p.WatermarkInfo().Position, WP_Center);
  EXPECT_EQ(p.Scaler, FI_Lanczos);
  EXPECT_EQ(p.Quality, 90);
  EXPECT_EQ(p.Destination, "<original>");
  EXPECT_EQ(p.FilenameMask, "%F (Copy)");
  EXPECT_EQ(p.OptiPngLevel, 2);
  EXPECT_TRUE(p.NewUnsaved());
  EXPECT_TRUE(p.CanSave);
}

TEST(VorpexProfile, ResetKeepsNameAndRecordsAssignCopiesThem) {
  TVorpexProfile p;
  p.SetDisplayName("Web");
  p.Quality = 40;
  p.FixedRes = true;
  p.WatermarkInfo().Alpha = 10;
  p.WatermarkInfo().WordWrap = false;
  p.BorderInfo().SetBorder(RU_Percent, 1, 2, 3, 4, 0xFF);
  p.SetNewUnsaved(false);
  p.DigitalFrame = true;

  TVorpexProfile copy;
  copy.Assign(&p);
  EXPECT_EQ(copy.DisplayName(), "Web");
  EXPECT_EQ(copy.Quality, 40);
  EXPECT_FALSE(copy.WatermarkInfo().WordWrap);
  EXPECT_EQ(copy.BorderInfo(), p.BorderInfo());
  EXPECT_FALSE(copy.NewUnsaved());
  EXPECT_FALSE(copy.DigitalFrame) << "digital-frame fields are not copied";
  // A null source changes nothing: Quality stays at the 40 copied above.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Quality, 40);

  p.Reset();
  EXPECT_EQ(p.Quality, 90);
  EXPECT_EQ(p.DisplayName(), "Web");
  // Reset is not a full return to the defaults: Quality goes from 40 to 90, yet FixedRes stays
  // true.
  EXPECT_TRUE(p.FixedRes);
  EXPECT_TRUE(p.NewUnsaved());
  EXPECT_EQ(p.WatermarkInfo().Alpha, 10) << "records keep their values through Reset";
  EXPECT_EQ(p.BorderInfo().Left, 1);
}

// A font text needs exactly four fields. "Arial|12|1|" fails because its closing bar adds no
// field, which leaves three; "||" at the end fails because it makes an empty fifth. The colour may
// be hexadecimal with "$" or decimal, so $000000FF and 255 both give 0xFF.
TEST(VorpexProfile, WatermarkFontText) {
  struct {
    const char* text;
    bool parsed;
    TFontSpec expected;
  } cases[] = {
      {"Arial|12|$000000FF|1", true, {"Arial", 12, 0xFF, 1, 96}},
      {"Arial|12|255|1", true, {"Arial", 12, 0xFF, 1, 96}},
      {"Arial|12|$000000FF|1|", true, {"Arial", 12, 0xFF, 1, 96}},  // a closing bar adds no field
      {"Arial|12|$000000FF|1||", false, {}},
      {"Arial|12|1|", false, {}},
      {"Ari", false, {}},
      {"Arial|12|1", false, {}},
      {"A|B|C|D|E", false, {}},
  };
  for (const auto& c : cases) {
    TFontSpec font;
    EXPECT_EQ(ProfileTextToFont(c.text, font), c.parsed) << c.text;
    EXPECT_EQ(font, c.parsed ? c.expected : TFontSpec{}) << c.text;
  }
  TFontSpec font;
  // Four fields with an unreadable number throw, while a wrong number of fields returns false;
  // callers must handle both.
  EXPECT_THROW(ProfileTextToFont("Arial|big|$000000FF|1", font), EConvertError);
  EXPECT_EQ(font, TFontSpec{}) << "a failed parse leaves the font as it was";
  font.Color = TColor(0xFF00000F);  // a system colour is written as its RGB value
  EXPECT_EQ(FontToProfileText(font), "Arial|36|$00F0F0F0|0");
}

TEST(VorpexProfile, WatermarkTextIsStoredOnOneLine) {
  TVorpexProfile p;
  p.WatermarkInfo().Text = "line one\r\nline two";
  // The line break is dropped without a space in its place, and the record itself keeps it.
  EXPECT_EQ(p.WatermarkText(), "line oneline two");
  EXPECT_EQ(p.WatermarkInfo().Text, "line one\r\nline two");
}

TEST(VorpexProfile, SectionNames) {
  struct {
    const char* name;
    bool valid;
  } cases[] = {{"", false}, {"   ", false}, {".hidden", false}, {"<Desktop Resolution>", false}, {" Web", true}, {"Web", true}};
  for (const auto& c : cases) EXPECT_EQ(IsValidProfileSectionName(c.name), c.valid) << "'" << c.name << "'";
}

TEST(ProfileProperties, TableCoversEveryPropertyInOrderAndRoundTrips) {
  auto props = ProfileProperties();
  ASSERT_EQ(props.size(), 69u);
  EXPECT_EQ(props.front().Name, "Width");
  // Positions are pinned as well as names, so inserting or moving a property breaks these checks.
  EXPECT_EQ(props[27].Name, "BorderUnit");
  EXPECT_EQ(props[50].Name, "WatermarkWordWrap");
  EXPECT_EQ(props.back().Name, "FixGamma");

  // Every property written into one profile reads back from another.
  TVorpexProfile source, target;
  source.RotateAngle = 90;
  source.WatermarkInfo().Angle = 12.5f;
  source.WatermarkInfo().Font.Size = 20;
  source.Action = AC_Zip;
  source.BorderInfo().Bottom = 7;
  for (const auto& prop : props) prop.Set(target, prop.Get(source));
  for (const auto& prop : props) EXPECT_EQ(prop.Get(target), prop.Get(source)) << prop.Name;
  // The lookup ignores case and returns a pointer into the table itself, not to a copy.
  EXPECT_EQ(FindProfileProperty("rotateangle"), &props[63]);
  EXPECT_EQ(FindProfileProperty("Nope"), nullptr);
}

TEST(Colors, IdentifiersAndSystemColours) {
  EXPECT_EQ(ColorToIdent(0), "clBlack");
  EXPECT_EQ(ColorToIdent(clNone), "clNone");
  // A colour without an identifier gives an empty result, not a number in text form.
  EXPECT_FALSE(ColorToIdent(0x123456));
  EXPECT_EQ(IdentToColor("CLBTNFACE"), TColor(0xFF00000F));
  EXPECT_FALSE(IdentToColor("clNothing"));
  EXPECT_EQ(ColorToRGB(0x123456), 0x123456);
  EXPECT_EQ(EnumToName(WP_CenterRight), "WP_CenterRight");
  EXPECT_EQ(NameToEnum<E_Action>("ac_zip"), AC_Zip);
  EXPECT_FALSE(NameToEnum<E_Action>("AC_Nothing"));
}

}  // namespace
