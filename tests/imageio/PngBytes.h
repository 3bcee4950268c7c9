// Builds PNG files byte by byte for the reader's tests: chunks with their
// CRCs (or broken ones), zlib-compressed image data, hostile headers.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pngtest {

// Assembles a PNG in memory, so that tests can also have files an ordinary encoder would not
// write. The constructor puts in the signature, and the chunk methods append through Chunk() and
// return the builder, so a chain of calls reads in file order. Nothing checks which chunks are
// present or in what order: the caller puts IHDR first and IEND last, or leaves them out on
// purpose. Bytes() refers to the builder's own buffer and is valid only while the builder lives.
class TPngBytes {
 public:
  TPngBytes() : fBytes{137, 80, 78, 71, 13, 10, 26, 10} {}

  TPngBytes& Chunk(const std::string& type, const std::vector<uint8_t>& data, bool badCrc = false) {
    Put32(uint32_t(data.size()));
    // Taken after the length field, because a PNG chunk's CRC covers the type and the data but not
    // the length.
    const size_t start = fBytes.size();
    fBytes.insert(fBytes.end(), type.begin(), type.end());
    fBytes.insert(fBytes.end(), data.begin(), data.end());
    uint32_t crc = uint32_t(crc32(0, fBytes.data() + start, uInt(fBytes.size() - start)));
    // Flipping one bit guarantees a CRC that differs from the right one.
    Put32(badCrc ? crc ^ 1 : crc);
    return *this;
  }
  TPngBytes& IHDR(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0) {
    std::vector<uint8_t> d;
    Append32(d, width);
    Append32(d, height);
    d.insert(d.end(), {depth, colorType, 0, 0, interlace});
    return Chunk("IHDR", d);
  }
  // Rows of raw bytes, each given a filter byte 0, compressed into one IDAT.
  TPngBytes& IDATRows(const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<uint8_t> raw;
    for (const auto& row : rows) {
      raw.push_back(0);
      raw.insert(raw.end(), row.begin(), row.end());
    }
    return IDAT(Deflate(raw));
  }
  TPngBytes& IDAT(const std::vector<uint8_t>& compressed) { return Chunk("IDAT", compressed); }
  TPngBytes& Text(const std::string& type, const std::vector<uint8_t>& data) { return Chunk(type, data); }
  TPngBytes& IEND() { return Chunk("IEND", {}); }

  const std::vector<uint8_t>& Bytes() const { return fBytes; }

  static std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
    // compressBound gives the worst-case size; compress2 then sets size to the bytes really
    // written, and the resize cuts off the rest.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9);
    out.resize(size);
    return out;
  }
  static void Append32(std::vector<uint8_t>& d, uint32_t v) {
    d.insert(d.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  }

 private:
  void Put32(uint32_t v) { Append32(fBytes, v); }
  std::vector<uint8_t> fBytes;
};

}  // namespace pngtest
