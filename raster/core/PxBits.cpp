// Byte-order, bit and numeric helpers.
#include "raster/core/PxBits.h"

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/SystemInfo.h"

namespace raster {
namespace {

// Supplies numeric and bit helpers that keep no state between calls except a random generator per
// thread. Bit mirroring reads one table built at compile time. Row lengths funnel into
// CalcRowLength, and PxPowerFast falls back to PxPower, which picks repeated squaring or
// logarithms. The sort holds no items itself: it passes indexes to the caller's callbacks.
constexpr std::array<uint8_t, 256> MakeReverseTable() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    uint8_t r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= static_cast<uint8_t>(0x80 >> b);
    t[i] = r;
  }
  return t;
}
constexpr std::array<uint8_t, 256> kReverseTable = MakeReverseTable();

}  // namespace

// n counts words, not bytes; zero or a negative n leaves the memory untouched.
void SwapWordArray(void* words, int64_t n) {
  auto* p = static_cast<uint8_t*>(words);
  for (int64_t i = 0; i < n; ++i, p += 2) std::swap(p[0], p[1]);
}

uint8_t ReversedBits(uint8_t b) { return kReverseTable[b]; }
void ReverseBitsInByte(uint8_t* b) { *b = kReverseTable[*b]; }

// Mirrors the bits within each byte and puts the bytes in opposite order: 0x00000002 becomes 0x40
// in the top byte, so 0x40000000.
void ReverseBitsInDWord(uint32_t* v) {
  uint32_t x = *v;
  *v = (uint32_t(kReverseTable[x & 0xFF]) << 24) | (uint32_t(kReverseTable[(x >> 8) & 0xFF]) << 16) |
       (uint32_t(kReverseTable[(x >> 16) & 0xFF]) << 8) | uint32_t(kReverseTable[x >> 24]);
}

int MaskBitWidth(uint32_t mask) {
  int bit = 0;
  while (bit <= 30 && !(mask & (1u << bit))) ++bit;
  // Counting stops at the first gap. For 0x7E0 the first loop stops at bit 5 and this one counts
  // 6.
  int width = 0;
  while (bit <= 30 && (mask & (1u << bit))) {
    ++width;
    ++bit;
  }
  return width;
}

int CeilLog2(uint32_t v) {
  if (v == 0) return -1;
  int highest = 31;
  while (!(v & (1u << highest))) --highest;
  // v & (v - 1) clears the lowest set bit, so it is zero just for powers of two: 8 gives 3, 9
  // gives 4.
  return (v & (v - 1)) == 0 ? highest : highest + 1;
}

int64_t CalcRowLength(int64_t width, int64_t bits, int64_t alignment) {
  if (width < 0 || bits < 0 || alignment <= 0 || alignment % 8 != 0) return 0;
  // Keeps width * bits from overflowing below; a zero bit count skips the division.
  if (bits != 0 && width > INT64_MAX / 64 / bits) return 0;
  // Rounds up to whole 32-bit units: 10 pixels of 24 bits are 240 bits, (240 + 31) >> 5 = 8 units,
  // 32 bytes.
  if (alignment == 32) return ((width * bits + 31) >> 5) * 4;
  return ((width * bits + alignment - 1) / alignment) * (alignment / 8);
}

int TBitmapFormatBits(TPixelFormat f) {
  switch (f) {
    case TPixelFormat::pf1bit: return 1;
    case TPixelFormat::pf4bit: return 4;
    case TPixelFormat::pf8bit: return 8;
    case TPixelFormat::pf15bit: return 15;
    case TPixelFormat::pf16bit: return 16;
    case TPixelFormat::pf24bit: return 24;
    case TPixelFormat::pf32bit: return 32;
    default: return 0;
  }
}

int64_t TBitmapRowLength(int64_t width, TPixelFormat f) { return CalcRowLength(width, TBitmapFormatBits(f), 32); }

double PxIntPower(double base, int64_t exponent) {
  bool negative = exponent < 0;
  // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude does not fit in
  // int64_t.
  uint64_t e = negative ? uint64_t(0) - uint64_t(exponent) : uint64_t(exponent);
  double result = 1.0;
  double square = base;
  // Each bit of e decides whether the current square joins the result: exponent 5 (binary 101)
  // multiplies in base and base^4.
  while (e) {
    if (e & 1) result *= square;
    square *= square;
    e >>= 1;
  }
  return negative ? 1.0 / result : result;
}

double PxPower(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (base == 0.0 && exponent > 0.0) return 0.0;
  // Whole exponents must take this path for negative bases, because the logarithm below would give
  // NaN.
  if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0)
    return PxIntPower(base, static_cast<int64_t>(exponent));
  return std::exp(exponent * std::log(base));
}

double PxPowerFast(double base, double exponent) {
  if (exponent == 0.0) return 1.0;
  if (exponent == 1.0) return base;
  if (exponent == 2.0) return base * base;
  if (exponent == -1.0) return 1.0 / base;
  if (exponent == -2.0) return 1.0 / (base * base);
  return PxPower(base, exponent);
}

void QuickSortByCallbacks(int count, const std::function<void(int, int)>& exchange,
                          const std::function<int(int, int)>& compare) {
  if (count <= 0) return;
  // Explicit stack instead of recursion: hostile comparers cannot exhaust it.
  std::vector<std::pair<int, int>> ranges{{0, count - 1}};
  while (!ranges.empty()) {
    auto [lo, hi] = ranges.back();
    ranges.pop_back();
    while (lo < hi) {
      int i = lo, j = hi;
      // The pivot is an index, since items can be reached only through the callbacks.
      int pivot = lo + (hi - lo) / 2;
      while (i <= j) {
        while (i < hi && compare(i, pivot) < 0) ++i;
        while (j > lo && compare(j, pivot) > 0) --j;
        if (i <= j) {
          if (i != j) {
            exchange(i, j);
            // The exchange may have moved the pivot item, so its index follows it; otherwise later
            // comparisons would use another item.
            if (pivot == i) pivot = j;
            else if (pivot == j) pivot = i;
          }
          ++i;
          --j;
        }
      }
      // The left part waits on the stack while the loop goes on with the right part.
      if (lo < j) ranges.emplace_back(lo, j);
      lo = i;
    }
  }
}

std::string UniqueTempFileName(const std::string& prefix, const std::string& folder) {
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> draw(0, 2147483646u);
  for (;;) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", draw(rng));
    std::string name = folder + prefix + "-" + hex + ".tmp";
    struct stat st;
    // lstat does not follow links, so even a link with no target counts as a name in use.
    if (lstat(name.c_str(), &st) != 0) return name;
  }
}

int GetLogicalProcessorCount() { return platform::LogicalProcessorCount(); }

}  // namespace raster
