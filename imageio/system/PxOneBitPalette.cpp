// Header reading for one-bit palette pictures; every offset and count is checked against the
// data before it is read.
#include "imageio/system/PxOneBitPalette.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace imageio {

namespace {

// One-bit indices can only be 0 or 1, so further palette entries could not be reached by a pixel.
constexpr size_t kMaxColours = 2;

// Little- or big-endian fields at offsets the caller checked.
uint16_t U16(std::span<const uint8_t> d, uint64_t at, bool bigEndian) {
  return bigEndian ? uint16_t(d[at] << 8 | d[at + 1]) : uint16_t(d[at + 1] << 8 | d[at]);
}
uint32_t U32(std::span<const uint8_t> d, uint64_t at, bool bigEndian) {
  // Both halves are held as 32-bit unsigned values, so shifting one by 16 cannot overflow a signed
  // int. The big-endian bytes 00 00 00 0D give 0 and 13, hence 13.
  const uint32_t a = U16(d, at, bigEndian), b = U16(d, at + 2, bigEndian);
  return bigEndian ? a << 16 | b : b << 16 | a;
}

// The offset is tested first, so the subtraction cannot wrap, and no sum is formed that a huge
// length could overflow.
bool Holds(std::span<const uint8_t> d, uint64_t at, uint64_t length) { return at <= d.size() && length <= d.size() - at; }

std::optional<std::vector<raster::TRGB>> BMPPalette(std::span<const uint8_t> d) {
  constexpr uint64_t kFileHeader = 14;
  // 30 bytes cover the info size and every field read for the 12-byte header; the longer header is
  // checked again before its fields are read.
  if (!Holds(d, 0, kFileHeader + 16) || d[0] != 'B' || d[1] != 'M') return std::nullopt;
  const uint32_t infoSize = U32(d, kFileHeader, false);
  uint64_t colours = kMaxColours;
  uint64_t entrySize = 4;
  if (infoSize == 12) {  // the old core header: 16-bit sides, 3-byte palette entries
    if (U16(d, kFileHeader + 10, false) != 1) return std::nullopt;
    entrySize = 3;
  } else if (infoSize >= 40) {
    if (!Holds(d, kFileHeader, 40) || U16(d, kFileHeader + 14, false) != 1) return std::nullopt;
    if (U32(d, kFileHeader + 16, false) != 0) return std::nullopt;  // compressed
    const uint32_t used = U32(d, kFileHeader + 32, false);
    if (used != 0 && used < kMaxColours) colours = used;
  } else {
    return std::nullopt;
  }
  // The palette follows the info header directly. For a 40-byte header it starts at 54, and two
  // entries of 4 bytes need data up to 62.
  const uint64_t at = kFileHeader + infoSize;
  if (!Holds(d, at, colours * entrySize)) return std::nullopt;
  std::vector<raster::TRGB> palette;
  for (uint64_t i = 0; i < colours; ++i) {
    const uint8_t* e = d.data() + at + i * entrySize;
    // The bytes are stored blue first, the order in which the colour is filled here, so they go in
    // unswapped; the PNG reader has to reverse its red-first entries.
    palette.push_back(raster::TRGB{e[0], e[1], e[2]});
  }
  return palette;
}

std::optional<std::vector<raster::TRGB>> PNGPalette(std::span<const uint8_t> d) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // 33 bytes are the 8-byte signature plus the whole header chunk: length, type, 13 bytes of data
  // and checksum. That covers the reads at 24 and 25.
  if (!Holds(d, 0, 33) || std::memcmp(d.data(), kSignature, 8) != 0) return std::nullopt;
  if (U32(d, 8, true) != 13 || std::memcmp(d.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  if (d[24] != 1 || d[25] != 3) return std::nullopt;  // bit depth 1, palette colour
  // The palette comes before the first image data.
  for (uint64_t at = 8; Holds(d, at, 12);) {
    const uint64_t length = U32(d, at, true);
    // The extra 4 bytes are the chunk's checksum, which must be present but is not verified.
    if (!Holds(d, at + 8, length + 4)) return std::nullopt;
    const uint8_t* type = d.data() + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return std::nullopt;
    if (std::memcmp(type, "PLTE", 4) == 0) {
      if (length < 3 || length % 3 != 0) return std::nullopt;
      std::vector<raster::TRGB> palette;
      for (uint64_t i = 0; i < std::min<uint64_t>(length / 3, kMaxColours); ++i) {
        const uint8_t* e = d.data() + at + 8 + i * 3;
        palette.push_back(raster::TRGB{e[2], e[1], e[0]});
      }
      return palette;
    }
    // Length, type and checksum make up the 12. The header chunk of 13 bytes at offset 8 thus
    // leads to 33. Each step is at least 12, so the loop ends.
    at += 12 + length;
  }
  return std::nullopt;
}

std::optional<std::vector<raster::TRGB>> TIFFPalette(std::span<const uint8_t> d) {
  if (!Holds(d, 0, 8)) return std::nullopt;
  const bool big = d[0] == 'M' && d[1] == 'M';
  if (!big && !(d[0] == 'I' && d[1] == 'I')) return std::nullopt;
  if (U16(d, 2, big) != 42) return std::nullopt;
  const uint64_t directory = U32(d, 4, big);
  if (!Holds(d, directory, 2)) return std::nullopt;
  const uint64_t entries = U16(d, directory, big);
  if (!Holds(d, directory + 2, entries * 12)) return std::nullopt;
  // Bits and samples start at 1, the values TIFF assumes when the tags are absent. Photometric has
  // no such default, so a directory without it is refused.
  uint32_t bits = 1, samples = 1, photometric = UINT32_MAX;
  uint64_t mapAt = 0, mapCount = 0;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t e = directory + 2 + i * 12;
    const uint16_t tag = U16(d, e, big), type = U16(d, e + 2, big);
    const uint32_t count = U32(d, e + 4, big);
    // A single SHORT or LONG value sits in the entry itself.
    const bool scalar = count == 1 && (type == 3 || type == 4);
    // A SHORT fills the first two bytes of the value field in either byte order. Read as 32 bits,
    // a big-endian 1 (00 01 00 00) would come out as 65536.
    const uint32_t value = type == 3 ? U16(d, e + 8, big) : U32(d, e + 8, big);
    if (tag == 258) bits = scalar ? value : 0;
    else if (tag == 262) photometric = scalar ? value : UINT32_MAX;
    else if (tag == 277) samples = scalar ? value : 0;
    else if (tag == 320 && type == 3) {
      mapCount = count;
      mapAt = U32(d, e + 8, big);
    }
  }
  constexpr uint64_t kMapValues = 3 * kMaxColours;
  // The colour map must hold 6 values, three channels for each of the two indices.
  if (bits != 1 || samples != 1 || photometric != 3 || mapCount != kMapValues) return std::nullopt;
  if (!Holds(d, mapAt, kMapValues * 2)) return std::nullopt;
  std::array<uint16_t, kMapValues> map{};
  for (uint64_t i = 0; i < kMapValues; ++i) map[i] = U16(d, mapAt + i * 2, big);
  const bool eightBit = std::all_of(map.begin(), map.end(), [](uint16_t v) { return v < 256; });
  const auto level = [&](uint16_t v) { return uint8_t(eightBit ? v : v >> 8); };
  std::vector<raster::TRGB> palette;
  // The map lists all reds, then all greens, then all blues. Index 1 therefore takes blue from
  // map[5], green from map[3] and red from map[1]; a 16-bit level of 0x8000 becomes 128.
  for (size_t i = 0; i < kMaxColours; ++i)
    palette.push_back(raster::TRGB{level(map[2 * kMaxColours + i]), level(map[kMaxColours + i]), level(map[i])});
  return palette;
}

}  // namespace

std::optional<std::vector<raster::TRGB>> OneBitIndexedPalette(std::span<const uint8_t> Data) {
  // Each reader tests its own leading bytes and these exclude one another, so the order of the
  // three does not affect the result.
  for (const auto read : {BMPPalette, PNGPalette, TIFFPalette})
    if (auto palette = read(Data)) return palette;
  return std::nullopt;
}

}  // namespace imageio
