// Numbers read the same whatever the user's locale and decimal separator.
#include "imageio/params/PxFloatText.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace imageio;

TEST(StrToFloatAnySeparator, AcceptsBothSeparatorsAndFallsBackToTheDefault) {
  struct Case {
    const char* Text;
    double Expected;
  };
  // The fallback is -7, a value that none of the accepted texts yields, so a refused text cannot
  // pass for a parsed one.
  const Case cases[] = {
      {"1.5", 1.5},     {"1,5", 1.5},     {"-0,25", -0.25}, {"+2", 2},        {" 3.75 ", 3.75},
      {"1e3", 1000},    {"1,5e-1", 0.15}, {".5", 0.5},      {"abc", -7},      {"", -7},
      {"1.5x", -7},     {"1,2,3", -7},    {"1.2,3", -7},    {"inf", -7},      {"nan", -7},
      {"0x10", -7},     {"--1", -7},      {"1e999", -7},    {"-", -7},        {",5", 0.5},
  };
  // The comparison is exact: "1,5e-1" has to give the same double as the literal 0.15.
  for (const Case& c : cases) EXPECT_EQ(StrToFloatAnySeparator(c.Text, -7), c.Expected) << c.Text;
}

TEST(StrToFloatAnySeparator, TheProcessLocaleDoesNotMatter) {
  const char* de = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(StrToFloatAnySeparator("1.5", 0), 1.5);
  EXPECT_EQ(StrToFloatAnySeparator("1,5", 0), 1.5);
  // A null result means the locale is not installed and the old one stayed in force. Otherwise the
  // process-wide setting must go back, or later tests would run under it.
  if (de != nullptr) std::setlocale(LC_NUMERIC, "C");
}

TEST(StrToFloatAnySeparatorW, ReadsWideTextAndRefusesNonAscii) {
  EXPECT_EQ(StrToFloatAnySeparatorW(u"2,25", 0), 2.25);
  EXPECT_EQ(StrToFloatAnySeparatorW(u"2.25", 0), 2.25);
  EXPECT_EQ(StrToFloatAnySeparatorW(u"２", 9), 9);  // a full-width digit
}
