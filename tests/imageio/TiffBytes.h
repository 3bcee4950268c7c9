// Test helper: builds TIFF directories byte by byte in either byte order, with
// values inline or in a data area after the directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TiffEntry {
  uint16_t Tag = 0;
  uint16_t Type = 0;
  uint32_t Count = 0;
  std::vector<uint8_t> Data;  // the values in file order; 4 bytes or fewer go inline
  int64_t ForcedValue = -1;   // >= 0: write this in the value field instead
};

class TiffBytes {
 public:
  explicit TiffBytes(bool littleEndian) : fLE(littleEndian) {}

  std::vector<uint8_t> U16(std::initializer_list<uint32_t> values) const {
    std::vector<uint8_t> out;
    for (uint32_t v : values) Put(out, v, 2);
    return out;
  }
  std::vector<uint8_t> U32(std::initializer_list<uint32_t> values) const {
    std::vector<uint8_t> out;
    for (uint32_t v : values) Put(out, v, 4);
    return out;
  }
  static std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

  // A directory whose first byte lands at position base of the final stream
  // (offsets written into the entries are base + position in the returned
  // bytes + offsetBias); the data area follows the next-directory field.
  std::vector<uint8_t> Directory(const std::vector<TiffEntry>& entries, int64_t base = 0, int64_t offsetBias = 0,
                                 uint32_t next = 0) const {
    std::vector<uint8_t> out;
    Put(out, uint32_t(entries.size()), 2);
    const size_t dataStart = 2 + entries.size() * 12 + 4;
    std::vector<uint8_t> data;
    for (const TiffEntry& e : entries) {
      Put(out, e.Tag, 2);
      Put(out, e.Type, 2);
      Put(out, e.Count, 4);
      if (e.ForcedValue >= 0) {
        Put(out, uint32_t(e.ForcedValue), 4);
      } else if (e.Data.size() <= 4) {
        std::vector<uint8_t> field = e.Data;
        field.resize(4, 0);
        out.insert(out.end(), field.begin(), field.end());
      } else {
        Put(out, uint32_t(base + offsetBias + int64_t(dataStart + data.size())), 4);
        data.insert(data.end(), e.Data.begin(), e.Data.end());
        if (data.size() % 2) data.push_back(0);
      }
    }
    Put(out, next, 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }

  // "II"/"MM", 42, first directory at 8, then the directory.
  std::vector<uint8_t> File(const std::vector<TiffEntry>& entries) const {
    std::vector<uint8_t> out = {uint8_t(fLE ? 'I' : 'M'), uint8_t(fLE ? 'I' : 'M')};
    Put(out, 42, 2);
    Put(out, 8, 4);
    const auto dir = Directory(entries, 8);
    out.insert(out.end(), dir.begin(), dir.end());
    return out;
  }

 private:
  void Put(std::vector<uint8_t>& out, uint32_t v, int bytes) const {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> (8 * (fLE ? i : bytes - 1 - i))));
  }
  bool fLE;
};

}  // namespace testsupport
