#include "foundation/strings/SafeFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using foundation::SafeFormat;
using foundation::TFormatArg;

// Pins the separators so that the expected texts do not depend on the machine's locale.
class SafeFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the change, or TearDown would put the pinned values back in place of the old
    // ones.
    fSaved = foundation::FormatSettings();
    foundation::SetFormatSettings({".", ",", "$"});
  }
  void TearDown() override { foundation::SetFormatSettings(fSaved); }
  foundation::TFormatSettings fSaved;
};

TEST_F(SafeFormatTest, IntegersHonourWidthPrecisionAndSign) {
  struct Case {
    const char* format;
    std::vector<TFormatArg> args;
    const char* expected;
  } cases[] = {
      {"x=%d", {12}, "x=12"},
      {"x=%3d", {12}, "x= 12"},
      {"x=%-4d|", {12}, "x=12  |"},
      {"x=%.5d", {-12}, "x=-00012"},
      {"%u", {-1}, "4294967295"},
      {"%u", {int64_t(-1)}, "18446744073709551615"},
      {"%d", {uint64_t(18446744073709551615ull)}, "18446744073709551615"},
      {"%x", {255}, "FF"},
      {"%.4x", {-1}, "FFFFFFFF"},
      {"%d %d", {INT32_MIN, INT64_MIN}, "-2147483648 -9223372036854775808"},
      {"%1:d%0:d %d", {12, 13}, "1312 13"},
      {"%*d|%-*d|", {4, 7, 3, 8}, "   7|8  |"},
      {"100%%", {}, "100%"},
  };
  // An index also moves the running position: in %1:d%0:d %d the first two print 13 and 12, and
  // the plain %d goes on with argument 1, again 13. A star takes its width from the list just
  // before the value, so 4, 7, 3, 8 are two width and value pairs. A negative number under %u
  // wraps at the size of its own type, 32 or 64 bits.
  for (const Case& c : cases)
    EXPECT_EQ(foundation::SafeFormatArgs(c.format, c.args), c.expected) << c.format;
}

TEST_F(SafeFormatTest, FloatsFollowTheDelphiForms) {
  struct Case {
    const char* format;
    double value;
    const char* expected;
  } cases[] = {
      {"%f", 12.0, "12.00"},
      {"%.3f", 2.0005, "2.001"},
      {"%.0f", 2.5, "2"},
      {"%e", 1000.0, "1.00000000000000E+003"},
      {"%.2e", 12.0, "1.2E+001"},
      {"%.2e", -0.000123, "-1.2E-004"},
      {"%g", 2.0, "2"},
      {"%g", 0.5, "0.5"},
      {"%.2g", 123456789.0, "1.2E008"},
      {"%.6g", 123456789.0, "1.23457E008"},
      {"%g", 0.000001, "1E-006"},
      {"%1.2g", 0.5, "0.5"},
      {"%n", 1234567.891, "1,234,567.89"},
      {"%.0n", -1536.0, "-1,536"},
      {"%m", -1234.5, "-$1,234.50"},
      {"%8.2f", 3.14159, "    3.14"},
  };
  // With %e the precision counts significant digits, not decimals: %.2e of 12 is 1.2E+001. With %g
  // the exponent has three digits but no plus sign. The tie 2.5 under %.0f goes to the even 2.
  for (const Case& c : cases) EXPECT_EQ(SafeFormat(c.format, c.value), c.expected) << c.format;
  EXPECT_EQ(SafeFormat("%f|%g", 1.0 / 0.0, -1.0 / 0.0), "INF|-INF");
}

TEST_F(SafeFormatTest, TheLocaleSeparatorsAreUsed) {
  // Order: decimal separator, thousands separator, currency text. The currency text brings its own
  // space.
  foundation::SetFormatSettings({",", ".", "EUR "});
  EXPECT_EQ(SafeFormat("%.2f %n %m", 1.5, 1234.5, 2.0), "1,50 1.234,50 EUR 2,00");
}

TEST_F(SafeFormatTest, TextsArePaddedAndCutByCharactersNotBytes) {
  EXPECT_EQ(SafeFormat("[%5s]", "ab"), "[   ab]");
  EXPECT_EQ(SafeFormat("[%-5s]", std::string("ab")), "[ab   ]");
  // The e-acute takes two bytes, so two characters are three bytes here; a cut by bytes would
  // split it.
  EXPECT_EQ(SafeFormat("[%.2s]", "h\xC3\xA9llo"), "[h\xC3\xA9]");
  EXPECT_EQ(SafeFormat("[%3s]", "\xC3\xA9"), "[  \xC3\xA9]");
  EXPECT_EQ(SafeFormat("%s=%s", 'c', std::string_view("v")), "c=v");
  int x = 0;
  EXPECT_EQ(SafeFormat("%p", static_cast<const void*>(nullptr)), "0000000000000000");
  EXPECT_EQ(SafeFormat("%p", static_cast<const void*>(&x)).size(), 16u);
}

TEST_F(SafeFormatTest, APatternThatDoesNotFitItsArgumentsIsShownAsWritten) {
  EXPECT_EQ(SafeFormat("%d files", "text"), "%d files");
  EXPECT_EQ(SafeFormat("%s", 3), "%s");
  // The first %d has its argument, yet it is not replaced either: one misfit gives back the whole
  // pattern.
  EXPECT_EQ(SafeFormat("%d %d", 1), "%d %d");
  EXPECT_EQ(SafeFormat("%5:d", 1), "%5:d");
  EXPECT_EQ(SafeFormat("%k", 1), "%k");
  EXPECT_EQ(SafeFormat("50%", 1), "50%");
  EXPECT_EQ(SafeFormat("%-", 1), "%-");
  // The star needs a whole number, and 2.0 is a float; no conversion is made, just as %f refuses
  // the integer 1 below.
  EXPECT_EQ(SafeFormat("%.*f", 2.0, 1.0), "%.*f");
  EXPECT_EQ(SafeFormat("%99999d", 1), "%99999d");  // a huge width is refused, not allocated
  EXPECT_EQ(SafeFormat("%f", 1), "%f");
  EXPECT_EQ(SafeFormat("%p", 1), "%p");
}

}  // namespace
