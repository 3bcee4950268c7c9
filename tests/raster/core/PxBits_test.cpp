/*
 * Checks the bit, row-length, power, sorting and naming helpers against fixed expected values,
 * including zero, negative and unsupported arguments. The tests share no state and can run in any
 * order.
 */
#include "raster/core/PxBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>

using namespace raster;

namespace {

TEST(PxBits, ByteOrderHelpers) {
  // Only the two low bytes trade places; the upper half stays as it was.
  EXPECT_EQ(SwapWord(0x12345678u), 0x12347856u);
  EXPECT_EQ(SwapDWord(0x12345678u), 0x78563412u);
  EXPECT_EQ(ConditionalSwapWord(0x1234, false), 0x1234u);
  EXPECT_EQ(ConditionalSwapDWord(0x12345678u, true), 0x78563412u);
  uint8_t words[] = {1, 2, 3, 4};
  SwapWordArray(words, 2);
  EXPECT_EQ(words[0], 2);
  EXPECT_EQ(words[3], 3);
  uint8_t b = 0x01;
  ReverseBitsInByte(&b);
  EXPECT_EQ(b, 0x80);
  uint32_t d = 0x00000003;
  ReverseBitsInDWord(&d);
  EXPECT_EQ(d, 0xC0000000u);
}

TEST(PxBits, BitCounts) {
  // The mask width is the run of ones starting at the lowest set bit: 17 is binary 10001 and gives
  // 1, 0x7E0 gives 6. Zero has no logarithm and yields -1.
  struct {
    uint32_t in;
    int ceilLog2, maskWidth;
  } cases[] = {{0, -1, 0}, {1, 0, 1}, {3, 2, 2}, {17, 5, 1}, {256, 8, 1}, {0xF800, 16, 5}, {0x7E0, 11, 6}, {0x80000000u, 31, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(CeilLog2(c.in), c.ceilLog2) << c.in;
    EXPECT_EQ(MaskBitWidth(c.in), c.maskWidth) << c.in;
  }
}

TEST(PxBits, RowLengthsAreComputedIn64Bits) {
  EXPECT_EQ(CalcRowLength(3, 24, 32), 12);
  EXPECT_EQ(CalcRowLength(10, 1, 8), 2);
  EXPECT_EQ(CalcRowLength(5, 8, 16), 6);
  // The result is far beyond 32 bits. A negative width or an alignment of 7 yields 0 instead of a
  // length.
  EXPECT_EQ(CalcRowLength(3000000000LL, 48, 32), 18000000000LL);
  EXPECT_EQ(CalcRowLength(-1, 24, 32), 0);
  EXPECT_EQ(CalcRowLength(10, 24, 7), 0);
  EXPECT_EQ(TBitmapRowLength(3, TPixelFormat::pf24bit), 12);
  EXPECT_EQ(TBitmapFormatBits(TPixelFormat::pfCustom), 0);
}

TEST(PxBits, Powers) {
  EXPECT_EQ(PxPower(5, 0), 1);
  EXPECT_EQ(PxPower(0, 3), 0);
  EXPECT_DOUBLE_EQ(PxPower(2, 10), 1024);
  EXPECT_DOUBLE_EQ(PxPower(2, -2), 0.25);
  EXPECT_NEAR(PxPower(2, 0.5), 1.41421356, 1e-8);
  EXPECT_DOUBLE_EQ(PxPowerFast(3, -2), 1.0 / 9);
  EXPECT_NEAR(PxPowerFast(8, 1.0 / 3), 2, 1e-12);
}

TEST(PxBits, QuickSortByCallbacksSortsAnyContainer) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 3, 10, 500}) {
    std::vector<int> v(static_cast<size_t>(n));
    // Values stay within 0 to 49, so 500 elements must contain duplicates and the subtracting
    // comparison cannot overflow.
    for (auto& x : v) x = int(rng() % 50);
    auto expected = v;
    std::sort(expected.begin(), expected.end());
    QuickSortByCallbacks(
        n, [&](int i, int j) { std::swap(v[size_t(i)], v[size_t(j)]); },
        [&](int i, int j) { return v[size_t(i)] - v[size_t(j)]; });
    EXPECT_EQ(v, expected) << n;
  }
}

TEST(PxBits, UniqueTempFileNameHasTheFixedShape) {
  std::string name = UniqueTempFileName("IMG", "/tmp/");
  // The random-looking part must be exactly eight uppercase hexadecimal digits.
  EXPECT_TRUE(std::regex_match(name, std::regex("/tmp/IMG-[0-9A-F]{8}\\.tmp"))) << name;
  EXPECT_GE(GetLogicalProcessorCount(), 1);
}

}  // namespace
