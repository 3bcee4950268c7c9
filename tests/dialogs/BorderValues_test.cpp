// The border dialog's value rules: edit texts of stored sides, stored values of texts,
// typing per unit and what "Symmetrical" copies.
#include <gtest/gtest.h>

#include "dialogs/BorderValues.h"
#include "dialogs/ProfileNameRules.h"

namespace {

using namespace dialogs;

// Checks the plain functions behind the border and profile-name dialogs, with no window open. A
// side exists as edit text and as a stored integer, and the unit sets the scale between them:
// 12.34 per cent is stored as 1234, 150 pixels as 150. Accepting a text while it is typed and
// storing it are separate steps with their own limits, so 9999 pixels can be typed but is stored
// as 2000.
TEST(BorderValues, PerCentSidesAreHundredthsShownWithoutTrailingZeros) {
  struct Case {
    TBorderUnit Unit;
    int32_t Stored;
    const char* Text;
  };
  for (const Case& c : {Case{buPercent, 150, "1.5"}, Case{buPercent, 1000, "10"}, Case{buPercent, 1234, "12.34"},
                        Case{buPercent, 5, "0.05"}, Case{buPercent, 0, "0"}, Case{buPixels, 150, "150"},
                        Case{buPixels, 0, "0"}}) {
    EXPECT_EQ(BorderEditText(c.Unit, c.Stored), c.Text) << c.Stored;
    EXPECT_EQ(BorderStoredValue(c.Unit, c.Text), c.Stored) << c.Text;  // and back again
  }
}

TEST(BorderValues, TextsAreRoundedAndHeldToTheRange) {
  struct Case {
    TBorderUnit Unit;
    const char* Text;
    int32_t Stored;
  };
  // Halves go to the even neighbour after scaling: 2.5 pixels gives 2, 3.5 gives 4, and 0.125 per
  // cent is 12.5 hundredths, so 12. The cap is 2000 in either unit, which is 200000 in hundredths.
  // A text that is no number gives 0 as a whole; 12a does not fall back to its leading 12.
  for (const Case& c : {Case{buPixels, "2.5", 2}, Case{buPixels, "3.5", 4}, Case{buPixels, "9999", 2000},
                        Case{buPercent, "0.125", 12}, Case{buPercent, "2500", 200000}, Case{buPixels, "", 0},
                        Case{buPixels, ".", 0}, Case{buPixels, "1.2.3", 0}, Case{buPercent, "-5", 0},
                        Case{buPixels, "12a", 0}})
    EXPECT_EQ(BorderStoredValue(c.Unit, c.Text), c.Stored) << c.Text;
}

TEST(BorderValues, TypingTakesDigitsAndForPerCentOnePoint) {
  EXPECT_EQ(BorderEditMaxLength(buPixels), 4);
  EXPECT_EQ(BorderEditMaxLength(buPercent), 7);
  for (const char* text : {"", "0", "2000", "9999"}) EXPECT_TRUE(BorderEditAccepts(buPixels, text)) << text;
  for (const char* text : {"12345", "1.5", "-1", "1e3", " 1"}) EXPECT_FALSE(BorderEditAccepts(buPixels, text)) << text;
  // Unfinished texts such as a lone point have to pass, since the rule is applied while the user
  // is still typing. 1000.25 fills the seven characters exactly; 10000.25 below is one too long.
  for (const char* text : {"1.5", "1000.25", ".", "12."}) EXPECT_TRUE(BorderEditAccepts(buPercent, text)) << text;
  for (const char* text : {"10000.25", "1.2.3", "1,5"}) EXPECT_FALSE(BorderEditAccepts(buPercent, text)) << text;
}

TEST(BorderValues, SymmetricalCopiesTheWholeNumber) {
  EXPECT_EQ(BorderSymmetricText("12"), "12");
  EXPECT_EQ(BorderSymmetricText("1.5"), "2");   // halves to the even neighbour
  EXPECT_EQ(BorderSymmetricText("2.5"), "2");
  EXPECT_EQ(BorderSymmetricText("2.51"), "3");
  EXPECT_EQ(BorderSymmetricText(""), "");
  EXPECT_EQ(BorderSymmetricText("."), "");
}

TEST(ProfileNameRules, BlankNamesAndRefusedFirstCharacters) {
  for (const char* name : {"", " ", "   ", "\t"}) EXPECT_FALSE(ProfileNameAcceptable(name)) << '"' << name << '"';
  // A name like <x passes here because the first character is judged by a separate function.
  for (const char* name : {"a", " a ", "<x", "."}) EXPECT_TRUE(ProfileNameAcceptable(name)) << name;
  EXPECT_EQ(RefusedProfileNameStart("<x"), '<');
  EXPECT_EQ(RefusedProfileNameStart(".x"), '.');
  EXPECT_EQ(RefusedProfileNameStart("<.x"), '<');
  EXPECT_EQ(RefusedProfileNameStart(".<x"), '.');
  EXPECT_EQ(RefusedProfileNameStart(" <x"), std::nullopt);  // the first character as typed
  EXPECT_EQ(RefusedProfileNameStart("x<"), std::nullopt);
  EXPECT_EQ(RefusedProfileNameStart(""), std::nullopt);
}

}  // namespace
