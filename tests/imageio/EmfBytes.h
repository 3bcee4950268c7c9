// Builds small enhanced metafiles for the tests: a header record whose frame is
// the picture's size at 96 pixels per inch on a 96-per-inch reference device,
// records of 32-bit words (or raw bytes), and the end record.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace emftest {

class TEmfBytes {
 public:
  // A record of 32-bit words after its type and size.
  TEmfBytes& Record(uint32_t type, std::initializer_list<int64_t> words) {
    std::vector<uint8_t> payload;
    for (int64_t w : words) Put32(payload, uint32_t(w));
    return Raw(type, payload);
  }
  // A record of bytes, padded to whole words.
  TEmfBytes& Raw(uint32_t type, std::vector<uint8_t> payload) {
    while (payload.size() % 4) payload.push_back(0);
    Put32(fRecords, type);
    Put32(fRecords, uint32_t(payload.size() + 8));
    fRecords.insert(fRecords.end(), payload.begin(), payload.end());
    ++fCount;
    return *this;
  }

  TEmfBytes& Pen(uint32_t index, uint32_t style, int32_t width, uint32_t colourRef) {
    return Record(38, {index, style, width, 0, colourRef});
  }
  TEmfBytes& Brush(uint32_t index, uint32_t style, uint32_t colourRef, uint32_t hatch = 0) {
    return Record(39, {index, style, colourRef, hatch});
  }
  TEmfBytes& Select(uint32_t index) { return Record(37, {index}); }
  TEmfBytes& NoPen() { return Select(0x80000008); }
  TEmfBytes& NoBrush() { return Select(0x80000005); }
  // A solid brush of the colour selected as object 1, no pen.
  TEmfBytes& SolidFill(uint32_t colourRef) { return Brush(1, 0, colourRef).Select(1).NoPen(); }
  TEmfBytes& Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) { return Record(43, {l, t, r, b}); }

  // Polygon (3), polyline (4), their 16-bit forms (86, 87), Béziers (2, 85): the bounds left 0.
  TEmfBytes& Points(uint32_t type, const std::vector<std::pair<int32_t, int32_t>>& points) {
    const bool small = type >= 85;
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; ++i) Put32(p, 0);
    Put32(p, uint32_t(points.size()));
    for (auto [x, y] : points) {
      if (small) {
        Put16(p, uint16_t(x)), Put16(p, uint16_t(y));
      } else {
        Put32(p, uint32_t(x)), Put32(p, uint32_t(y));
      }
    }
    return Raw(type, p);
  }

  TEmfBytes& WorldTransform(float m11, float m12, float m21, float m22, float dx, float dy) {
    return Record(35, {Bits(m11), Bits(m12), Bits(m21), Bits(m22), Bits(dx), Bits(dy)});
  }

  // A font of the family with a character height of -height (negative) or a cell height,
  // its baseline turned by escapement tenths of a degree.
  TEmfBytes& Font(uint32_t index, int32_t height, const std::u16string& face, int32_t weight = 400,
                  int32_t escapement = 0) {
    std::vector<uint8_t> p;
    Put32(p, index);
    for (int64_t v : {int64_t(height), int64_t(0), int64_t(escapement), int64_t(escapement), int64_t(weight)})
      Put32(p, uint32_t(v));
    for (int i = 0; i < 8; ++i) p.push_back(i == 6 ? 4 : 0);  // antialiased
    for (size_t i = 0; i < 32; ++i) Put16(p, i < face.size() ? face[i] : 0);
    return Raw(82, p);
  }
  // Text at (x, y) with the record's own advances when dx is given.
  TEmfBytes& Text(int32_t x, int32_t y, const std::u16string& text, const std::vector<int32_t>& dx = {}) {
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; ++i) Put32(p, 0);  // bounds
    Put32(p, 1), Put32(p, Bits(1.0f)), Put32(p, Bits(1.0f));
    const uint32_t offString = 76, offDx = dx.empty() ? 0 : uint32_t(offString + (text.size() * 2 + 3) / 4 * 4);
    for (int64_t v : {int64_t(x), int64_t(y), int64_t(text.size()), int64_t(offString), int64_t(0)}) Put32(p, uint32_t(v));
    for (int i = 0; i < 4; ++i) Put32(p, 0);  // rectangle
    Put32(p, offDx);
    for (char16_t c : text) Put16(p, c);
    while (p.size() % 4) p.push_back(0);
    for (int32_t d : dx) Put32(p, uint32_t(d));
    return Raw(84, p);
  }

  // Stretches a bitmap (information block and bits) onto (x, y, w, h) with the source copy operation.
  TEmfBytes& StretchDib(int32_t x, int32_t y, int32_t w, int32_t h, const std::vector<uint8_t>& info,
                        const std::vector<uint8_t>& bits, int32_t srcW, int32_t srcH) {
    std::vector<uint8_t> p;
    for (int i = 0; i < 4; ++i) Put32(p, 0);
    const uint32_t offBmi = 80, offBits = uint32_t(offBmi + info.size());
    for (int64_t v : {int64_t(x), int64_t(y), int64_t(0), int64_t(0), int64_t(srcW), int64_t(srcH), int64_t(offBmi),
                      int64_t(info.size()), int64_t(offBits), int64_t(bits.size()), int64_t(0), int64_t(0xCC0020),
                      int64_t(w), int64_t(h)})
      Put32(p, uint32_t(v));
    p.insert(p.end(), info.begin(), info.end());
    p.insert(p.end(), bits.begin(), bits.end());
    return Raw(81, p);
  }

  // The file: the header (bounds and frame of a width x height picture) and the records.
  std::vector<uint8_t> Bytes(int32_t width, int32_t height, bool withEnd = true) const {
    std::vector<uint8_t> records = fRecords;
    if (withEnd) Put32(records, 14), Put32(records, 20), Put32(records, 0), Put32(records, 16), Put32(records, 20);
    std::vector<uint8_t> out;
    Put32(out, 1), Put32(out, 88);
    for (int64_t v : {0, 0, width - 1, height - 1, 0, 0, width * 2540 / 96, height * 2540 / 96}) Put32(out, uint32_t(v));
    Put32(out, 0x464D4520), Put32(out, 0x10000), Put32(out, uint32_t(88 + records.size()));
    Put32(out, fCount + 2), Put32(out, 16), Put32(out, 0), Put32(out, 0), Put32(out, 0);
    for (uint32_t v : {960u, 480u, 254u, 127u}) Put32(out, v);  // 96 pixels per inch
    out.insert(out.end(), records.begin(), records.end());
    return out;
  }

  static uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }
  static void Put16(std::vector<uint8_t>& d, uint16_t v) { d.push_back(uint8_t(v)), d.push_back(uint8_t(v >> 8)); }
  static void Put32(std::vector<uint8_t>& d, uint32_t v) { Put16(d, uint16_t(v)), Put16(d, uint16_t(v >> 16)); }

 private:
  std::vector<uint8_t> fRecords;
  uint32_t fCount = 0;
};

// The information block of a bottom-up width x height bitmap of the bit count,
// with its colour table.
inline std::vector<uint8_t> DibInfo(int32_t width, int32_t height, uint16_t bits,
                                    const std::vector<uint32_t>& colours = {}) {
  std::vector<uint8_t> d;
  TEmfBytes::Put32(d, 40), TEmfBytes::Put32(d, uint32_t(width)), TEmfBytes::Put32(d, uint32_t(height));
  TEmfBytes::Put16(d, 1), TEmfBytes::Put16(d, bits);
  for (uint32_t v : {0u, 0u, 0u, 0u, uint32_t(colours.size()), 0u}) TEmfBytes::Put32(d, v);
  for (uint32_t c : colours) TEmfBytes::Put32(d, c);  // 0x00RRGGBB
  return d;
}

}  // namespace emftest
