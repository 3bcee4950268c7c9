// Builds small Windows metafiles for the tests: a placeable or plain header
// and the few records the tests draw with (pens, solid brushes, rectangles).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace wmftest {

class TWmfBytes {
 public:
  // A record of the function with 16-bit parameters.
  TWmfBytes& Record(uint16_t function, std::initializer_list<int32_t> params) {
    Put32(fRecords, uint32_t(3 + params.size()));
    Put16(fRecords, function);
    for (int32_t p : params) Put16(fRecords, uint16_t(p));
    return *this;
  }
  TWmfBytes& Window(int32_t width, int32_t height) {
    Record(0x020B, {0, 0});                    // SetWindowOrg (y, x)
    return Record(0x020C, {height, width});    // SetWindowExt (height, width)
  }
  // A filled rectangle without outline in colour r, g, b, with its own objects.
  TWmfBytes& Rect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint8_t r, uint8_t g, uint8_t b) {
    const uint32_t ref = r | g << 8 | uint32_t(b) << 16;
    Record(0x02FA, {5, 0, 0, 0, 0});  // CreatePenIndirect: no pen
    Record(0x012D, {0});
    Record(0x02FC, {0, int32_t(ref & 0xFFFF), int32_t(ref >> 16), 0});  // CreateBrushIndirect: solid
    Record(0x012D, {1});
    Record(0x041B, {bottom, right, top, left});
    Record(0x01F0, {0});
    return Record(0x01F0, {1});
  }
  // The file: a placeable header with the frame and units per inch (none
  // when inch is 0), the standard header, the records, the end record.
  std::vector<uint8_t> Bytes(int16_t left, int16_t top, int16_t right, int16_t bottom, uint16_t inch = 96,
                             bool withEnd = true) const {
    std::vector<uint8_t> out;
    if (inch != 0) {
      Put32(out, 0x9AC6CDD7);
      for (int32_t v : {0, int32_t(left), int32_t(top), int32_t(right), int32_t(bottom), int32_t(inch)})
        Put16(out, uint16_t(v));
      Put32(out, 0);
      uint16_t sum = 0;
      for (size_t i = 0; i < 20; i += 2) sum ^= uint16_t(out[i] | out[i + 1] << 8);
      Put16(out, sum);
    }
    std::vector<uint8_t> records = fRecords;
    if (withEnd) Put32(records, 3), Put16(records, 0);
    Put16(out, 1), Put16(out, 9), Put16(out, 0x300);
    Put32(out, uint32_t((18 + records.size()) / 2));
    Put16(out, 2), Put32(out, 16), Put16(out, 0);
    out.insert(out.end(), records.begin(), records.end());
    return out;
  }

  static void Put16(std::vector<uint8_t>& d, uint16_t v) { d.push_back(uint8_t(v)), d.push_back(uint8_t(v >> 8)); }
  static void Put32(std::vector<uint8_t>& d, uint32_t v) { Put16(d, uint16_t(v)), Put16(d, uint16_t(v >> 16)); }

 private:
  std::vector<uint8_t> fRecords;
};

}  // namespace wmftest
