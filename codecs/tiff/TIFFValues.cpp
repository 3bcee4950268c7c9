// Bounded byte reads at directory offsets and saturating number conversions.
#include "codecs/tiff/TIFFValues.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "raster/core/PxLimits.h"
#include "raster/core/PxStream.h"

namespace codecs {

// Assembles 16- and 32-bit numbers in either byte order, fetches byte runs and entry values
// through the environment's stream, and narrows doubles to 32-bit integers. Both byte readers
// check the length before they allocate and give an empty vector, not partial data, when a read
// fails. No state is kept here between calls.
uint32_t TIFFGet16(const uint8_t* p, bool intel) {
  return intel ? uint32_t(p[0]) | uint32_t(p[1]) << 8 : uint32_t(p[0]) << 8 | uint32_t(p[1]);
}

uint32_t TIFFGet32(const uint8_t* p, bool intel) {
  return intel ? TIFFGet16(p, true) | TIFFGet16(p + 2, true) << 16 : TIFFGet16(p, false) << 16 | TIFFGet16(p + 2, false);
}

std::vector<uint8_t> TIFFReadClipped(const TTIFFEnv& Env, int64_t Offset, int64_t Len) {
  std::vector<uint8_t> out;
  if (Env.Stream == nullptr || Offset < 0 || Len <= 0) return out;
  const int64_t available = Env.Stream->Size() - (Env.StreamBase + Offset);
  // With a 100-byte stream, base 10 and offset 80, a request for 50 bytes becomes 10.
  const int64_t n = std::min(Len, available);
  if (n <= 0 || !raster::PxBlobWithinLimits(n)) return out;
  out.resize(size_t(n));
  if (!TIFFReadBytesAt(Env, Offset, out.data(), n)) out.clear();
  return out;
}

std::vector<uint8_t> TIFFReadValueBytes(const TTIFFEnv& Env, uint16_t Tag) {
  const int i = TIFFTagExists(Env, Tag);
  if (i < 0) return {};
  const TTIFFTAG& t = Env.IFD[size_t(i)];
  const int64_t bytes = int64_t(t.DataNum) * TIFFTypeSize(t.DataType);
  if (bytes <= 4) {
    std::vector<uint8_t> field(4);
    // Undoes the byte-order decoding of DataPos: a big-endian SHORT of 8 is held as 0x00080000 and
    // yields 00 08 after the resize.
    for (int k = 0; k < 4; ++k) field[size_t(k)] = uint8_t(t.DataPos >> (Env.Intel ? 8 * k : 24 - 8 * k));
    field.resize(size_t(bytes));
    return field;
  }
  // Checked before allocating, so a damaged count cannot demand a huge buffer.
  if (Env.Stream == nullptr || bytes > Env.Stream->Size() || !raster::PxBlobWithinLimits(bytes)) return {};
  std::vector<uint8_t> out(static_cast<size_t>(bytes));
  if (!TIFFReadBytesAt(Env, t.DataPos, out.data(), bytes)) out.clear();
  return out;
}

int32_t TIFFReadFirstByte(const TTIFFEnv& Env, uint16_t Tag, int32_t Default) {
  const int i = TIFFTagExists(Env, Tag);
  if (i < 0) return Default;
  const uint16_t type = Env.IFD[size_t(i)].DataType;
  if (type != 1 && type != 2 && type != 7) return TIFFReadInteger(Env, Tag, Default);
  const std::vector<uint8_t> bytes = TIFFReadValueBytes(Env, Tag);
  return bytes.empty() ? Default : int32_t(bytes[0]);
}

double TIFFValueNumber(const imageio::TParamValue& Value) {
  if (const auto* i = std::get_if<int64_t>(&Value)) return double(*i);
  if (const auto* d = std::get_if<double>(&Value)) return *d;
  if (const auto* b = std::get_if<bool>(&Value)) return *b ? 1.0 : 0.0;
  return 0.0;
}

// Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
int32_t TIFFRoundToInt32(double v) { return TIFFTruncToInt32(std::nearbyint(v)); }

int32_t TIFFTruncToInt32(double v) {
  // NaN would pass through the clamp, and converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  // Clamping must precede the cast: 3e9 becomes 2147483647, while -1.9 becomes -1.
  return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace codecs
