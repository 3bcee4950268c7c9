#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemInfo, MemInfoValuesAreReadInBytesAndOddLinesAreRefused) {
  const char* text = "MemTotal:       16384 kB\nMemFree: 10 kB\nMemAvailable:   2048 kB\nBogus: x kB\n";
  EXPECT_EQ(platform::ParseMemInfoValue(text, "MemTotal"), 16384 * 1024);
  EXPECT_EQ(platform::ParseMemInfoValue(text, "MemAvailable"), 2048 * 1024);
  EXPECT_EQ(platform::ParseMemInfoValue(text, "Mem"), -1);
  EXPECT_EQ(platform::ParseMemInfoValue(text, "Bogus"), -1);
  EXPECT_EQ(platform::ParseMemInfoValue("MemTotal: 99999999999999999999 kB", "MemTotal"), -1);
}

TEST(SystemInfo, CgroupLimitIsANumberOrNone) {
  EXPECT_EQ(platform::ParseCgroupLimit("max\n"), -1);
  EXPECT_EQ(platform::ParseCgroupLimit(""), -1);
  EXPECT_EQ(platform::ParseCgroupLimit("junk"), -1);
  EXPECT_EQ(platform::ParseCgroupLimit("1073741824\n"), 1073741824);
}

TEST(SystemInfo, MachineFactsAreSane) {
  EXPECT_GT(platform::TotalPhysicalMemory(), 0);
  EXPECT_GE(platform::LogicalProcessorCount(), 1);
  EXPECT_EQ(platform::TempFolder().back(), '/');
}

}  // namespace
