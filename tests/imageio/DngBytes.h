// A minimal camera raw file for the tests: an uncompressed 16-bit DNG with a
// 2 x 2 colour-filter pattern, identity colour matrix and a make and model.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace dngtest {

// Assembles a little-endian TIFF file in memory. The small builders turn values into directory
// entries, and MakeDng lays out header, directory, longer values and pixel strip in that order. An
// entry holds its value bytes already encoded, so the writing loop only decides whether they fit
// inside the entry or go behind the directory.
struct TDngEntry {
  uint16_t Tag, Type;
  uint32_t Count;
  std::vector<uint8_t> Value;  // little-endian bytes of the values
};

inline void Put16(std::vector<uint8_t>& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
inline void Put32(std::vector<uint8_t>& b, uint32_t v) {
  b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
inline TDngEntry Short(uint16_t tag, std::vector<uint16_t> values) {
  TDngEntry e{tag, 3, uint32_t(values.size()), {}};
  for (uint16_t v : values) Put16(e.Value, v);
  return e;
}
inline TDngEntry Long(uint16_t tag, uint32_t value) {
  TDngEntry e{tag, 4, 1, {}};
  Put32(e.Value, value);
  return e;
}
inline TDngEntry Bytes(uint16_t tag, std::vector<uint8_t> values) { return {tag, 1, uint32_t(values.size()), values}; }
inline TDngEntry Ascii(uint16_t tag, const std::string& text) {
  std::vector<uint8_t> v(text.begin(), text.end());
  // TIFF counts the closing zero byte as part of the text, so it is added before Count is taken.
  v.push_back(0);
  return {tag, 2, uint32_t(v.size()), v};
}

// A Width x Height DNG (LibRaw wants at least 22 pixels each way) whose
// samples form a ramp; Orientation is the TIFF orientation tag.
inline std::vector<uint8_t> MakeDng(uint32_t Width = 32, uint32_t Height = 24, uint16_t Orientation = 1) {
  std::vector<uint8_t> pixels;
  // The remainder keeps each sample within 16 bits: the last pixel of the default size, x 31 and y
  // 23, gives 147000 % 60000 + 500 = 27500.
  for (uint32_t y = 0; y < Height; ++y)
    for (uint32_t x = 0; x < Width; ++x) Put16(pixels, (x * 4000 + y * 1000) % 60000 + 500);
  TDngEntry matrix{50721, 10, 9, {}};
  // Nine signed rationals, row by row: i = 0, 4 and 8 are the diagonal and become 10000/10000, the
  // rest 0/10000.
  for (int i = 0; i < 9; ++i) {
    Put32(matrix.Value, i % 4 == 0 ? 10000 : 0);
    Put32(matrix.Value, 10000);
  }
  std::vector<TDngEntry> entries = {
      Long(254, 0), Long(256, Width), Long(257, Height), Short(258, {16}), Short(259, {1}), Short(262, {32803}),
      Ascii(271, "Tarnowell"), Ascii(272, "Test Camera"), Long(273, 0), Short(274, {Orientation}), Short(277, {1}),
      Long(278, Height), Long(279, uint32_t(pixels.size())), Short(284, {1}), Short(33421, {2, 2}),
      Bytes(33422, {0, 1, 1, 2}), Bytes(50706, {1, 4, 0, 0}), Ascii(50708, "Tarnowell Test Camera"),
      Long(50717, 65535), matrix, Short(50778, {21})};
  // TIFF requires directory entries in ascending tag order.
  std::sort(entries.begin(), entries.end(), [](const TDngEntry& a, const TDngEntry& b) { return a.Tag < b.Tag; });
  // Header, entry count, 12 bytes an entry and the next-directory offset: 21 entries put the
  // longer values at 8 + 2 + 252 + 4 = 266.
  const uint32_t dataStart = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
  std::vector<uint8_t> extra;
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  Put32(out, 8);
  Put16(out, uint32_t(entries.size()));
  std::vector<size_t> stripOffsetAt;
  for (const TDngEntry& e : entries) {
    Put16(out, e.Tag);
    Put16(out, e.Type);
    Put32(out, e.Count);
    if (e.Tag == 273) stripOffsetAt.push_back(out.size());
    if (e.Value.size() <= 4) {
      std::vector<uint8_t> v = e.Value;
      v.resize(4, 0);
      out.insert(out.end(), v.begin(), v.end());
    } else {
      Put32(out, dataStart + uint32_t(extra.size()));
      extra.insert(extra.end(), e.Value.begin(), e.Value.end());
      // Keeps the next value's offset even, as TIFF asks.
      if (extra.size() % 2 != 0) extra.push_back(0);
    }
  }
  Put32(out, 0);
  out.insert(out.end(), extra.begin(), extra.end());
  const uint32_t pixelStart = uint32_t(out.size());
  // The strip offset was written as 0, since the pixels' place is known only once the longer
  // values are in.
  for (size_t at : stripOffsetAt)
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(pixelStart >> (8 * i));
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

}  // namespace dngtest
