// The natural order of names: digit runs by value, letters without case.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/files/LogicalSort.h"

namespace {

using app::LogicalCompare;

// Compares only the sign of what LogicalCompare returns, so its magnitude is free. Each pair in
// the table is tried both ways round, and swapping the arguments must flip the sign. A stable sort
// then takes "below zero" as its ordering.
int Sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

TEST(LogicalSort, ComparesDigitRunsByValueAndLettersWithoutCase) {
  // The long run of nines exceeds 64 bits, so a comparison that parsed runs into such an integer
  // would overflow on it.
  const std::tuple<const char*, const char*, int> cases[] = {
      {"img2", "img10", -1}, {"a2", "A10", -1},         {"A10", "a2", 1},    {"abc", "ABC", 0},
      {"img010", "img9", 1}, {"x", "x1", -1},           {"", "a", -1},       {"file 2.jpg", "file 10.jpg", -1},
      {"b", "a9", 1},        {"_a", "1a", -1},          {"1a", "aa", -1},    {"99999999999999999999", "1", 1},
      {"v1.10", "v1.9", 1},  {"same", "same", 0}};
  for (const auto& [a, b, expected] : cases) {
    EXPECT_EQ(Sign(LogicalCompare(a, b)), expected) << a << " / " << b;
    EXPECT_EQ(Sign(LogicalCompare(b, a)), -expected) << b << " / " << a;
  }
}

TEST(LogicalSort, SortsNamesAsPeopleExpect) {
  std::vector<std::string> names = {"img10.jpg", "IMG3.jpg", "img1.jpg", "img2.jpg", "img20.jpg"};
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return LogicalCompare(a, b) < 0; });
  EXPECT_EQ(names, (std::vector<std::string>{"img1.jpg", "img2.jpg", "IMG3.jpg", "img10.jpg", "img20.jpg"}));
}

}  // namespace
