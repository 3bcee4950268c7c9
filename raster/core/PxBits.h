// Byte-order, bit and numeric helpers of the codecs and the raster container,
// the callback-driven sort, unique temporary names and the processor count.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace raster {

// Pixel formats of the window-system bitmap stand-in (see PxVclBitmap.h).
enum class TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

// The 16-bit value's two bytes exchanged; the upper half of the argument passes unchanged.
constexpr uint32_t SwapWord(uint32_t v) {
  return (v & 0xFFFF0000u) | ((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu);
}
constexpr uint32_t SwapDWord(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
constexpr uint32_t ConditionalSwapWord(uint32_t v, bool bigEndian) { return bigEndian ? SwapWord(v) : v; }
constexpr uint32_t ConditionalSwapDWord(uint32_t v, bool bigEndian) { return bigEndian ? SwapDWord(v) : v; }

// Byte-swaps n 16-bit words in place (any alignment).
void SwapWordArray(void* words, int64_t n);

// Mirrors the bit order of one byte in place through a 256-entry table.
void ReverseBitsInByte(uint8_t* b);
uint8_t ReversedBits(uint8_t b);
// Mirrors all 32 bits in place: bit 0 becomes bit 31.
void ReverseBitsInDWord(uint32_t* v);

// Consecutive 1 bits from the mask's lowest set bit among bits 0..30 (0 for 0).
int MaskBitWidth(uint32_t mask);
// -1 for 0; the bit number when one bit is set; else the highest set bit + 1.
int CeilLog2(uint32_t v);

// Bytes per row for width pixels of bits each, rows padded to alignment bits.
// Computed in 64 bits; a negative width or bit count, or an alignment that is
// not a positive multiple of 8, gives 0.
int64_t CalcRowLength(int64_t width, int64_t bits, int64_t alignment);

int TBitmapFormatBits(TPixelFormat f);
int64_t TBitmapRowLength(int64_t width, TPixelFormat f);

// Power with the integral-exponent fast path (repeated squaring).
double PxIntPower(double base, int64_t exponent);
double PxPower(double base, double exponent);
// The same, with fixed shortcuts for the exponents 0, 1, 2, -1 and -2.
double PxPowerFast(double base, double exponent);

// Sorts items 0..count-1 of any container through compare(i, j) and exchange(i, j).
void QuickSortByCallbacks(int count, const std::function<void(int, int)>& exchange,
                          const std::function<int(int, int)>& compare);

// folder + prefix + "-" + 8 upper-case hex digits + ".tmp", drawn again while a
// file of that name exists. The folder must end with a path separator.
std::string UniqueTempFileName(const std::string& prefix, const std::string& folder);

// Processor cores available to the process, computed once; at least 1.
int GetLogicalProcessorCount();

}  // namespace raster
